/*
 * Carries out the commands that work on saved package records from a terminal or a script, and
 * turns what happened into an exit status. Each command deals with a help request and its
 * arguments first, then opens the databases, and only then reads records through PackageStore.
 * Packaging goes further: it hands the record to a PackagingJob, answers the job's questions from
 * the options instead of dialogs, and runs a local event loop until the job reports its finish.
 * Findings and status lines go to the output stream, progress and errors to the error stream, so
 * the two can be redirected apart.
 */
#include "orvelle/command_package.h"

#include "bagger/amount_text.h"
#include "engine/packer.h"
#include "job/packaging_job.h"
#include "job/record_checks.h"
#include "records/database.h"
#include "records/package_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#ifdef _WIN32
#include <io.h>
// The Windows runtime spells these two with a leading underscore; the aliases let package_command
// use the POSIX names on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

const char* const package_usage =
    "Usage: orvelle package PACKAGE_ID [--dest DIR] [--yes] [--on-copy-error retry|skip|abort]\n"
    "\n"
    "Packages a saved record without a display, as Package Data does in the window: the checks first, then\n"
    "the package in the record's destination. A package that exists already is resumed: what is in place "
    "and\n"
    "unchanged is kept, nothing is deleted.\n"
    "  --dest DIR             make the package in DIR instead of the record's destination\n"
    "  --yes                  go on despite warnings of the checks, resume an existing package, and accept\n"
    "                         several raw datasets of one instrument (otherwise each stops the run)\n"
    "  --on-copy-error WHAT   a file that keeps failing to copy (after the same retries as the window):\n"
    "                         retry it again, skip it, or abort the run (the default)\n"
    "\n"
    "Ctrl+C or SIGTERM stops the run after the file at hand; the next run resumes the package. A second\n"
    "Ctrl+C ends at once (the next run still resumes it).\n"
    "\n"
    "Exit status: 0 the package was created; 1 it was not (critical findings, a warning or question without\n"
    "--yes, an error, an aborted run) or it was created with problems (files skipped or left out); 2 usage\n"
    "error or unreadable database; 3 stopped by a signal (run again to resume).\n";

const char* const check_usage =
    "Usage: orvelle check PACKAGE_ID [--dest DIR]\n"
    "\n"
    "Runs the checks that come before packaging on a saved record and prints each finding.\n"
    "  --dest DIR   check against DIR instead of the record's destination\n"
    "\n"
    "Exit status: 0 no critical finding, 1 critical findings, 2 usage error or unreadable database.\n";

const char* const list_usage =
    "Usage: orvelle list\n"
    "\n"
    "Prints the saved records: package ID, cruise title, destination and last update, one per line,\n"
    "separated by tabs.\n"
    "\n"
    "Exit status: 0, or 2 when the database cannot be read.\n";

