/*
 * Turns the process arguments into one command and its exit status. The entry point at the bottom
 * answers help and version itself, hands the raw argument bytes to the verification code here, and
 * passes the other commands their decoded arguments; -1 tells the caller that none of these
 * applied. Verification parses its options first, then settles where a report can go, then
 * connects its output handlers and runs the verifier. Findings, problems and the summary go to
 * stdout, while progress and errors go to stderr, so redirected results stay free of progress
 * lines.
 */
#include "orvelle/command_line.h"

#include "orvelle/command_package.h"

#include "records/resources.h"
#include "verify/package_verifier.h"
#include "verify/verify_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <io.h>
// The Windows C runtime has these two calls under underscored names; the macros let the terminal
// test below be written once for both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

const char* const usage_text =
    "Usage:\n"
    "  orvelle                  start the window\n"
    "  orvelle package PACKAGE_ID [--dest DIR] [--yes] [--on-copy-error retry|skip|abort]\n"
    "                           package a saved record without a display\n"
    "  orvelle check PACKAGE_ID [--dest DIR]\n"
    "                           run the checks before packaging on a saved record\n"
    "  orvelle list             list the saved records\n"
    "  orvelle verify PACKAGE_DIR [--jobs N] [--report FILE] [--profile plain|orvelle]\n"
    "                           verify a package: its top bag and every bag nested in its payload\n"
    "  orvelle --help           show this text\n"
    "  orvelle --version        show the program's version\n"
    "\n"
    "verify reads each bag as the BagIt version it declares (0.93 to 1.0) and checks its bagit.txt,\n"
    "bag-info.txt, every manifest and tag manifest, checksums, fetch.txt, Payload-Oxum and, in an Orvelle\n"
    "package, the metadata documents; it never writes to the package.\n"
    "  --jobs N        files hashed at once (default: one per core)\n"
    "  --report FILE   also write a report: JSON when FILE ends in .json, plain text otherwise\n"
    "  --profile P     orvelle: hold the top bag to Orvelle's rules; plain: check every bag as a plain\n"
    "                  bag (default: Orvelle's rules when the package has its metadata document)\n"
    "\n"
    "Names that are not valid UTF-8 are printed with \\xNN for each such byte, control characters as\n"
    "\\n, \\r, \\t, \\0 or \\xNN, and a backslash as \\\\.\n"
    "\n"
    "Each command prints its own usage with --help (orvelle package --help).\n"
    "\n"
    "Exit status of verify: 0 the package is valid, 1 problems were found, 2 usage error or unreadable "
    "package.\n";

// Converts to the local 8-bit encoding and flushes at once, so that stdout and stderr text sharing
// a terminal appears in the order it was printed and a progress line without a newline still
// shows.
void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Returns the status as well as printing, so a parsing branch can end the command with a single
// return. The usage text goes to stderr here, but to stdout when it was asked for.
int usage_error(const QString& message) {
    print(stderr, QStringLiteral("orvelle: %1\n\n").arg(message));
    std::fputs(usage_text, stderr);
    return 2;
}

