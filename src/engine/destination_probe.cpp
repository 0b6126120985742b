#include "engine/destination_probe.h"

#include "bagger/file_system.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QStorageInfo>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <cstdlib>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

// File systems whose status-change time moves with every change of a file's content and is kept on the
// drive. Elsewhere (FAT, exFAT, file systems in user space, network shares) it is absent, rebuilt from the
// modification time, or only held in memory until the drive is mounted again.
bool keeps_change_time(const QString& type) {
    static const QSet<QString> keeping = {
        QStringLiteral("ext2"),  QStringLiteral("ext3"),  QStringLiteral("ext4"),  QStringLiteral("xfs"),
        QStringLiteral("btrfs"), QStringLiteral("zfs"),   QStringLiteral("tmpfs"), QStringLiteral("f2fs"),
        QStringLiteral("jfs"),   QStringLiteral("ntfs3"), QStringLiteral("apfs"),  QStringLiteral("hfs"),
        QStringLiteral("NTFS"),  QStringLiteral("ReFS")};
    return keeping.contains(type);
}

// The largest file of a file system, where it is smaller than any payload file could plausibly be.
qint64 largest_file(const QString& type) {
    // "vfat", "msdos", "FAT32", "fuse.fusefat", ...; exFAT holds files of any practical size.
    const bool fat = (type.contains(QLatin1String("fat"), Qt::CaseInsensitive) &&
                      !type.contains(QLatin1String("exfat"), Qt::CaseInsensitive)) ||
                     type == QLatin1String("msdos");
    return fat ? (qint64(1) << 32) - 1 : 0;
}

// The step in which a modification time written as `wanted` was kept as `kept`.
qint64 time_step(qint64 wanted, qint64 kept) {
    const qint64 difference = std::llabs(wanted - kept);
    for (const qint64 step : {qint64(1), qint64(100), qint64(1000), qint64(1000000), qint64(10000000),
                              qint64(1000000000), qint64(2000000000)})
        if (difference < step && kept % step == 0)
            return step;
    return qint64(2000000000);
}

} // namespace

