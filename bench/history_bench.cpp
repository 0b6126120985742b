// orvelle-history [COUNT] [FIRST_SEED]: runs COUNT seeded package histories (default 100, from seed 1) in a
// temporary directory and prints every failing seed with its steps; exit status 1 when any failed.

#include "support/package_history.h"
#include "support/resource_sandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

// Exit status 2 means that no history ran. A COUNT that is not a number converts to 0 and so gets
// the usage message, while a FIRST_SEED that is not a number converts to 0 and is used as the
// seed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100;
    const quint32 first = argc > 2 ? QString::fromLocal8Bit(argv[2]).toUInt() : 1;
    if (count <= 0) {
        std::fprintf(stderr, "usage: orvelle-history [COUNT] [FIRST_SEED]\n");
        return 2;
    }
    ResourceSandbox sandbox;
    if (!sandbox.ok()) {
        std::fprintf(stderr, "the delivered files could not be copied\n");
        return 2;
    }
    set_instruments(history_instruments());
    int failed = 0;
    int runs = 0;
    QElapsedTimer timer;
    timer.start();
    // With COUNT 3 and FIRST_SEED 5 the seeds are 5, 6 and 7, so a reported seed can be run alone
    // as COUNT 1 with that seed.
    for (quint32 seed = first; seed < first + static_cast<quint32>(count); ++seed) {
        // Made anew for each seed and removed at the end of the pass, so no history meets
        // another's files and a failure leaves only its printed report.
        QTemporaryDir work;
        HistoryOptions options;
        options.seed = seed;
        options.work_dir = work.path();
        options.pack_child = QStringLiteral(ORVELLE_PACK_CHILD);
        const HistoryOutcome outcome = run_history(options);
        runs += outcome.runs;
        if (!outcome.ok) {
            ++failed;
            std::printf("%s\n\n", outcome.report.toUtf8().constData());
        }
    }
    std::printf("histories %d, failed %d, packaging runs %d, %.1f s\n", count, failed, runs,
                timer.elapsed() / 1000.0);
    return failed == 0 ? 0 : 1;
}