// The arguments as the system passed them: a package path keeps its bytes, whatever they are.
int verify(const QList<QByteArray>& args) {
    QByteArray package;
    QString report_file;
    PackageVerifier::Settings settings;
    for (int i = 0; i < args.size(); ++i) {
        const QByteArray& arg = args[i];
        QByteArray value;
        // Accepts both "--jobs 4" and "--jobs=4". The first form advances the loop index past the
        // value, so the value is not parsed again as an argument; this also means that in "--jobs
        // --help" the second word is taken as the value and refused as a number.
        const auto option = [&](const QByteArray& name) {
            if (arg == name) {
                // A name with nothing after it does not match, so it falls through to the "unknown
                // option or missing value" branch.
                if (i + 1 >= args.size())
                    return false;
                value = args[++i];
                return true;
            }
            if (arg.startsWith(name + '=')) {
                value = arg.mid(name.size() + 1);
                return true;
            }
            return false;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (option("--jobs")) {
            bool ok = false;
            settings.jobs = value.toInt(&ok);
            if (!ok || settings.jobs < 1)
                return usage_error(QStringLiteral("--jobs takes a number of at least 1, not \"%1\"")
                                       .arg(QString::fromLocal8Bit(value)));
        } else if (option("--report")) {
            // Reached by "--report=" or an empty argument. Without this test an empty name would
            // later look the same as no report having been asked for.
            if (value.isEmpty())
                return usage_error(QStringLiteral("--report takes a file name"));
            report_file = QFile::decodeName(value);
        } else if (option("--profile")) {
            if (value == "plain")
                settings.profile = PackageVerifier::Profile::plain;
            else if (value == "orvelle")
                settings.profile = PackageVerifier::Profile::orvelle;
            else
                return usage_error(QStringLiteral("--profile takes plain or orvelle, not \"%1\"")
                                       .arg(QString::fromLocal8Bit(value)));
        } else if (arg.startsWith('-') && arg != "-") {
            // A lone "-" is let through as a package name; other arguments that start with a dash
            // and match no option end here.
            return usage_error(
                QStringLiteral("unknown option or missing value: %1").arg(QString::fromLocal8Bit(arg)));
        } else if (package.isEmpty()) {
            package = arg;
        } else {
            return usage_error(QStringLiteral("only one package directory can be verified at a time"));
        }
    }
    if (package.isEmpty())
        return usage_error(QStringLiteral("verify needs a package directory"));
    // The report's place is checked before any hashing: a long run must not end in a failed write.
    std::unique_ptr<ProblemSpool> spool;
    if (!report_file.isEmpty()) {
        if (inside_package(QFile::decodeName(package), report_file))
            return usage_error(QStringLiteral("the report cannot be written into the package it verifies"));
        QString error;
        if (!report_destination_ok(report_file, &error)) {
            print(stderr, QStringLiteral("orvelle: the report cannot be written to \"%1\": %2\n")
                              .arg(report_file, error));
            return 2;
        }
        // Holds the problems for the report while the run goes on, since the verifier is told
        // below to keep none. It stays null without --report, and the problem handler tests for
        // that.
        spool = std::make_unique<ProblemSpool>();
        if (!spool->ok()) {
            print(stderr,
                  QStringLiteral("orvelle: no temporary file for the report's problems can be made\n"));
            return 2;
        }
    }

    // On a terminal the progress is one line that is redrawn; elsewhere (a log, a pipe) it comes as plain
    // lines, less often.
    const bool terminal = isatty(fileno(stderr)) != 0;
    // In milliseconds: five redraws a second on a terminal, one line every five seconds in a log.
    settings.progress_interval_ms = terminal ? 200 : 5000;
    // Only what a summary needs is kept; every problem is printed (and spooled) as it is found.
    settings.kept_problems = 0;
    PackageVerifier verifier(package, settings);
    bool progress_shown = false;
    // Goes back to the first column and erases to the end of the line. It does nothing unless a
    // progress line is showing, so logs receive no escape codes.
    const auto clear_progress = [&] {
        if (terminal && progress_shown)
            print(stderr, QStringLiteral("\r\033[K"));
        progress_shown = false;
    };
    QString last_progress;
    QObject::connect(&verifier, &PackageVerifier::progress, [&](const VerifyProgress& progress) {
        last_progress = QStringLiteral("Verifying: ") + progress_text(progress);
        if (terminal) {
            print(stderr, QStringLiteral("\r\033[K") + last_progress);
            progress_shown = true;
        } else {
            print(stderr, last_progress + QLatin1Char('\n'));
        }
    });
    // Takes the progress line away, prints the result on stdout, then draws the last progress
    // again. Without the first step a result would be appended to the progress text; without the
    // last, progress would vanish until the next update.
    const auto print_line = [&](const QString& line) {
        clear_progress();
        print(stdout, line + QLatin1Char('\n'));
        if (terminal && !last_progress.isEmpty()) {
            print(stderr, last_progress);
            progress_shown = true;
        }
    };
    QObject::connect(&verifier, &PackageVerifier::finding,
                     [&](const QString& text) { print_line(text + QLatin1Char('.')); });
    QObject::connect(&verifier, &PackageVerifier::problem_found, [&](const VerifyProblem& problem) {
        if (spool)
            spool->add(problem);
        print_line(problem.text());
    });
    // The handlers must be connected before this call, because they print and spool what is found
    // during the run.
    const VerifyReport report = verifier.run();
    clear_progress();
    if (!report.error.isEmpty()) {
        // An error that is also among the findings is not repeated here. Either way the command
        // ends without writing a report file.
        if (!report.findings.contains(report.error))
            print(stderr, QStringLiteral("orvelle: %1\n").arg(summary_text(report)));
        return report.exit_status();
    }
    print(stdout, summary_text(report) + QLatin1Char('\n'));
    if (!report_file.isEmpty()) {
        QString error;
        // A failed write gives status 2 even for a valid package; the summary has already been
        // printed by then.
        if (!write_report(report, report_file, &error, spool.get())) {
            print(stderr, QStringLiteral("orvelle: the report could not be written to \"%1\": %2\n")
                              .arg(report_file, error));
            return 2;
        }
    }
    return report.exit_status();
}

} // namespace

// Returns the exit status of the command it ran, or -1 when there is no argument or the first one
// is no known command. The application object is created only inside a matching branch, so after
// -1 none exists and the caller is free to create its own, as Qt allows one at a time.
int run_command_line(int argc, char* argv[]) {
    if (argc < 2)
        return -1;
    const QByteArray command(argv[1]);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("orvelle %s\n", orvelle_version);
        return 0;
    }
    if (command == "verify") {
        QCoreApplication app(argc, argv);
        // The arguments as the system gave them: a package path need not be valid text.
        QList<QByteArray> args;
        for (int i = 2; i < argc; ++i)
            args << QByteArray(argv[i]);
        return verify(args);
    }
    using Command = int (*)(const QStringList&);
    const std::pair<const char*, Command> commands[] = {
        {"package", package_command}, {"check", check_command}, {"list", list_command}};
    for (const auto& [name, run] : commands) {
        if (command != name)
            continue;
        QCoreApplication app(argc, argv);
        // Drops the program name and the command word. These commands get decoded text, unlike
        // verify, which needs the bytes.
        return run(QCoreApplication::arguments().mid(2));
    }
    return -1;
}
