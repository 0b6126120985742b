// Seeded histories of stops, kills, copy failures, edits of the sources and of the dataset rows, and damage
// to the package: after every run, a success means valid bags equal to their sources, anything else names
// its cause, and a clean run restores the promise. A failure prints the seed and its steps; the program
// orvelle-history runs as many seeds as asked.

#include "support/package_history.h"
#include "support/resource_sandbox.h"

#include <QTest>

class TestPackageHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void history_data();
    void history();

private:
    ResourceSandbox sandbox_;
};

void TestPackageHistory::initTestCase() {
    QVERIFY(sandbox_.ok());
    set_instruments(history_instruments());
}

void TestPackageHistory::history_data() {
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 16; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestPackageHistory::history() {
    QFETCH(quint32, seed);
    TestWorkspace work(QStringLiteral("package_history"));
    HistoryOptions options;
    options.seed = seed;
    options.steps = 12;
    options.work_dir = work.path();
    options.pack_child = QStringLiteral(ORVELLE_PACK_CHILD);
    const HistoryOutcome outcome = run_history(options);
    QVERIFY2(outcome.ok, qPrintable(outcome.report));
}

QTEST_GUILESS_MAIN(TestPackageHistory)
#include "test_package_history.moc"