DestinationTraits probe_destination(const QString& directory) {
    DestinationTraits traits;
    // Read before the probe's own test files take their room.
    const QStorageInfo storage(directory);
    traits.file_system = QString::fromLatin1(storage.fileSystemType());
    if (storage.isValid())
        traits.free_bytes = storage.bytesAvailable();
    traits.max_file_size = largest_file(traits.file_system);
    traits.trusted_change_time = keeps_change_time(traits.file_system);
    traits.local_times = traits.max_file_size > 0; // the FAT family

    const QString probe = QDir(directory).filePath(QStringLiteral(".orvelle-probe-") +
                                                   QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkdir(probe)) {
        traits.error =
            QStringLiteral("a directory cannot be made in %1").arg(QDir::toNativeSeparators(directory));
        return traits;
    }
    const auto cleanup = qScopeGuard([&probe] { QDir(probe).removeRecursively(); });
    const auto make = [&probe](const QString& name, QString* error = nullptr) {
        QFile file(probe + QLatin1Char('/') + name);
        const bool made = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write("x", 1) == 1;
        if (!made && error)
            *error = file.errorString();
        return made;
    };
    const auto listed = [&probe](const QString& name) {
        return QDir(probe).entryList(QDir::Files).contains(name);
    };
    const auto found = [&probe](const QString& name) {
        return stat_path(probe + QLatin1Char('/') + name).exists;
    };

    const QString cased = QStringLiteral("Probe-Case.tmp");
    QString error;
    if (!make(cased, &error)) {
        traits.error = QStringLiteral("a file cannot be written in %1: %2")
                           .arg(QDir::toNativeSeparators(directory), error);
        return traits;
    }
    traits.case_insensitive = found(QStringLiteral("probe-case.tmp"));
    // A drive that strips the dot stores the name without it; one that refuses the name refuses it.
    traits.drops_trailing_dot =
        !make(QStringLiteral("trailing-dot.")) || !listed(QStringLiteral("trailing-dot."));
    const QString decomposed = QStringLiteral("e\u0301-form.tmp");
    traits.unicode_insensitive = make(decomposed) &&
                                 found(decomposed.normalized(QString::NormalizationForm_C)) &&
                                 decomposed.normalized(QString::NormalizationForm_C) != decomposed;
    traits.refuses_windows_names = !make(QStringLiteral("colon:question.tmp"));

#ifndef _WIN32
    // A modification time with an odd second and nine digits of fraction, read back.
    const qint64 wanted = qint64(1500000001) * 1000000000 + 123456789;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(wanted / 1000000000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(wanted % 1000000000);
    const QByteArray path = QFile::encodeName(probe + QLatin1Char('/') + cased);
    if (::utimensat(AT_FDCWD, path.constData(), times, 0) == 0) {
        const FileStat kept = stat_path(probe + QLatin1Char('/') + cased);
        if (kept.exists)
            traits.time_precision_ns = time_step(wanted, kept.mtime_ns);
    }
#else
    traits.time_precision_ns = 100; // NTFS keeps times in steps of 100 ns; FAT drives are found by type
    if (traits.max_file_size > 0)
        traits.time_precision_ns = 2000000000;
#endif
    traits.probed = true;
    return traits;
}

namespace {

QString folded_component(QString part, const DestinationTraits& traits) {
    if (traits.drops_trailing_dot)
        while (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
            part.chop(1);
    if (traits.unicode_insensitive)
        part = part.normalized(QString::NormalizationForm_C);
    if (traits.case_insensitive)
        part = part.toCaseFolded();
    return part;
}

} // namespace

QString destination_key(const QString& relative, const DestinationTraits& traits) {
    if (!traits.folds_names())
        return relative;
    QStringList parts = relative.split(QLatin1Char('/'));
    for (QString& part : parts)
        part = folded_component(part, traits);
    return parts.join(QLatin1Char('/'));
}

QString collision_text(const QString& first, const QString& second, const QString& first_relative,
                       const QString& second_relative, const QString& where,
                       const DestinationTraits& traits) {
    // Each way of folding names on its own, to say which of them makes the two names one.
    const auto one_under = [&](bool cases, bool dots, bool unicode) {
        DestinationTraits fold;
        fold.case_insensitive = cases;
        fold.drops_trailing_dot = dots;
        fold.unicode_insensitive = unicode;
        return destination_key(first_relative, fold) == destination_key(second_relative, fold);
    };
    QStringList reasons;
    if (traits.case_insensitive && one_under(true, false, false))
        reasons.append(QStringLiteral("by letter case"));
    if (traits.drops_trailing_dot && one_under(false, true, false))
        reasons.append(QStringLiteral("by a trailing dot or blank"));
    if (traits.unicode_insensitive && one_under(false, false, true))
        reasons.append(QStringLiteral("by Unicode normalisation"));
    if (reasons.isEmpty())
        reasons.append(QStringLiteral("by letter case, a trailing dot or Unicode normalisation"));
    return QStringLiteral(
               "%1 and %2 would be one file on the destination drive, which does not tell their names "
               "apart %3 (%4).")
        .arg(first, second, reasons.join(QStringLiteral(" and ")), where);
}

QString windows_name_problem(const QString& name) {
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            return QStringLiteral("holds a control character");
        if (QStringLiteral(":?*\"<>|").contains(c))
            return QStringLiteral("holds \"%1\"").arg(c);
    }
    if (name.endsWith(QLatin1Char('.')))
        return QStringLiteral("ends in a dot");
    if (name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("ends in a blank");
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QSet<QString> devices = [] {
        QSet<QString> names = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                               QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i) {
            names.insert(QStringLiteral("COM%1").arg(i));
            names.insert(QStringLiteral("LPT%1").arg(i));
        }
        return names;
    }();
    if (devices.contains(base))
        return QStringLiteral("is a device name on Windows");
    return QString();
}
