#include "orvelle/command_line.h"

#include "orvelle/command_package.h"

#include "records/resources.h"
#include "verify/package_verifier.h"
#include "verify/verify_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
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
    "  orvelle verify PACKAGE_DIR [--jobs N] [--report FILE]\n"
    "                           verify a package: its top bag and every bag nested in its payload\n"
    "  orvelle --help           show this text\n"
    "  orvelle --version        show the program's version\n"
    "\n"
    "verify checks each bag's bagit.txt, bag-info.txt, manifests, checksums, Payload-Oxum and metadata\n"
    "document, and never writes to the package.\n"
    "  --jobs N        files hashed at once (default: one per core)\n"
    "  --report FILE   also write a report: JSON when FILE ends in .json, plain text otherwise\n"
    "\n"
    "Each command prints its own usage with --help (orvelle package --help).\n"
    "\n"
    "Exit status of verify: 0 the package is valid, 1 problems were found, 2 usage error or unreadable "
    "package.\n";

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int usage_error(const QString& message) {
    print(stderr, QStringLiteral("orvelle: %1\n\n").arg(message));
    std::fputs(usage_text, stderr);
    return 2;
}

int verify(const QStringList& args) {
    QString package;
    QString report_file;
    PackageVerifier::Settings settings;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        QString value;
        const auto option = [&](const QString& name) {
            if (arg == name) {
                if (i + 1 >= args.size())
                    return false;
                value = args[++i];
                return true;
            }
            if (arg.startsWith(name + QLatin1Char('='))) {
                value = arg.mid(name.size() + 1);
                return true;
            }
            return false;
        };
        if (option(QStringLiteral("--jobs"))) {
            bool ok = false;
            settings.jobs = value.toInt(&ok);
            if (!ok || settings.jobs < 1)
                return usage_error(
                    QStringLiteral("--jobs takes a number of at least 1, not \"%1\"").arg(value));
        } else if (option(QStringLiteral("--report"))) {
            if (value.isEmpty())
                return usage_error(QStringLiteral("--report takes a file name"));
            report_file = value;
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            return usage_error(QStringLiteral("unknown option or missing value: %1").arg(arg));
        } else if (package.isEmpty()) {
            package = arg;
        } else {
            return usage_error(QStringLiteral("only one package directory can be verified at a time"));
        }
    }
    if (package.isEmpty())
        return usage_error(QStringLiteral("verify needs a package directory"));
    if (!report_file.isEmpty() && inside_package(package, report_file))
        return usage_error(QStringLiteral("the report cannot be written into the package it verifies"));

    // On a terminal the progress is one line that is redrawn; elsewhere (a log, a pipe) it comes as plain
    // lines, less often.
    const bool terminal = isatty(fileno(stderr)) != 0;
    settings.progress_interval_ms = terminal ? 200 : 5000;
    PackageVerifier verifier(package, settings);
    bool progress_shown = false;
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
    QObject::connect(&verifier, &PackageVerifier::problem_found, [&](const VerifyProblem& problem) {
        clear_progress();
        print(stdout, problem.text() + QLatin1Char('\n'));
        if (terminal && !last_progress.isEmpty()) {
            print(stderr, last_progress);
            progress_shown = true;
        }
    });
    const VerifyReport report = verifier.run();
    clear_progress();
    if (!report.error.isEmpty()) {
        print(stderr, QStringLiteral("orvelle: %1\n").arg(summary_text(report)));
        return report.exit_status();
    }
    print(stdout, summary_text(report) + QLatin1Char('\n'));
    if (!report_file.isEmpty()) {
        QString error;
        if (!write_report(report, report_file, &error)) {
            print(stderr, QStringLiteral("orvelle: the report could not be written to \"%1\": %2\n")
                              .arg(report_file, error));
            return 2;
        }
    }
    return report.exit_status();
}

} // namespace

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
    using Command = int (*)(const QStringList&);
    const std::pair<const char*, Command> commands[] = {
        {"verify", verify}, {"package", package_command}, {"check", check_command}, {"list", list_command}};
    for (const auto& [name, run] : commands) {
        if (command != name)
            continue;
        QCoreApplication app(argc, argv);
        return run(QCoreApplication::arguments().mid(2));
    }
    return -1;
}
