// The destination drive: what probing finds on it, the names and sizes the checks before packaging refuse or
// warn about, and the run's own refusal of two files that the drive would make one. Where FUSE and the
// file-system tools are installed and the test may mount, real exFAT, FAT and NTFS images are probed too;
// otherwise those cases say why they are skipped.

#include "engine/copy_pipeline.h"
#include "engine/destination_check.h"
#include "engine/destination_probe.h"
#include "engine/package_log.h"
#include "support/packing_fixture.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

// Drives the destination checks with two kinds of traits: ones filled in by hand, so that any
// drive can be imitated on the build machine, and ones probed from a directory or a mounted image.
// Source files are written into a workspace, listed through a small plan and handed to the check
// together with the traits, and the findings are compared by number, order and text. One case
// gives the same kind of traits to the copy pipeline and expects an exception. The metatype
// declaration lets traits travel through a QTest data column.
Q_DECLARE_METATYPE(DestinationTraits)

namespace {

// Describes a drive as if probing had succeeded, without touching a disk. A `largest` of 0 stands
// for no size limit: rows that leave it out expect no finding about size.
DestinationTraits folding(bool cases, bool dots, bool windows = false, qint64 largest = 0) {
    DestinationTraits traits;
    traits.probed = true;
    traits.file_system = QStringLiteral("testfs");
    traits.case_insensitive = cases;
    traits.drops_trailing_dot = dots;
    traits.refuses_windows_names = windows;
    traits.max_file_size = largest;
    return traits;
}

// One dataset of the plan, with its directory and bag names, reading `path`.
PackingPlan plan_of(const QString& path, const QString& status = QStringLiteral("Processed"),
                    const QString& extensions = QString(), bool flatten = false) {
    PlanGroup group;
    group.key = QStringLiteral("WCS_SA");
    group.datasets.push_back(wcs_dataset(path, status, extensions, flatten));
    return PackingPlan{group};
}

// A file-system image mounted through FUSE for the length of a test; `error` says why not when it could not
// be.
struct MountedImage {
    // Goes from image file to loop device (exFAT), formatting and mounting. A failing step does
    // not throw: it fills `error` and returns with `mounted` still false, and the destructor
    // undoes whatever was reached.
    MountedImage(const QString& kind, const QString& dir) : root(dir + QStringLiteral("/mnt")) {
        const QString image = dir + QStringLiteral("/image");
        QDir().mkpath(root);
        QFile file(image);
        // 64 << 20 is 67,108,864 bytes, or 64 MiB. The size has to be set before the tools run,
        // since they format the image at the length it has.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 << 20)) {
            error = QStringLiteral("no image file");
            return;
        }
        file.close();
        // The file system is written into the image file for all three kinds, also where the mount
        // later goes through the loop device. "-F 32" fixes the FAT type instead of leaving it to
        // the tool, and mkntfs needs its "-F" to accept a plain file.
        const QStringList make = kind == QLatin1String("exfat") ? QStringList{"mkfs.exfat", image}
                                 : kind == QLatin1String("vfat")
                                     ? QStringList{"mkfs.vfat", "-F", "32", image}
                                     : QStringList{"mkntfs", "-F", "-f", "-q", image};
        // exFAT through FUSE wants a block device: the image is attached to a loop device first.
        if (kind == QLatin1String("exfat")) {
            QProcess attach;
            // "-f --show" takes the first free loop device and prints its path, which is kept for
            // mounting and for detaching later.
            attach.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
            // A losetup that cannot be started ends here as well, because waitForFinished() then
            // returns false; the message is then just the prefix, with no error output after it.
            if (!attach.waitForFinished(30000) || attach.exitCode() != 0) {
                error = QStringLiteral("no loop device: ") +
                        QString::fromLocal8Bit(attach.readAllStandardError()).trimmed();
                return;
            }
            loop = QString::fromLocal8Bit(attach.readAllStandardOutput()).trimmed();
        }
        const QString device = loop.isEmpty() ? image : loop;
        const QStringList mount =
            kind == QLatin1String("exfat")  ? QStringList{"mount.exfat-fuse", device, root}
            : kind == QLatin1String("vfat") ? QStringList{"fusefat", "-o", "rw+", image, root}
                                            : QStringList{"ntfs-3g", image, root};
        // The order matters: the image must hold a file system before it is mounted. The first
        // command that is missing or fails ends the constructor, so a failed format is never
        // followed by a mount.
        for (const QStringList& command : {make, mount}) {
            if (QStandardPaths::findExecutable(command.first()).isEmpty() &&
                QStandardPaths::findExecutable(command.first(), {"/sbin", "/usr/sbin"}).isEmpty()) {
                error = command.first() + QStringLiteral(" is not installed");
                return;
            }
            QProcess process;
            process.start(command.first(), command.mid(1));
            // The mount programs go to the background once the mount stands, so the started
            // process ends and its exit code tells whether mounting worked.
            if (!process.waitForFinished(30000) || process.exitCode() != 0) {
                error = command.first() + QStringLiteral(" failed: ") +
                        QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
                return;
            }
        }
        mounted = true;
    }
    // Unmounts first, because the mount still uses the loop device. The device is checked
    // separately from `mounted`: it may be attached although formatting or mounting failed
    // afterwards.
    ~MountedImage() {
        if (mounted)
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), root});
        if (!loop.isEmpty())
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
    }
    QString root;
    QString loop;
    QString error;
    // Becomes true after both commands have succeeded; until then `error` holds the reason.
    bool mounted = false;
};

} // namespace

