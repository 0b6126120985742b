/*
 * Turns the outcome of a verification into progress lines, a summary, a text report or a JSON
 * report, and keeps problems in a temporary file until a report needs them. Both report formats
 * are produced piece by piece into a sink: report_text and report_json collect the pieces in
 * memory, while write_report passes them straight to the destination file. Problems come from the
 * ProblemSpool when one is given and otherwise from the report itself. report_destination_ok can
 * be asked beforehand whether write_report will be able to open its file.
 */
#include "verify/verify_report.h"

#include "bagger/amount_text.h"
#include "bagger/json_text.h"
#include "verify/verify_keys.h"

#include <QDataStream>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

namespace {

// The C locale is named outright so that the user's regional settings do not change how counts
// look.
QString count_text(qint64 value) {
    return QLocale::c().toString(value);
}

// Qt's ISO format leaves the offset out for a plain local time. Restating the same moment with a
// fixed offset makes the text carry it, as in "+02:00".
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
    case ProblemKind::not_fetched:
        return QStringLiteral("not_fetched");
    case ProblemKind::fetch:
        return QStringLiteral("fetch");
    case ProblemKind::version:
        return QStringLiteral("version");
    case ProblemKind::algorithm:
        return QStringLiteral("algorithm");
    case ProblemKind::unfinished:
        return QStringLiteral("unfinished");
    }
    // The switch has no default, so a compiler that checks enum switches can point out a kind
    // without a name. A value outside the enum, which ProblemSpool::read could pass on from its
    // cast, ends here.
    return QString();
}

QString VerifyProblem::text() const {
    const QString said = warning ? QStringLiteral("warning: ") + message : message;
    // The names go into a single arg call, because chained calls would take a "%2" inside a file
    // name for a placeholder.
    return path.isEmpty()
               ? QStringLiteral("%1: %2").arg(verify::printable(bag), said)
               : QStringLiteral("%1: %2: %3").arg(verify::printable(bag), verify::printable(path), said);
}

int VerifyReport::exit_status() const {
    // An error outranks the verdict: 2 means the verification itself failed, whatever valid()
    // would say, and 1 that it ran without giving a valid package.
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
        // Shares the final return, so a value outside the enum also reads as "not verified" and
        // never as valid.
        break;
    }
    return QStringLiteral("not verified");
}

QString progress_text(const VerifyProgress& progress) {
    QString text = QStringLiteral("%1 of %2 files, %3 of %4")
                       .arg(count_text(progress.files_done), count_text(progress.files_total),
                            bytes_text(progress.bytes_done), bytes_text(progress.bytes_total));
    // Both tests are needed: the time and later the rate are divisors. With 3000 of 12000 bytes
    // done in 1500 ms the rate is 2000 bytes a second, and the 9000 left take 4.5 s, which the
    // added 0.5 rounds to 5.
    if (progress.elapsed_ms > 0 && progress.bytes_done > 0) {
        const double rate = progress.bytes_done * 1000.0 / progress.elapsed_ms;
        text += QStringLiteral(", %1/s").arg(bytes_text(static_cast<qint64>(rate)));
        // Held at zero so that more bytes done than were expected do not give a negative time.
        const qint64 left = std::max<qint64>(0, progress.bytes_total - progress.bytes_done);
        text += QStringLiteral(", %1 left").arg(duration_text(static_cast<qint64>(left / rate + 0.5)));
    }
    return text;
}

QString summary_text(const VerifyReport& report) {
    if (!report.error.isEmpty())
        return report.findings.contains(report.error)
                   ? report.error + QLatin1Char('.')
                   : QStringLiteral("The package could not be verified: %1").arg(report.error);
    // Has to come before the test for zero problems, or a run stopped before it met one would be
    // reported as valid.
    if (report.stopped)
        return QStringLiteral("Verification stopped after %1 s; the package is not verified.")
            .arg(report.elapsed_ms / 1000.0, 0, 'f', 1);
    const QString warnings =
        report.warning_count == 0
            ? QString()
            : QStringLiteral(" (%1 %2)")
                  .arg(count_text(report.warning_count),
                       report.warning_count == 1 ? QStringLiteral("warning") : QStringLiteral("warnings"));
    // Warnings do not prevent this verdict; they are only named, as in "The package is valid (2
    // warnings): ...".
    if (report.problem_count == 0)
        return QStringLiteral("The package is valid%1: %2.").arg(warnings, totals_text(report));
    // Reached only when problem_count is above zero, so whatever sets unfinished must count a
    // problem as well.
    if (report.unfinished)
        return QStringLiteral("The package is not valid: its packaging run did not finish; nothing else was "
                              "checked.");
    int invalid = 0;
    QStringList not_verified;
    for (const BagResult& bag : report.bags) {
        invalid += bag.verdict == BagVerdict::invalid ? 1 : 0;
        if (bag.verdict == BagVerdict::not_verified)
            not_verified << verify::printable(bag.bag);
    }
    QString unread;
    if (!not_verified.isEmpty()) {
        // At most ten bags are named: with 13 of them `more` is 3 and the list ends in " and 3
        // more"; with ten or fewer it is not positive and nothing is added.
        const int more = not_verified.size() - 10;
        unread = QStringLiteral(" Not verified (not all of it could be read): %1%2.")
                     .arg(not_verified.mid(0, 10).join(QStringLiteral(", ")),
                          more > 0 ? QStringLiteral(" and %1 more").arg(more) : QString());
    }
    return QStringLiteral("The package is not valid: %1 %2 in %3 of its bags%4; %5.%6")
        .arg(count_text(report.problem_count))
        .arg(report.problem_count == 1 ? QStringLiteral("problem") : QStringLiteral("problems"))
        .arg(invalid)
        .arg(warnings, totals_text(report), unread);
}

