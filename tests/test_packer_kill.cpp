// A packaging run killed part-way (SIGKILL of a process running the worker) and then run again ends with a
// complete, valid package; so does a run over a package whose data changed after its manifest was written.

#include "records/resources.h"
#include "support/bag_checker.h"
#include "support/packing_fixture.h"
#include "support/resource_sandbox.h"

#include <QTest>

namespace {

const QString wcs = QStringLiteral("Water Column Sonar");

struct KillCase {
    explicit KillCase(const QString& name) : work(name) {
        for (int i = 0; i < 30; ++i) {
            QByteArray content(64 * 1024 + i, '\0');
            for (int k = 0; k < content.size(); ++k)
                content[k] = static_cast<char>((k * 7 + i) % 256);
            write_file(src(QStringLiteral("raw/d%1/f%2.raw").arg(i % 3).arg(i)), content);
        }
        write_file(src(QStringLiteral("proc/big.bin")), QByteArray(1024 * 1024, 'p'));
        write_file(src(QStringLiteral("proc/sub/small.csv")), "1,2,3");
        write_file(src(QStringLiteral("docs/cruise_plan.txt")), "plan");
        datasets =
            ordered_json::array({dataset_record(wcs, QStringLiteral("Sonar A"), src(QStringLiteral("raw")),
                                                QStringLiteral("Raw")),
                                 dataset_record(wcs, QStringLiteral("Sonar A"), src(QStringLiteral("proc")),
                                                QStringLiteral("Processed")),
                                 dataset_record(wcs, QStringLiteral("Sonar B"),
                                                src(QStringLiteral("proc/sub")), QStringLiteral("Raw"))});
        metadata = cruise_document(QStringLiteral("KL01_A"));
        metadata["instruments"] = datasets;
    }
    QString src(const QString& relative) const { return work.file(QStringLiteral("src/") + relative); }
    QString top() const { return work.file(QStringLiteral("out/KL01_A")); }
    PackRun run_here() {
        PackOptions options;
        options.docs_path = src(QStringLiteral("docs"));
        return pack(work.file(QStringLiteral("out")), metadata, plan_for(datasets), options);
    }
    // Starts the child and kills it once it has announced `copies` files; false when it ended first.
    bool run_child_and_kill(int copies, const QString& resource_root) {
        ordered_json job = ordered_json::object();
        job["resource_root"] = to_std(resource_root);
        job["destination"] = to_std(work.file(QStringLiteral("out")));
        job["docs"] = to_std(src(QStringLiteral("docs")));
        job["metadata"] = metadata;
        job["plan"] = plan_to_json(plan_for(datasets));
        job["chunk_size"] = 16 * 1024;
        job["delay_ms"] = 3;
        write_file(work.file(QStringLiteral("job.json")), QByteArray::fromStdString(dump_json(job)));

        return kill_child_after(QStringLiteral(ORVELLE_PACK_CHILD), work.file(QStringLiteral("job.json")),
                                copies) == ChildEnd::killed;
    }

    TestWorkspace work;
    ordered_json datasets;
    ordered_json metadata;
};

// Every copied file equals its source.
QStringList content_mismatches(const KillCase& kc) {
    QStringList problems;
    const QString bag_a = kc.top() + QStringLiteral("/data/KL01_A_WCS_SA/data/");
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("f%1.raw").arg(i);
        if (plain_md5(bag_a + QStringLiteral("SA/") + name) !=
            plain_md5(kc.src(QStringLiteral("raw/d%1/").arg(i % 3) + name)))
            problems << name;
    }
    if (plain_md5(bag_a + QStringLiteral("SA_processed/big.bin")) !=
        plain_md5(kc.src(QStringLiteral("proc/big.bin"))))
        problems << QStringLiteral("big.bin");
    return problems;
}

} // namespace

class TestPackerKill : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void killed_run_resumed_data();
    void killed_run_resumed();
    void data_changed_after_manifest();

private:
    ResourceSandbox sandbox_;
};

void TestPackerKill::initTestCase() {
    QVERIFY(sandbox_.ok());
    set_instruments(
        {{QStringLiteral("Sonar A"), wcs, QStringLiteral("SA"), QStringLiteral("WCS"), QStringLiteral("Y"),
          QVariant(), QStringLiteral("a0000000-0000-4000-8000-000000000001")},
         {QStringLiteral("Sonar B"), wcs, QStringLiteral("SB"), QStringLiteral("WCS"), QStringLiteral("N"),
          QVariant(), QVariant()}});
}

void TestPackerKill::killed_run_resumed_data() {
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("changed_sources");
    QTest::newRow("early, new package") << 2 << false;
    QTest::newRow("late, new package") << 25 << false;
    QTest::newRow("over a finished package whose sources changed") << 10 << true;
}

void TestPackerKill::killed_run_resumed() {
    QFETCH(int, copies);
    QFETCH(bool, changed_sources);
    KillCase kc(QStringLiteral("packer_kill"));
    if (changed_sources) {
        QVERIFY(kc.run_here().finished);
        for (int i = 0; i < 30; i += 2)
            write_file(kc.src(QStringLiteral("raw/d%1/f%2.raw").arg(i % 3).arg(i)),
                       QByteArray(70000 + i, 'c'));
    }
    QVERIFY(kc.run_child_and_kill(copies, sandbox_.root()));
    QVERIFY(!check_bag(kc.top()).isEmpty()); // the package is not finished

    const PackRun resumed = kc.run_here();
    QVERIFY2(resumed.errors.isEmpty(), qPrintable(resumed.errors.join(QLatin1Char('\n'))));
    QVERIFY(resumed.finished);
    QCOMPARE(check_bag(kc.top()), QStringList());
    QCOMPARE(content_mismatches(kc), QStringList());
}

void TestPackerKill::data_changed_after_manifest() {
    // A copy whose content changed after the bag's manifest was written (damaged media, or a run killed
    // between the copy and the manifest update) looks complete by size and time; its line must not be
    // trusted, and the damaged copy must not be certified either: it is copied again from its source.
    KillCase kc(QStringLiteral("packer_changed_after_manifest"));
    QVERIFY(kc.run_here().finished);
    const QString copy = kc.top() + QStringLiteral("/data/KL01_A_WCS_SA/data/SA/f4.raw");
    const FileStat before = stat_path(copy);
    QByteArray other = read_file(copy);
    other[0] = static_cast<char>(other[0] ^ 0x55);
    QTest::qSleep(20); // the change comes measurably after the manifest
    write_file(copy, other);
    QVERIFY(set_file_times(copy, before.atime_ns, before.mtime_ns));

    const PackRun resumed = kc.run_here();
    QVERIFY(resumed.finished);
    QCOMPARE(resumed.updates.filter(QStringLiteral("COPYING: ")),
             QStringList({QStringLiteral("COPYING: ") + kc.src(QStringLiteral("raw/d1/f4.raw"))}));
    QCOMPARE(check_bag(kc.top()), QStringList());
    QCOMPARE(content_mismatches(kc), QStringList());
}

QTEST_GUILESS_MAIN(TestPackerKill)
#include "test_packer_kill.moc"