class TestDestination : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windows_names_data() {
        QTest::addColumn<QString>("name");
        // The exact text expected from the check; empty for a name that Windows takes.
        QTest::addColumn<QString>("problem");
        QTest::newRow("plain") << "cast_001.hex"
                               << "";
        QTest::newRow("colon") << "12:30.raw"
                               << "holds \":\"";
        QTest::newRow("question mark") << "why?.txt"
                                       << "holds \"?\"";
        QTest::newRow("device") << "CON"
                                << "is a device name on Windows";
        // Neither lower case nor an extension makes a device name acceptable.
        QTest::newRow("device with extension, any case") << "aux.txt"
                                                         << "is a device name on Windows";
        // Starts with the letters of CON, but the part before the dot must match a device name as
        // a whole.
        QTest::newRow("device-like but longer") << "console.txt"
                                                << "";
        QTest::newRow("trailing dot") << "x.dat."
                                      << "ends in a dot";
        QTest::newRow("trailing blank") << "notes "
                                        << "ends in a blank";
    }

    void windows_names() {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(windows_name_problem(name), problem);
    }

    void keys() {
        // Traits left at their defaults fold nothing, so the key is the path itself.
        const DestinationTraits exact;
        QCOMPARE(destination_key("Day1/A.raw", exact), QStringLiteral("Day1/A.raw"));
        const DestinationTraits fat = folding(true, true);
        // Two keys are compared with each other, not with a literal, so the test leaves open which
        // folded form the key takes.
        QCOMPARE(destination_key("Day1/A.raw", fat), destination_key("day1/a.RAW", fat));
        QCOMPARE(destination_key("x.dat.", fat), destination_key("x.dat", fat));
        // Guards against a key that folds too much: different names must stay apart.
        QVERIFY(destination_key("x.dat", fat) != destination_key("y.dat", fat));
    }

    void findings_data() {
        QTest::addColumn<DestinationTraits>("traits");
        QTest::addColumn<QStringList>("files");    // source files, relative to the dataset's directory
        QTest::addColumn<QStringList>("critical"); // texts each critical finding holds, in order
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("exact drive: nothing")
            << DestinationTraits() << QStringList{"A.raw", "a.raw"} << QStringList() << QStringList();
        QTest::newRow("case") << folding(true, false) << QStringList{"A.raw", "a.raw"}
                              << QStringList{"by letter case"} << QStringList();
        // The file names are equal and just the directories differ, so the whole relative path has
        // to be folded, not the last part alone.
        QTest::newRow("case of a directory")
            << folding(true, false) << QStringList{"Day1/x.dat", "day1/x.dat"}
            << QStringList{"by letter case"} << QStringList();
        // One file leads to two findings: "x.dat." meets "x.dat", and it could not keep its own
        // name even if it were alone. The collision comes first.
        QTest::newRow("trailing dot")
            << folding(false, true) << QStringList{"x.dat", "x.dat."}
            << QStringList{"by a trailing dot", "cannot hold the name \"x.dat.\""} << QStringList();
        QTest::newRow("names Windows refuses, on a drive that takes them")
            << DestinationTraits() << QStringList{"12:30.raw", "aux.txt"} << QStringList()
            << QStringList{"holds \":\"", "is a device name"};
        // The same name that is a warning in the row above turns critical when the drive itself
        // refuses it, and is then not repeated as a warning.
        QTest::newRow("names the drive refuses")
            << folding(true, true, true) << QStringList{"12:30.raw"}
            << QStringList{"cannot hold the name \"12:30.raw\""} << QStringList();
        // Each source file holds "data", which is 4 bytes, one more than the limit of 3.
        QTest::newRow("too large") << folding(false, false, false, 3) << QStringList{"big.raw"}
                                   << QStringList{"holds files of at most"} << QStringList();
    }

    void findings() {
        QFETCH(DestinationTraits, traits);
        QFETCH(QStringList, files);
        QFETCH(QStringList, critical);
        QFETCH(QStringList, warnings);
        // The workspace has to lie on a case-sensitive file system, or "A.raw" and "a.raw" would
        // be one file before the check even ran.
        TestWorkspace work(QStringLiteral("destination_findings"));
        for (const QString& file : files)
            write_file(work.file(QStringLiteral("src/") + file), "data");
        const DestinationFindings found =
            check_destination(plan_of(work.file(QStringLiteral("src"))), "PK", QString(), QString(), traits);
        // Comparing the sizes first also protects the loop: a failed QCOMPARE leaves the function,
        // so at(i) cannot run past the end.
        QCOMPARE(found.critical.size(), critical.size());
        for (int i = 0; i < critical.size(); ++i)
            QVERIFY2(found.critical.at(i).contains(critical.at(i)), qPrintable(found.critical.join('|')));
        QCOMPARE(found.warnings.size(), warnings.size());
        for (int i = 0; i < warnings.size(); ++i)
            QVERIFY2(found.warnings.at(i).contains(warnings.at(i)), qPrintable(found.warnings.join('|')));
        // Collisions name both source files.
        if (!critical.isEmpty() && critical.first().startsWith(QLatin1String("by ")))
            for (const QString& file : files)
                QVERIFY2(found.critical.first().contains(QDir::toNativeSeparators(work.file("src/" + file))),
                         qPrintable(found.critical.first()));
    }

    void findings_follow_the_run_listing() {
        // Only what the run copies counts: hidden and empty files, raw files the extension filter leaves out;
        // flattened raw data meets across its sub-directories.
        TestWorkspace work(QStringLiteral("destination_listing"));
        write_file(work.file("src/A.raw"), "a");
        write_file(work.file("src/.a.raw"), "hidden");
        // Folded, this name equals A.raw, so the empty critical list below shows that the file was
        // not counted.
        write_file(work.file("src/a.RAW"), "");
        write_file(work.file("src/a.txt"), "left out by the filter");
        // With sub-directories kept, the folded paths day1/b.raw and day2/b.raw differ. Flattened,
        // both become b.raw, which is the single collision expected further down.
        write_file(work.file("src/day1/B.raw"), "b");
        write_file(work.file("src/day2/b.raw"), "b");
        const DestinationTraits fat = folding(true, true);
        const PackingPlan raw = plan_of(work.file("src"), "Raw", "raw", false);
        QVERIFY(check_destination(raw, "PK", QString(), QString(), fat).critical.isEmpty());
        const PackingPlan flat = plan_of(work.file("src"), "Raw", "raw", true);
        const QStringList critical = check_destination(flat, "PK", QString(), QString(), fat).critical;
        QCOMPARE(critical.size(), 1);
        // contains() is case-sensitive here, so the message has to show both spellings.
        QVERIFY2(critical.first().contains("B.raw") && critical.first().contains("b.raw"),
                 qPrintable(critical.first()));
    }

    void run_refuses_what_the_drive_would_merge() {
        TestWorkspace work(QStringLiteral("destination_run"));
        write_file(work.file("src/Day1/x.dat"), "first");
        write_file(work.file("src/day1/x.dat"), "second");
        PackingSignals signals;
        std::atomic<bool> packing{true}, skip{false};
        PackerSettings settings;
        // The refusal must come from these traits: the disk underneath keeps Day1 and day1 apart,
        // as the two source files show.
        settings.destination = folding(true, false);
        CopyPipeline pipeline(
            signals, packing, skip, [] { return false; }, settings);
        BagIt bag(work.file("B1"));
        reset_logging(packer_logger_name, bag.bag_directory, QStringLiteral("B1"));
        // Declared after the workspace and the bag, so the log is closed before they are
        // destroyed, also when a failing check returns early.
        const auto closing = qScopeGuard([] { close_logging(packer_logger_name); });
        try {
            pipeline.copy_prep(work.file("src"), bag, "SA", QString(), false, "Processed");
            // Reached when copy_prep() does not throw. QFAIL records the failure and returns; it
            // throws nothing that the handler below could catch.
            QFAIL("no error");
        } catch (const std::runtime_error& error) {
            const QString text = QString::fromStdString(error.what());
            QVERIFY2(text.contains(QDir::toNativeSeparators(work.file("src/Day1/x.dat"))) &&
                         text.contains(QDir::toNativeSeparators(work.file("src/day1/x.dat"))) &&
                         text.contains("by letter case"),
                     qPrintable(text));
        }
    }

    void probe_leaves_nothing_behind() {
        TestWorkspace work(QStringLiteral("destination_probe"));
        QDir().mkpath(work.file("dest"));
        const DestinationTraits traits = probe_destination(work.file("dest"));
        QVERIFY2(traits.probed, qPrintable(traits.error));
        QVERIFY(!traits.file_system.isEmpty());
        QVERIFY(traits.time_precision_ns >= 1);
        // Hidden entries are listed too, so a leftover dot file would be noticed; "." and ".." are
        // excluded because they would keep the list from ever being empty.
        QVERIFY(QDir(work.file("dest"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
        // A destination that cannot be written is found out.
        if (::geteuid() != 0) {
            // Reading and entering stay allowed while creating files does not. Root is left out
            // above because permission bits do not stop it.
            QFile::setPermissions(work.file("dest"), QFile::ReadOwner | QFile::ExeOwner);
            const DestinationTraits refused = probe_destination(work.file("dest"));
            // Restored before the checks, since a failing QVERIFY returns at once and would leave
            // the directory read-only.
            QFile::setPermissions(work.file("dest"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(!refused.probed);
            QVERIFY(!refused.error.isEmpty());
        }
    }

    void real_drives_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("cases");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<qint64>("largest");
        QTest::newRow("exFAT through FUSE") << "exfat" << true << true << qint64(0);
        // The minus binds tighter than the streaming operator, so the column gets 4,294,967,296 -
        // 1 = 4,294,967,295. This is far more than the 64 MiB image holds, so the limit expected
        // is the file system's, not the free space.
        QTest::newRow("FAT32 through FUSE") << "vfat" << true << true << (qint64(1) << 32) - 1;
        // Mounted without further options, ntfs-3g keeps names that differ by case apart and
        // accepts names that Windows refuses.
        QTest::newRow("NTFS through ntfs-3g") << "ntfs" << false << false << qint64(0);
    }

    void real_drives() {
        QFETCH(QString, kind);
        QFETCH(bool, cases);
        QFETCH(bool, windows);
        QFETCH(qint64, largest);
        TestWorkspace work(QStringLiteral("destination_") + kind);
        // Declared after the workspace, so the image is unmounted before the workspace that holds
        // its mount point is destroyed.
        MountedImage drive(kind, work.path());
        // Skips the current row alone; the other file systems still get their turn.
        if (!drive.mounted)
            QSKIP(qPrintable(QStringLiteral("%1 could not be mounted here: %2").arg(kind, drive.error)));
        const DestinationTraits traits = probe_destination(drive.root);
        QVERIFY2(traits.probed, qPrintable(traits.error));
        // The trailing dot and the time step are reported here but not compared below.
        qInfo(
            "%s: file system \"%s\", case-insensitive %d, trailing dot dropped %d, Windows names refused %d, "
            "time step %lld ns, change time trusted %d",
            qPrintable(kind), qPrintable(traits.file_system), traits.case_insensitive,
            traits.drops_trailing_dot, traits.refuses_windows_names, traits.time_precision_ns,
            traits.trusted_change_time);
        QCOMPARE(traits.case_insensitive, cases);
        QCOMPARE(traits.refuses_windows_names, windows);
        QCOMPARE(traits.max_file_size, largest);
        QVERIFY(!traits.trusted_change_time);
        // Feeds probed traits, not hand-made ones, through the check. The two files lie in the
        // workspace, not on the drive, where they could not exist side by side.
        if (cases) {
            write_file(work.file("src/A.raw"), "a");
            write_file(work.file("src/a.raw"), "b");
            QCOMPARE(check_destination(plan_of(work.file("src")), "PK", QString(), QString(), traits)
                         .critical.size(),
                     1);
        }
    }
};

QTEST_MAIN(TestDestination)
#include "test_destination.moc"
