#include "verify/verify_report.h"

#include "bagger/json_text.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

namespace {

QString count_text(qint64 value) {
    return QLocale::c().toString(value);
}

// Decimal units, as file managers and disk makers count.
QString bytes_text(qint64 bytes) {
    if (bytes < 1000)
        return QStringLiteral("%1 B").arg(bytes);
    const char* units[] = {"kB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString duration_text(qint64 seconds) {
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString time_text(const QDateTime& time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QString totals_text(const VerifyReport& report) {
    return QStringLiteral("%1 %2, %3 files, %4 checked in %5 s")
        .arg(report.bags.size())
        .arg(report.bags.size() == 1 ? QStringLiteral("bag") : QStringLiteral("bags"))
        .arg(count_text(report.files), bytes_text(report.bytes))
        .arg(report.elapsed_ms / 1000.0, 0, 'f', 1);
}

} // namespace

QString problem_kind_name(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::declaration:
        return QStringLiteral("declaration");
    case ProblemKind::layout:
        return QStringLiteral("layout");
    case ProblemKind::bag_info:
        return QStringLiteral("bag_info");
    case ProblemKind::manifest:
        return QStringLiteral("manifest");
    case ProblemKind::outside:
        return QStringLiteral("outside");
    case ProblemKind::not_payload:
        return QStringLiteral("not_payload");
    case ProblemKind::listed_twice:
        return QStringLiteral("listed_twice");
    case ProblemKind::name_collision:
        return QStringLiteral("name_collision");
    case ProblemKind::directory:
        return QStringLiteral("directory");
    case ProblemKind::missing:
        return QStringLiteral("missing");
    case ProblemKind::not_file:
        return QStringLiteral("not_file");
    case ProblemKind::unreadable:
        return QStringLiteral("unreadable");
    case ProblemKind::checksum:
        return QStringLiteral("checksum");
    case ProblemKind::unlisted:
        return QStringLiteral("unlisted");
    case ProblemKind::payload_oxum:
        return QStringLiteral("payload_oxum");
    case ProblemKind::metadata:
        return QStringLiteral("metadata");
    }
    return QString();
}

QString VerifyProblem::text() const {
    return path.isEmpty() ? QStringLiteral("%1: %2").arg(bag, message)
                          : QStringLiteral("%1: %2: %3").arg(bag, path, message);
}

int VerifyReport::exit_status() const {
    if (!error.isEmpty())
        return 2;
    return valid() ? 0 : 1;
}

QString verdict_name(BagVerdict verdict) {
    switch (verdict) {
    case BagVerdict::valid:
        return QStringLiteral("valid");
    case BagVerdict::invalid:
        return QStringLiteral("invalid");
    case BagVerdict::not_verified:
        break;
    }
    return QStringLiteral("not verified");
}

QString progress_text(const VerifyProgress& progress) {
    QString text = QStringLiteral("%1 of %2 files, %3 of %4")
                       .arg(count_text(progress.files_done), count_text(progress.files_total),
                            bytes_text(progress.bytes_done), bytes_text(progress.bytes_total));
    if (progress.elapsed_ms > 0 && progress.bytes_done > 0) {
        const double rate = progress.bytes_done * 1000.0 / progress.elapsed_ms;
        text += QStringLiteral(", %1/s").arg(bytes_text(static_cast<qint64>(rate)));
        const qint64 left = std::max<qint64>(0, progress.bytes_total - progress.bytes_done);
        text += QStringLiteral(", %1 left").arg(duration_text(static_cast<qint64>(left / rate + 0.5)));
    }
    return text;
}

QString summary_text(const VerifyReport& report) {
    if (!report.error.isEmpty())
        return QStringLiteral("The package could not be verified: %1").arg(report.error);
    if (report.stopped)
        return QStringLiteral("Verification stopped after %1 s; the package is not verified.")
            .arg(report.elapsed_ms / 1000.0, 0, 'f', 1);
    if (report.problems.isEmpty())
        return QStringLiteral("The package is valid: %1.").arg(totals_text(report));
    int invalid = 0;
    for (const BagResult& bag : report.bags)
        invalid += bag.verdict == BagVerdict::invalid ? 1 : 0;
    return QStringLiteral("The package is not valid: %1 %2 in %3 of its bags; %4.")
        .arg(report.problems.size())
        .arg(report.problems.size() == 1 ? QStringLiteral("problem") : QStringLiteral("problems"))
        .arg(invalid)
        .arg(totals_text(report));
}

QString report_text(const VerifyReport& report) {
    QString text;
    text += QStringLiteral("Package: %1\n").arg(report.package);
    text += QStringLiteral("Verified: %1\n").arg(time_text(report.started));
    text += QStringLiteral("Bags:\n");
    for (const BagResult& bag : report.bags)
        text += QStringLiteral("  %1: %2 files, %3 bytes, %4\n")
                    .arg(bag.bag)
                    .arg(bag.files)
                    .arg(bag.bytes)
                    .arg(verdict_name(bag.verdict));
    text +=
        QStringLiteral("Problems:%1\n").arg(report.problems.isEmpty() ? QStringLiteral(" none") : QString());
    for (const VerifyProblem& problem : report.problems)
        text += QStringLiteral("  %1\n").arg(problem.text());
    text += QStringLiteral("Totals: %1 bags, %2 files, %3 bytes, %4 problems\n")
                .arg(report.bags.size())
                .arg(report.files)
                .arg(report.bytes)
                .arg(report.problems.size());
    text += summary_text(report) + QLatin1Char('\n');
    return text;
}

QByteArray report_json(const VerifyReport& report) {
    ordered_json doc = ordered_json::object();
    doc["package"] = to_std(report.package);
    doc["time"] = to_std(time_text(report.started));
    doc["seconds"] = report.elapsed_ms / 1000.0;
    doc["jobs"] = report.jobs;
    doc["stopped"] = report.stopped;
    doc["error"] = report.error.isEmpty() ? ordered_json(nullptr) : ordered_json(to_std(report.error));
    ordered_json bags = ordered_json::array();
    for (const BagResult& bag : report.bags)
        bags.push_back({{"bag", to_std(bag.bag)},
                        {"files", bag.files},
                        {"bytes", bag.bytes},
                        {"problems", bag.problems},
                        {"verdict", to_std(verdict_name(bag.verdict))}});
    doc["bags"] = std::move(bags);
    ordered_json problems = ordered_json::array();
    for (const VerifyProblem& problem : report.problems)
        problems.push_back({{"bag", to_std(problem.bag)},
                            {"path", to_std(problem.path)},
                            {"kind", to_std(problem_kind_name(problem.kind))},
                            {"message", to_std(problem.message)}});
    doc["problems"] = std::move(problems);
    doc["totals"] = {{"bags", report.bags.size()},
                     {"files", report.files},
                     {"bytes", report.bytes},
                     {"problems", report.problems.size()},
                     {"valid", report.valid()}};
    return QByteArray::fromStdString(dump_json(doc)) + '\n';
}

bool write_report(const VerifyReport& report, const QString& file, QString* error) {
    const QByteArray content = file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
                                   ? report_json(report)
                                   : report_text(report).toUtf8();
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

bool inside_package(const QString& package, const QString& file) {
    // Compared through the real directories, so that a link or a relative path cannot hide the package.
    const QString root = QFileInfo(package).canonicalFilePath();
    QFileInfo parent(QFileInfo(file).absolutePath());
    while (!parent.exists() && !parent.isRoot() && parent.absoluteFilePath() != parent.absolutePath())
        parent = QFileInfo(parent.absolutePath());
    const QString where = parent.canonicalFilePath();
    if (root.isEmpty() || where.isEmpty())
        return false;
    return where == root || where.startsWith(root + QLatin1Char('/'));
}