namespace {

using Sink = std::function<void(const QByteArray&)>;

void each_problem(const VerifyReport& report, const ProblemSpool* spool,
                  const std::function<void(const VerifyProblem&)>& visit) {
    // A spool replaces the report's own list entirely, even when it is empty; the two are not
    // merged.
    if (spool) {
        spool->read(visit);
        return;
    }
    for (const VerifyProblem& problem : report.problems)
        visit(problem);
}

void stream_text(const VerifyReport& report, const ProblemSpool* spool, const Sink& out) {
    out(QStringLiteral("Package: %1\n").arg(report.package).toUtf8());
    out(QStringLiteral("Verified: %1\n").arg(time_text(report.started)).toUtf8());
    out(QStringLiteral("Rules: %1\n")
            .arg(report.orvelle ? QStringLiteral("Orvelle package") : QStringLiteral("plain BagIt"))
            .toUtf8());
    if (!report.findings.isEmpty()) {
        out("Findings:\n");
        for (const QString& finding : report.findings)
            out(QStringLiteral("  %1\n").arg(finding).toUtf8());
    }
    out("Bags:\n");
    for (const BagResult& bag : report.bags)
        out(QStringLiteral("  %1: %2 files, %3 bytes, %4\n")
                .arg(verify::printable(bag.bag))
                .arg(bag.files)
                .arg(bag.bytes)
                .arg(verdict_name(bag.verdict))
                .toUtf8());
    const bool none = spool ? spool->count() == 0 : report.problems.isEmpty();
    out(QStringLiteral("Problems:%1\n").arg(none ? QStringLiteral(" none") : QString()).toUtf8());
    each_problem(report, spool, [&](const VerifyProblem& problem) {
        out(QStringLiteral("  %1\n").arg(problem.text()).toUtf8());
    });
    out(QStringLiteral("Totals: %1 bags, %2 files, %3 bytes, %4 problems, %5 warnings\n")
            .arg(report.bags.size())
            .arg(report.files)
            .arg(report.bytes)
            .arg(report.problem_count)
            .arg(report.warning_count)
            .toUtf8());
    out((summary_text(report) + QLatin1Char('\n')).toUtf8());
}

QByteArray json_value(const ordered_json& value) {
    return QByteArray::fromStdString(dump_json(value));
}

// The document is written piece by piece in the form the JSON writer gives a whole document.
void stream_json(const VerifyReport& report, const ProblemSpool* spool, const Sink& out) {
    // Writes one member of the outer object. The first call opens the brace and later ones begin
    // with a comma, so exactly one call, the earliest, may pass `first`; the brace is closed by
    // the last piece of the function.
    const auto member = [&](const char* key, const ordered_json& value, bool first = false) {
        out((first ? "{" : ", ") + json_value(ordered_json(key)) + ": " + json_value(value));
    };
    member("package", to_std(report.package), true);
    member("time", to_std(time_text(report.started)));
    member("seconds", report.elapsed_ms / 1000.0);
    member("jobs", report.jobs);
    member("rules", report.orvelle ? "orvelle" : "plain");
    member("stopped", report.stopped);
    member("error", report.error.isEmpty() ? ordered_json(nullptr) : ordered_json(to_std(report.error)));
    ordered_json findings = ordered_json::array();
    for (const QString& finding : report.findings)
        findings.push_back(to_std(finding));
    member("findings", findings);
    out(", \"bags\": [");
    bool first = true;
    for (const BagResult& bag : report.bags) {
        // Names go in as their printable form, since JSON strings must be valid text and a name
        // may hold other bytes. A reader of the report therefore sees the escapes, not the raw
        // name.
        out((first ? "" : ", ") + json_value({{"bag", to_std(verify::printable(bag.bag))},
                                              {"files", bag.files},
                                              {"bytes", bag.bytes},
                                              {"problems", bag.problems},
                                              {"warnings", bag.warnings},
                                              {"verdict", to_std(verdict_name(bag.verdict))}}));
        first = false;
    }
    out("], \"problems\": [");
    // The flag is shared with the bags above and the lambda changes it by reference; without this
    // reset the problem array would begin with a comma.
    first = true;
    each_problem(report, spool, [&](const VerifyProblem& problem) {
        out((first ? "" : ", ") + json_value({{"bag", to_std(verify::printable(problem.bag))},
                                              {"path", to_std(verify::printable(problem.path))},
                                              {"kind", to_std(problem_kind_name(problem.kind))},
                                              {"warning", problem.warning},
                                              {"message", to_std(problem.message)}}));
        first = false;
    });
    out("]");
    member("totals", {{"bags", report.bags.size()},
                      {"files", report.files},
                      {"bytes", report.bytes},
                      {"problems", report.problem_count},
                      {"warnings", report.warning_count},
                      {"valid", report.valid()}});
    out("}\n");
}

} // namespace