namespace {

// Text goes out in the local 8-bit encoding. The flush matters twice: a progress line has no
// newline that would push it out, and lines written to the two streams keep their order on a
// terminal.
void say(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Returns the usage-error status itself, so a caller can print and leave in one return statement.
int command_usage_error(const char* usage, const QString& message) {
    say(stderr, QStringLiteral("orvelle: %1\n\n").arg(message));
    std::fputs(usage, stderr);
    return 2;
}

// Looked up before the options are parsed, so a help request wins wherever it stands, even where
// it would otherwise be the value of an option.
bool wants_help(const QStringList& args) {
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

// The three databases the window uses, from the same place.
struct Databases {
    QSqlDatabase cruise;
    QSqlDatabase source;
    QSqlDatabase local;

    // A connection that open() never reached is still default-constructed and not valid, so it is
    // passed over. This makes every early return of the commands close just what was opened.
    ~Databases() {
        for (QSqlDatabase* db : {&cruise, &source, &local})
            if (db->isValid())
                database_close(*db);
    }

    // False, with the reason printed, when one cannot be opened or read.
    bool open() {
        struct Target {
            const char* file;
            QSqlDatabase* connection;
        };
        // Stops at the first database that fails; the ones opened before it stay open until the
        // destructor closes them.
        for (const Target& target :
             {Target{"cruiseData.sqlite", &cruise}, Target{"sourceData.sqlite", &source},
              Target{"localData.sqlite", &local}}) {
            try {
                *target.connection = database_connect(QString::fromLatin1(target.file));
                // The connection is stored in the member before this test, so one that opens but
                // cannot be read is still closed by the destructor.
                check_readable(*target.connection);
            } catch (const std::exception& error) {
                say(stderr, QStringLiteral("orvelle: the database %1 cannot be used: %2\n")
                                .arg(QString::fromLatin1(target.file), QString::fromUtf8(error.what())));
                return false;
            }
        }
        return true;
    }
};

// The options every record command shares; the first argument that is no option is the package ID.
struct RecordOptions {
    QString package_id;
    QString destination;
    bool yes = false;
    QString on_copy_error = QStringLiteral("abort");
};

// Returns the message for a usage error, or nothing when the arguments are fine. With
// package_options false, --yes and --on-copy-error fall through to the unknown-option branch,
// which is how the check command rejects them. When --dest is repeated, the last one counts.
std::optional<QString> parse_options(const QStringList& args, bool package_options, RecordOptions& options) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        QString value;
        // Matches one option in either spelling, "--dest DIR" or "--dest=DIR", and leaves its
        // value in value. The first spelling also advances i, so the loop does not see the value
        // again as a package ID. When nothing follows the name it returns false, and the argument
        // ends up in the "missing value" message below.
        const auto option = [&](const QString& name) {
            if (arg == name) {
                if (i + 1 >= args.size())
                    return false;
                value = args[++i];
                return true;
            }
            if (arg.startsWith(name + QLatin1Char('='))) {
                // For "--dest=out" the name has 6 characters, so the value starts at index 7 and
                // is "out". "--dest=" gives an empty value, which the caller turns down.
                value = arg.mid(name.size() + 1);
                return true;
            }
            return false;
        };
        if (option(QStringLiteral("--dest"))) {
            if (value.isEmpty())
                return QStringLiteral("--dest takes a directory");
            // Made absolute against the directory the command was started in, then tidied: from
            // /data, "../out" becomes /out.
            options.destination = QDir::cleanPath(QDir::current().absoluteFilePath(value));
        } else if (package_options && arg == QLatin1String("--yes")) {
            options.yes = true;
        } else if (package_options && option(QStringLiteral("--on-copy-error"))) {
            if (value != QLatin1String("retry") && value != QLatin1String("skip") &&
                value != QLatin1String("abort"))
                return QStringLiteral("--on-copy-error takes retry, skip or abort, not \"%1\"").arg(value);
            options.on_copy_error = value;
        } else if (arg.startsWith(QLatin1Char('-'))) {
            // Stands after the known options, so whatever still begins with a dash is an error and
            // is not taken as a package ID.
            return QStringLiteral("unknown option or missing value: %1").arg(arg);
        } else if (options.package_id.isEmpty()) {
            options.package_id = arg;
        } else {
            return QStringLiteral("only one package ID at a time");
        }
    }
    // Also reached when the one plain argument was an empty string, since that leaves the ID
    // empty.
    if (options.package_id.isEmpty())
        return QStringLiteral("a package ID is needed (orvelle list shows the saved records)");
    return std::nullopt;
}

// Prints the message for an unknown ID itself, so callers just return their status on an empty
// result. Database exceptions pass through; both callers catch them.
std::optional<PackageRecord> load_record(const Databases& databases, const QString& package_id) {
    const std::optional<PackageRecord> record =
        PackageStore(databases.cruise, databases.local).load(package_id);
    if (!record)
        say(stderr, QStringLiteral("orvelle: no saved record has the package ID \"%1\" (orvelle list shows "
                                   "them)\n")
                        .arg(package_id));
    return record;
}

void print_findings(const CheckResult& result) {
    for (const CheckFinding& finding : result.findings)
        say(stdout, QStringLiteral("%1: %2\n")
                        .arg(finding.critical ? QStringLiteral("critical") : QStringLiteral("warning"),
                             finding.text));
}

// A path as it can be pasted into a POSIX shell: quoted when it holds anything but plain characters.
QString shell_quoted(const QString& path) {
    // Static, so the pattern is compiled once. It needs at least one character, so an empty path
    // is quoted too and still shows up as an argument.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Signals: the first asks the run to stop, a second ends the program at once.
std::atomic<int> signals_received{0};

// fetch_add returns the count before this signal: 0 for the first, which is merely recorded for
// the watch timer in package_command, and 1 for the second, which ends the program. SIGINT and
// SIGTERM share the count. _Exit runs no destructors or exit handlers, which must not run inside a
// signal handler, and 3 is the same status as an orderly stop.
extern "C" void on_stop_signal(int) {
    if (signals_received.fetch_add(1) >= 1)
        std::_Exit(3);
}

} // namespace

int list_command(const QStringList& args) {
    if (wants_help(args)) {
        std::fputs(list_usage, stdout);
        return 0;
    }
    if (!args.isEmpty())
        return command_usage_error(list_usage, QStringLiteral("list takes no arguments"));
    // Opened after the argument checks, so help and usage errors work without any database.
    Databases databases;
    if (!databases.open())
        return 2;
    try {
        const PackageStore store(databases.cruise, databases.local);
        for (const QString& package_id : store.package_ids()) {
            // An ID that yields no record is left out of the list without ending it.
            const std::optional<PackageRecord> record = store.load(package_id);
            if (!record)
                continue;
            // The four texts are filled in by one arg call, so a title that itself contains "%3"
            // is printed as it is and not used as a place marker. An empty field keeps its tabs,
            // so the columns stay in place.
            say(stdout, QStringLiteral("%1\t%2\t%3\t%4\n")
                            .arg(package_id, record->cruise_title.toString(),
                                 record->destination_path.toString(), record->update_time.toString()));
        }
    } catch (const std::exception& error) {
        // Records printed before the failure stay on the output stream; the status is what tells a
        // script that the list is incomplete.
        say(stderr, QStringLiteral("orvelle: the package records cannot be read: %1\n")
                        .arg(QString::fromUtf8(error.what())));
        return 2;
    }
    return 0;
}

int check_command(const QStringList& args) {
    if (wants_help(args)) {
        std::fputs(check_usage, stdout);
        return 0;
    }
    RecordOptions options;
    if (const std::optional<QString> problem = parse_options(args, false, options))
        return command_usage_error(check_usage, *problem);
    Databases databases;
    if (!databases.open())
        return 2;
    try {
        std::optional<PackageRecord> record = load_record(databases, options.package_id);
        if (!record)
            return 2;
        // Changes just the copy loaded here; the command does not write it back to the store.
        if (!options.destination.isEmpty())
            record->destination_path = options.destination;
        const CheckResult result =
            check_record(*record, databases.source, databases.local, QDate::currentDate());
        print_findings(result);
        // Printed when there are no findings at all. A record with warnings alone gets its list
        // without this line, and still exits with 0.
        if (result.findings.isEmpty())
            say(stdout, QStringLiteral("No findings: %1 can be packaged.\n").arg(options.package_id));
        return result.has_critical() ? 1 : 0;
    } catch (const std::exception& error) {
        say(stderr, QStringLiteral("orvelle: %1\n").arg(QString::fromUtf8(error.what())));
        return 2;
    }
}

// Runs in a fixed order: options, databases and record first, then the callbacks, then the job and
// its connections, then the event loop, and last the outcome. The lambdas capture the locals by
// reference, so whatever they use must be declared before the job and outlive it.
int package_command(const QStringList& args) {
    if (wants_help(args)) {
        std::fputs(package_usage, stdout);
        return 0;
    }
    RecordOptions options;
    if (const std::optional<QString> problem = parse_options(args, true, options))
        return command_usage_error(package_usage, *problem);
    // Declared before the job, so the connections are closed after the job has been destroyed.
    Databases databases;
    if (!databases.open())
        return 2;
    std::optional<PackageRecord> record;
    try {
        record = load_record(databases, options.package_id);
    } catch (const std::exception& error) {
        say(stderr, QStringLiteral("orvelle: the package records cannot be read: %1\n")
                        .arg(QString::fromUtf8(error.what())));
        return 2;
    }
    if (!record)
        return 2;

    // On a terminal the progress is one line redrawn in place on the error stream; elsewhere (a log, a pipe)
    // a plain line at most every few seconds. Status texts and findings are lines on the output stream.
    const bool terminal = isatty(fileno(stderr)) != 0;
    // In milliseconds: five redraws a second at most on a terminal, one line every five seconds in
    // a log.
    const qint64 progress_interval_ms = terminal ? 200 : 5000;
    // True while a progress line stands on the terminal; it stays false when the error stream is
    // something else.
    bool progress_shown = false;
    // Set by the first progress signal. Until then last_progress holds nothing worth showing, and
    // show_progress draws nothing.
    bool started = false;
    QElapsedTimer since_shown;
    JobProgress last_progress;
    const auto progress_line = [&] { return QStringLiteral("Packaging: ") + progress_text(last_progress); };
    // Goes back to the start of the line and erases to its end. progress_shown is left as it is,
    // because line() reads it afterwards to decide whether to draw the progress again.
    const auto clear_progress = [&] {
        if (terminal && progress_shown)
            say(stderr, QStringLiteral("\r\033[K"));
    };
    // Messages during the run go through here and not straight to say(): the progress line is
    // taken away, the message printed in its place and the progress drawn again below it.
    // Otherwise a message would be appended to the half-finished progress line.
    const auto line = [&](std::FILE* stream, const QString& text) {
        clear_progress();
        say(stream, text + QLatin1Char('\n'));
        if (terminal && progress_shown)
            say(stderr, progress_line());
    };
    QString refusal; // why the run stopped at a question
    // Stands in for the window's dialogs: the job asks, and the reply comes from the options
    // without waiting for input. Where the reply is no, refusal keeps the reason for the closing
    // message.
    const auto answer = [&](const JobQuestion& question) {
        switch (question.kind) {
        case JobQuestion::Kind::entry_errors:
            for (const QString& text : question.critical)
                line(stdout, QStringLiteral("critical: ") + text);
            for (const QString& text : question.warnings)
                line(stdout, QStringLiteral("warning: ") + text);
            // Tested before --yes, so that option cannot override a critical finding. With one
            // critical finding and two warnings, all three are printed and the answer is no even
            // with --yes.
            if (!question.critical.isEmpty()) {
                refusal =
                    QStringLiteral("critical data entry errors must be fixed before packaging can proceed");
                return JobAnswer::no;
            }
            if (!options.yes) {
                refusal = QStringLiteral("the checks gave warnings; run again with --yes to package anyway");
                return JobAnswer::no;
            }
            line(stdout, QStringLiteral("Going on despite the warnings (--yes)."));
            return JobAnswer::go_on;
        case JobQuestion::Kind::existing_package:
            if (!options.yes) {
                refusal =
                    question.text +
                    QStringLiteral(" Run again with --yes to resume it: what is in place and unchanged is "
                                   "kept, nothing is deleted");
                return JobAnswer::no;
            }
            line(stdout, QStringLiteral("Resuming the existing package (--yes)."));
            return JobAnswer::go_on;
        case JobQuestion::Kind::multiple_raw:
            line(stdout, question.text.trimmed());
            if (!options.yes) {
                refusal =
                    QStringLiteral("several raw datasets of one instrument; run again with --yes to package "
                                   "them all");
                return JobAnswer::no;
            }
            line(stdout, QStringLiteral("Packaging them all (--yes)."));
            return JobAnswer::go_on;
        case JobQuestion::Kind::copy_problem:
            line(stdout, question.text);
            // Attempts are not counted here: with retry, each further question about the same file
            // gets the same answer.
            if (options.on_copy_error == QLatin1String("retry")) {
                line(stdout, QStringLiteral("Trying it again (--on-copy-error retry)."));
                return JobAnswer::go_on;
            }
            if (options.on_copy_error == QLatin1String("skip")) {
                line(stdout, QStringLiteral("Skipping it (--on-copy-error skip)."));
                return JobAnswer::skip_file;
            }
            line(stdout, QStringLiteral("Aborting (--on-copy-error abort)."));
            return JobAnswer::abort;
        }
        // For a kind that no case handles, the answer is to refuse.
        return JobAnswer::no;
    };

    JobSettings settings;
    // Empty when --dest was not given.
    settings.destination = options.destination;
    settings.resume_hint = QStringLiteral("run the same command again to resume it");
    PackagingJob job(*record, databases.source, databases.local, std::move(settings), answer);
    // Drawn when a file is begun and, through a long file, at every interval, so that the rate and the time
    // left stay current.
    const auto show_progress = [&](bool force) {
        // The first call after the start draws at once, as the timer is not valid yet. After that,
        // on a terminal, a line drawn at 0 ms suppresses one at 150 ms and allows one at 200 ms.
        // force skips the interval but not the test for a started run.
        if (!started || (!force && since_shown.isValid() && since_shown.elapsed() < progress_interval_ms))
            return;
        since_shown.start();
        if (terminal) {
            say(stderr, QStringLiteral("\r\033[K") + progress_line());
            progress_shown = true;
        } else {
            say(stderr, progress_line() + QLatin1Char('\n'));
        }
    };
    QTimer redraw;
    // Does nothing before the first progress signal, because show_progress checks started.
    QObject::connect(&redraw, &QTimer::timeout, [&] { show_progress(false); });
    redraw.start(int(progress_interval_ms));
    QObject::connect(&job, &PackagingJob::status, [&](const QString& text) {
        if (!text.isEmpty())
            line(stdout, text);
    });
    QObject::connect(&job, &PackagingJob::progress, [&](const JobProgress& progress) {
        started = true;
        // Kept even when the interval suppresses the drawing, so the next redraw shows the newest
        // figures.
        last_progress = progress;
        show_progress(false);
    });
    // The finish of the top bag prints its own line: the progress line makes way for it.
    QObject::connect(&job, &PackagingJob::finishing, [&] {
        // With the timer stopped and progress_shown false, neither a timeout nor line() puts the
        // old progress line back into the finishing output.
        redraw.stop();
        clear_progress();
        progress_shown = false;
    });
    QObject::connect(&job, &PackagingJob::failure, [&](const QString& title, const QString& text) {
        line(stderr, QStringLiteral("%1: %2").arg(title, text));
    });
    QEventLoop loop;
    // Quit once control is back in the loop; the outcome is read from the job, so nothing crosses the queue.
    QObject::connect(&job, &PackagingJob::finished, &loop,
                     [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });

    // Cleared before the handlers are installed, so a count left from an earlier run in this
    // process cannot stop this one.
    signals_received = 0;
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    QTimer watch;
    bool stop_asked = false;
    // The handler may do little more than touch the atomic, so printing and stopping the job
    // happen here, in ordinary code that looks at the count ten times a second. stop_asked keeps
    // both to a single time.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stop_asked || signals_received.load() == 0)
            return;
        stop_asked = true;
        line(stderr, QStringLiteral("Stopping after the file at hand; run the same command again to resume. "
                                    "Press Ctrl+C again to end at once."));
        job.stop();
    });
    watch.start(100);

    // If start() returns false, the loop is skipped and the outcome is read at once. A finish
    // signalled inside start() still ends the loop, since the queued quit is delivered once exec()
    // runs; a direct quit before that would be lost.
    if (job.start())
        loop.exec();
    watch.stop();
    // Default handling returns here, so Ctrl+C during the closing output ends the program in the
    // usual way.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    redraw.stop();
    // Where the run ended, whatever the interval: the whole progress of a finished run; a run that ended
    // early has said where on its status line.
    if (job.packer()) {
        // The forced drawing leaves the final figures on the screen, and the newline moves the
        // cursor below them so that the account does not overwrite them.
        if (job.outcome().status == JobOutcome::Status::created) {
            show_progress(true);
            if (terminal)
                say(stderr, QStringLiteral("\n"));
        } else {
            clear_progress();
        }
        progress_shown = false;
    }

    const JobOutcome& outcome = job.outcome();
    const QString package = QDir::toNativeSeparators(job.package_path());
    switch (outcome.status) {
    case JobOutcome::Status::created: {
        // The account, then what the window would ask after it, then how to check the package.
        QString account = account_text(outcome);
        // The format strings below indent the first line of the account by two spaces; this does
        // the same for the lines after it.
        account.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
        if (outcome.problems.isEmpty())
            say(stdout, QStringLiteral("Package Created: %1\n  %2\n").arg(package, account));
        else
            say(stdout,
                QStringLiteral("Problems Packaging: the package %1 was created. However, %2 errors occurred. "
                               "Check the package log files for more information.\n  %3\n")
                    .arg(package)
                    .arg(outcome.problems.size())
                    .arg(account));
        say(stdout, QStringLiteral("Verify it with: orvelle verify %1\n").arg(shell_quoted(package)));
        // A package created with problems gives 1, so a script does not take it for a complete
        // one.
        return outcome.problems.isEmpty() ? 0 : 1;
    }
    case JobOutcome::Status::stopped:
        say(stderr, QStringLiteral("orvelle: packaging stopped; run the same command again to resume %1\n")
                        .arg(package));
        return 3;
    case JobOutcome::Status::aborted:
        say(stderr, QStringLiteral("orvelle: packaging aborted; %1 is not finished\n").arg(package));
        return 1;
    case JobOutcome::Status::not_started:
        // refusal is empty when the run did not start for a reason other than a no given in
        // answer; a general text then takes its place.
        say(stderr, QStringLiteral("orvelle: not packaged: %1\n")
                        .arg(refusal.isEmpty() ? QStringLiteral("the run was refused") : refusal));
        return 1;
    case JobOutcome::Status::failed:
    case JobOutcome::Status::pending:
        break;
    }
    // Reached by failed and pending. Without an error text the message ends after "not packaged",
    // with no dangling colon.
    say(stderr,
        QStringLiteral("orvelle: not packaged%1\n")
            .arg(outcome.error.isEmpty() ? QString() : QStringLiteral(": ") + outcome.error.trimmed()));
    return 1;
}