ProblemSpool::ProblemSpool() : file_(std::make_unique<QTemporaryFile>()) {
    // When the file cannot be opened, add and read do nothing and the count stays at zero.
    ok_ = file_->open();
}

void ProblemSpool::add(const VerifyProblem& problem) {
    if (!ok_)
        return;
    // Each call makes a new stream over the same open file, so records follow one another without
    // separators. Field order and types must match what read extracts; the kind is written as
    // qint32 to give it a fixed width.
    QDataStream stream(file_.get());
    stream << problem.bag << problem.path << static_cast<qint32>(problem.kind) << problem.warning
           << problem.message;
    ++count_;
}

void ProblemSpool::clear() {
    // Destroying the old QTemporaryFile also removes it from disk. The new one gets its own
    // attempt at opening, so a spool that failed before can work again.
    file_ = std::make_unique<QTemporaryFile>();
    ok_ = file_->open();
    count_ = 0;
}

void ProblemSpool::read(const std::function<void(const VerifyProblem&)>& visit) const {
    if (!ok_)
        return;
    // Buffered records must reach the disk before a second handle can see them. Reading through
    // that handle leaves the position of file_ at its end, so add can go on appending after a read
    // and the spool can be read more than once.
    file_->flush();
    const qint64 end = file_->pos();
    QFile copy(file_->fileName());
    if (!copy.open(QIODevice::ReadOnly))
        return;
    QDataStream stream(&copy);
    for (qint64 i = 0; i < count_ && copy.pos() < end; ++i) {
        VerifyProblem problem;
        qint32 kind = 0;
        stream >> problem.bag >> problem.path >> kind >> problem.warning >> problem.message;
        // A cut or damaged record ends the reading before the visitor is handed a half-filled
        // problem.
        if (stream.status() != QDataStream::Ok)
            return;
        problem.kind = static_cast<ProblemKind>(kind);
        visit(problem);
    }
}

QString report_text(const VerifyReport& report, const ProblemSpool* spool) {
    QByteArray text;
    stream_text(report, spool, [&](const QByteArray& piece) { text += piece; });
    return QString::fromUtf8(text);
}

QByteArray report_json(const VerifyReport& report, const ProblemSpool* spool) {
    QByteArray json;
    stream_json(report, spool, [&](const QByteArray& piece) { json += piece; });
    return json;
}

bool report_destination_ok(const QString& file, QString* error) {
    const QFileInfo info(file);
    // Tested before the check for regular files, which a directory would fail too, but with a less
    // exact message. Unlike in write_report, `error` must not be null here.
    if (info.isDir()) {
        *error = QStringLiteral("\"%1\" is a directory").arg(file);
        return false;
    }
    if (!info.absoluteDir().exists()) {
        *error = QStringLiteral("the directory \"%1\" does not exist").arg(info.absolutePath());
        return false;
    }
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("\"%1\" is not a regular file").arg(file);
        return false;
    }
    // A trial of the very write that comes at the end: a new file beside it, then given up.
    QSaveFile trial(file);
    if (!trial.open(QIODevice::WriteOnly)) {
        *error = trial.errorString();
        return false;
    }
    // After cancelWriting, commit discards the temporary file and returns false, so its result
    // tells nothing and is not used. A file already at the destination keeps its content.
    trial.cancelWriting();
    trial.commit();
    return true;
}

bool write_report(const VerifyReport& report, const QString& file, QString* error,
                  const ProblemSpool* spool) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    bool written = true;
    // The first failed or short write turns `written` false, and the && then skips later writes,
    // though the report is still generated to its end.
    const Sink sink = [&](const QByteArray& piece) { written = written && out.write(piece) == piece.size(); };
    if (file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        stream_json(report, spool, sink);
    else
        stream_text(report, spool, sink);
    // commit is what puts the new file in place of the old one. After a failed write it is not
    // called, and QSaveFile drops its temporary file when destroyed, leaving an earlier report as
    // it was.
    if (!written || !out.commit()) {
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
    // The report's directory may not exist yet, and a canonical path exists only for what does, so
    // this climbs to the nearest existing parent. For package /p and file /p/new/deep/r.json, with
    // `new` absent, it goes from /p/new/deep to /p/new to /p, which counts as inside. The last
    // condition ends the loop when a path is its own parent.
    while (!parent.exists() && !parent.isRoot() && parent.absoluteFilePath() != parent.absolutePath())
        parent = QFileInfo(parent.absolutePath());
    const QString where = parent.canonicalFilePath();
    if (root.isEmpty() || where.isEmpty())
        return false;
    // The added slash keeps a sibling such as /data/pack2 from counting as inside /data/pack.
    return where == root || where.startsWith(root + QLatin1Char('/'));
}
