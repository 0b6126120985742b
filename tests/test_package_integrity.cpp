// A run that ends as a success leaves every bag valid and every payload file equal to its source; one that
// cannot names the cause. Each case here is a history that once broke that: damage inside a finished
// package, false manifest lines, awkward source trees, shifted dataset rows, half-made bags.

#include "records/resources.h"
#include "support/bag_checker.h"
#include "support/package_history.h"
#include "support/resource_sandbox.h"
#include "verify/package_verifier.h"

#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/mount.h>
#endif

namespace {

const QString wcs = QStringLiteral("Water Column Sonar");

// Sonar A raw (flattened) and processed in one bag, Sonar B raw (extensions raw,dat) in another.
struct Cruise {
    explicit Cruise(const QString& name) : work(name) {
        write_file(src(QStringLiteral("a_raw/d0/f1.raw")), QByteArray(5000, 'a'));
        write_file(src(QStringLiteral("a_raw/d1/f2.raw")), "second raw file");
        write_file(src(QStringLiteral("a_proc/p1.bin")), QByteArray(3 * 4096 + 7, 'p'));
        write_file(src(QStringLiteral("a_proc/sub/p2.csv")), "1,2,3");
        write_file(src(QStringLiteral("b_raw/b1.raw")), "sonar b");
        write_file(src(QStringLiteral("docs/plan.txt")), "cruise plan");
        rows = {{QStringLiteral("Sonar A"), QStringLiteral("a_raw"), QStringLiteral("Raw")},
                {QStringLiteral("Sonar A"), QStringLiteral("a_proc"), QStringLiteral("Processed")},
                {QStringLiteral("Sonar B"), QStringLiteral("b_raw"), QStringLiteral("Raw")}};
    }
    QString src(const QString& relative = QString()) const {
        return work.file(QStringLiteral("src/") + relative);
    }
    QString top(const QString& relative = QString()) const {
        return work.file(QStringLiteral("out/HI01_L1") + (relative.isEmpty() ? QString() : "/" + relative));
    }
    QString bag_a(const QString& relative = QString()) const {
        return top(QStringLiteral("data/HI01_L1_WCS_SA") + (relative.isEmpty() ? QString() : "/" + relative));
    }
    ordered_json datasets() const {
        ordered_json list = ordered_json::array();
        for (const auto& row : rows)
            list.push_back(dataset_record(wcs, row[0], src(row[1]), row[2]));
        return list;
    }
    PackRun run(PackOptions options = PackOptions()) {
        options.docs_path = src(QStringLiteral("docs"));
        options.settings.tries = 2;
        options.settings.retry_interval_ms = 1;
        options.settings.chunk_size = 4096;
        ordered_json doc = cruise_document(QStringLiteral("HI01_L1"));
        doc["instruments"] = datasets();
        last = pack(work.file(QStringLiteral("out")), doc, plan_for(datasets()), options);
        return last;
    }
    // Valid bags, and every payload file equal to its source.
    QStringList promise() const {
        return check_bag(top()) + compare_with_sources(top(), last.plan, src(QStringLiteral("docs")),
                                                       relative_path(QStringLiteral("database"),
                                                                     QStringLiteral("localData.sqlite")));
    }

    TestWorkspace work;
    QList<QStringList> rows;
    PackRun last;
};

// Changes one byte of a file and puts its times back, measurably after the manifests were written.
void damage(const QString& path) {
    QTest::qSleep(15);
    const FileStat before = stat_path(path);
    QByteArray content = read_file(path);
    content[content.size() / 2] = static_cast<char>(content[content.size() / 2] ^ 0x20);
    write_file(path, content);
    set_file_times(path, before.atime_ns, before.mtime_ns);
}

// Cuts a file in the middle of its last line, within the checksum, as a write that met a full disk did.
void cut_mid_line(const QString& path) {
    const QByteArray content = read_file(path);
    const int last = content.lastIndexOf('\n', content.size() - 2) + 1;
    QTest::qSleep(15);
    write_file(path, content.left(last + 16));
}

// The promise, and the same verdict from the check that "orvelle verify" runs.
QStringList created(const Cruise& cruise, const PackRun& run) {
    QStringList problems = run.errors + run.problems;
    if (!run.finished)
        problems << QStringLiteral("not finished: %1").arg(run.finish_error);
    problems += cruise.promise();
    const VerifyReport report = PackageVerifier(cruise.top()).run();
    if (!report.valid())
        problems << QStringLiteral("orvelle verify: %1").arg(summary_text(report));
    return problems;
}

// Adds a byte to a source file, so that a resume writes every bag file of its bag again.
void grow(const QString& path) {
    QTest::qSleep(3);
    write_file(path, read_file(path) + 'x');
}

} // namespace

class TestPackageIntegrity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void damaged_package_copied_again_data();
    void damaged_package_copied_again();
    void false_manifest_lines_dropped();
    void skipped_copy_on_resume();
    void awkward_source_tree();
    void unlistable_directory_data();
    void unlistable_directory();
    void unpackable_names();
    void removed_source_named();
    void shifted_rows_refused();
    void half_made_instrument_bag();
    void refusals_before_copying_data();
    void refusals_before_copying();
    void full_disk_at_each_bag_file();
    void full_small_file_system();

private:
    ResourceSandbox sandbox_;
};

void TestPackageIntegrity::initTestCase() {
    QVERIFY(sandbox_.ok());
    set_instruments(history_instruments());
}

void TestPackageIntegrity::damaged_package_copied_again_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("recopied"); // source path below src/ that is copied again, or "" for several
    QTest::addColumn<int>("copies");       // files copied again, or -1 for any number
    QTest::newRow("payload byte, times put back") << "payload"
                                                  << "a_raw/d0/f1.raw" << 1;
    // A copy whose status changed but whose bytes are right is compared with its source, not written again.
    QTest::newRow("status changed, same bytes") << "status"
                                                << "" << 0;
    QTest::newRow("document byte") << "document"
                                   << "" << -1;
    QTest::newRow("manifest deleted") << "manifest"
                                      << "" << 0;
    QTest::newRow("manifest line edited") << "line"
                                          << "" << 0;
    // Left by a run that met a full disk before bag files were replaced whole: no line can vouch for a copy.
    QTest::newRow("manifest cut mid-line") << "cut"
                                           << "" << 0;
    QTest::newRow("top manifest cut mid-line") << "top cut"
                                               << "" << -1;
}

void TestPackageIntegrity::damaged_package_copied_again() {
    QFETCH(QString, what);
    QFETCH(QString, recopied);
    QFETCH(int, copies);
    Cruise cruise(QStringLiteral("integrity_damage"));
    QVERIFY(cruise.run().finished);
    if (what == QLatin1String("payload")) {
        damage(cruise.bag_a(QStringLiteral("data/SA/f1.raw")));
    } else if (what == QLatin1String("status")) {
        QTest::qSleep(15);
        touch_status(cruise.bag_a(QStringLiteral("data/SA/f1.raw")));
    } else if (what == QLatin1String("document")) {
        damage(cruise.top(QStringLiteral("data/docs/plan.txt")));
    } else if (what == QLatin1String("manifest")) {
        QFile::remove(cruise.bag_a(QStringLiteral("manifest-md5.txt")));
    } else if (what == QLatin1String("cut")) {
        cut_mid_line(cruise.bag_a(QStringLiteral("manifest-md5.txt")));
    } else if (what == QLatin1String("top cut")) {
        cut_mid_line(cruise.top(QStringLiteral("manifest-md5.txt")));
    } else {
        // A wrong checksum written into an otherwise well-formed manifest.
        QByteArray manifest = read_file(cruise.bag_a(QStringLiteral("manifest-md5.txt")));
        manifest[0] = manifest[0] == '0' ? '1' : '0';
        QTest::qSleep(15);
        write_file(cruise.bag_a(QStringLiteral("manifest-md5.txt")), manifest);
    }
    const PackRun resumed = cruise.run();
    QVERIFY2(resumed.finished && resumed.problems.isEmpty(), qPrintable(resumed.problems.join('\n')));
    QCOMPARE(cruise.promise(), QStringList());
    if (!recopied.isEmpty())
        QCOMPARE(resumed.updates.filter(QStringLiteral("COPYING: ")),
                 QStringList({QStringLiteral("COPYING: ") + cruise.src(recopied)}));
    if (copies >= 0)
        QCOMPARE(resumed.count(QStringLiteral("COPYING: ")), copies);
    // The run after it finds everything in place again.
    const PackRun again = cruise.run();
    QCOMPARE(again.count(QStringLiteral("COPYING: ")), 0);
    QCOMPARE(cruise.promise(), QStringList());
}

void TestPackageIntegrity::false_manifest_lines_dropped() {
    Cruise cruise(QStringLiteral("integrity_false_lines"));
    QVERIFY(cruise.run().finished);
    const QString outside = write_file(cruise.work.file(QStringLiteral("outside.txt")), "not in the bag");
    const QString checksum = plain_md5(outside);
    QVERIFY(QDir().mkpath(cruise.bag_a(QStringLiteral("data/emptydir"))));
    // Well-formed lines that name no regular file inside the bag, certified by a matching tag manifest.
    QByteArray manifest = read_file(cruise.bag_a(QStringLiteral("manifest-md5.txt")));
    for (const QString& path : {QStringLiteral("data/../../../../outside.txt"), outside,
                                QStringLiteral("data/emptydir"), QStringLiteral("data/missing.raw")})
        manifest += checksum.toLatin1() + "  " + path.toUtf8() + "\n";
    write_file(cruise.bag_a(QStringLiteral("manifest-md5.txt")), manifest);
    {
        BagIt bag(cruise.bag_a());
        bag.write_tagmanifest();
    }
    const PackRun resumed = cruise.run();
    QVERIFY(resumed.finished);
    QCOMPARE(check_bag(cruise.top()), QStringList());
    QCOMPARE(read_file(outside), QByteArray("not in the bag"));
    QVERIFY(!read_file(cruise.bag_a(QStringLiteral("manifest-md5.txt"))).contains("outside"));
}

void TestPackageIntegrity::skipped_copy_on_resume() {
    // A changed file of the group's second dataset whose new copy keeps failing is skipped: its copy goes,
    // and no manifest (neither the instrument bag's nor the top bag's) lists it.
    Cruise cruise(QStringLiteral("integrity_skip"));
    QVERIFY(cruise.run().finished);
    const QString changed = cruise.src(QStringLiteral("a_proc/p1.bin"));
    write_file(changed, QByteArray(3 * 4096 + 7, 'q'));
    PackOptions options;
    options.settings.copy_fault = [changed](const QString& source, qint64 offset) {
        return source == changed && offset > 0 ? QStringLiteral("Simulated read error") : QString();
    };
    options.handlers.copy_error = [](PackControl& control, const QString&, const QString&) {
        control.skip_file();
    };
    const PackRun resumed = cruise.run(options);
    QVERIFY(resumed.finished);
    QCOMPARE(resumed.copy_errors.size(), 1);
    QVERIFY(resumed.updates.contains(
        QStringLiteral("%1 was skipped due to copying error \"Simulated read error\"").arg(changed)));
    QVERIFY(!QFile::exists(cruise.bag_a(QStringLiteral("data/SA_processed/p1.bin"))));
    QCOMPARE(check_bag(cruise.top()), QStringList());
    // Once the source can be read, a clean run restores the whole package.
    QVERIFY(cruise.run().finished);
    QCOMPARE(cruise.promise(), QStringList());
}

void TestPackageIntegrity::awkward_source_tree() {
    Cruise cruise(QStringLiteral("integrity_awkward"));
    // A link to a directory elsewhere is followed; a link back up is a loop; a FIFO and a dangling link are
    // named; none of them ends the run.
    write_file(cruise.src(QStringLiteral("elsewhere/linked.csv")), "linked data");
    QVERIFY(
        QFile::link(cruise.src(QStringLiteral("elsewhere")), cruise.src(QStringLiteral("a_proc/linked"))));
    QVERIFY(QFile::link(cruise.src(QStringLiteral("a_proc")), cruise.src(QStringLiteral("a_proc/sub/loop"))));
    QVERIFY(QFile::link(cruise.src(QStringLiteral("nowhere.bin")),
                        cruise.src(QStringLiteral("a_proc/dangling.bin"))));
    QCOMPARE(::mkfifo(QFile::encodeName(cruise.src(QStringLiteral("a_proc/pipe"))).constData(), 0600), 0);
    const PackRun run = cruise.run();
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join('\n')));
    QVERIFY(run.finished);
    QCOMPARE(read_file(cruise.bag_a(QStringLiteral("data/SA_processed/linked/linked.csv"))),
             QByteArray("linked data"));
    QCOMPARE(run.problems.size(), 3);
    for (const QString& name : {QStringLiteral("a_proc/sub/loop"), QStringLiteral("a_proc/dangling.bin"),
                                QStringLiteral("a_proc/pipe")})
        QVERIFY2(!run.problems.filter(cruise.src(name) + QStringLiteral(": ")).isEmpty(),
                 qPrintable(run.problems.join('\n')));
    const QStringList log = log_lines(cruise.top(QStringLiteral("data/HI01_L1_packager.log")));
    QCOMPARE(
        log.filter(QStringLiteral("WARNING:Orvelle.Packing: ") + cruise.src(QStringLiteral("a_proc/pipe")))
            .size(),
        1);
    QCOMPARE(check_bag(cruise.top()), QStringList());
}

void TestPackageIntegrity::unlistable_directory_data() {
    QTest::addColumn<QString>("directory"); // below src/
    QTest::addColumn<int>("answer");        // 0 Continue (then it can be listed), 1 Skip File, 2 Abort
    QTest::newRow("sub-directory, continue") << "a_proc/sub" << 0;
    QTest::newRow("sub-directory, skipped") << "a_proc/sub" << 1;
    QTest::newRow("sub-directory, aborted") << "a_proc/sub" << 2;
    QTest::newRow("dataset directory, skipped") << "b_raw" << 1;
}

void TestPackageIntegrity::unlistable_directory() {
    QFETCH(QString, directory);
    QFETCH(int, answer);
    Cruise cruise(QStringLiteral("integrity_unlistable"));
    const QString failing = cruise.src(directory);
    auto broken = std::make_shared<std::atomic<bool>>(true);
    PackOptions options;
    options.settings.list_fault = [failing, broken](const QString& dir) {
        return dir == failing && broken->load()
                   ? QStringLiteral("[Errno 13] Permission denied: '%1'").arg(dir)
                   : QString();
    };
    options.handlers.copy_error = [answer, broken](PackControl& control, const QString&, const QString&) {
        if (answer == 0) {
            broken->store(false);
            control.go_on();
        } else if (answer == 1) {
            control.skip_file();
        } else {
            control.interrupt();
        }
    };
    const PackRun run = cruise.run(options);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join('\n'))); // never "No files found"
    QCOMPARE(run.copy_errors.size(), 1);
    QCOMPARE(run.copy_errors.first().first, failing);
    QCOMPARE(run.finished, answer != 2);
    if (answer == 0)
        QCOMPARE(cruise.promise(), QStringList());
    if (answer == 1) {
        QVERIFY(run.updates.contains(
            QStringLiteral("%1 was skipped due to copying error \"[Errno 13] Permission denied: '%1'\"")
                .arg(failing)));
        QCOMPARE(check_bag(cruise.top()), QStringList());
    }
}

void TestPackageIntegrity::unpackable_names() {
    Cruise cruise(QStringLiteral("integrity_names"));
    const QByteArray latin1 = QFile::encodeName(cruise.src(QStringLiteral("a_proc/"))) + "caf\xe9.bin";
    const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "x", 1), ssize_t(1));
    ::close(fd);
    write_file(cruise.src(QStringLiteral("a_proc/back\\slash.bin")), "b");
    write_file(cruise.src(QStringLiteral("a_proc/trailing blank \u00a0")), "kept exactly");
    const PackRun run = cruise.run();
    QVERIFY(run.finished);
    QCOMPARE(run.problems.size(), 2);
    QVERIFY(run.problems.filter(QStringLiteral("not valid UTF-8")).size() == 1);
    QVERIFY(run.problems.filter(QStringLiteral("backslash")).size() == 1);
    QCOMPARE(read_file(cruise.bag_a(QStringLiteral("data/SA_processed/trailing blank \u00a0"))),
             QByteArray("kept exactly"));
    QCOMPARE(check_bag(cruise.top()), QStringList());
    // A second run keeps every path exactly as listed: the bag stays valid.
    QVERIFY(cruise.run().finished);
    QCOMPARE(check_bag(cruise.top()), QStringList());
}

void TestPackageIntegrity::removed_source_named() {
    // A source file removed (or emptied) after it was packed: its copy stays, the run names it and does not
    // call itself a success; once the user removes the copy, the next run is one.
    Cruise cruise(QStringLiteral("integrity_removed"));
    QVERIFY(cruise.run().finished);
    QFile::remove(cruise.src(QStringLiteral("a_proc/sub/p2.csv")));
    write_file(cruise.src(QStringLiteral("a_raw/d1/f2.raw")), "");
    // A copy that no dataset claims any more, changed with its times put back, is listed as it now is.
    damage(cruise.bag_a(QStringLiteral("data/SA_processed/sub/p2.csv")));
    const PackRun run = cruise.run();
    QVERIFY(run.finished);
    const QStringList expected{
        QDir::toNativeSeparators(cruise.bag_a(QStringLiteral("data/SA/f2.raw"))),
        QDir::toNativeSeparators(cruise.bag_a(QStringLiteral("data/SA_processed/sub/p2.csv")))};
    QCOMPARE(run.unclaimed, expected);
    QCOMPARE(run.problems.size(), 2);
    QCOMPARE(check_bag(cruise.top()), QStringList());
    for (const QString& path : expected)
        QVERIFY(QFile::remove(path));
    const PackRun clean = cruise.run();
    QVERIFY(clean.problems.isEmpty());
    QCOMPARE(cruise.promise(), QStringList());
}

void TestPackageIntegrity::shifted_rows_refused() {
    // The two datasets of Sonar A change places: SA would now receive the processed files.
    Cruise cruise(QStringLiteral("integrity_shifted"));
    cruise.rows[1][2] = QStringLiteral("Raw"); // two raw datasets: SA and SA-1
    PackOptions options;
    options.handlers.multi_raw = [](PackControl& control, const QString&) { control.go_on(); };
    QVERIFY(cruise.run(options).finished);
    std::swap(cruise.rows[0], cruise.rows[1]);
    const QStringList before = list_files(cruise.top());
    const PackRun run = cruise.run(options);
    QCOMPARE(run.errors.size(), 1);
    const QString& error = run.errors.first();
    QVERIFY2(error.contains(QDir::toNativeSeparators(cruise.bag_a(QStringLiteral("data/SA")))) &&
                 error.contains(cruise.src(QStringLiteral("a_raw"))) &&
                 error.contains(cruise.src(QStringLiteral("a_proc"))),
             qPrintable(error));
    QVERIFY(run.count(QStringLiteral("COPYING: ")) == 0);
    QCOMPARE(list_files(cruise.top()).filter(QStringLiteral("/SA")), before.filter(QStringLiteral("/SA")));
}

void TestPackageIntegrity::half_made_instrument_bag() {
    // A kill while the instrument bag was being made left its directory with a data directory only.
    Cruise cruise(QStringLiteral("integrity_half_made"));
    QVERIFY(cruise.run().finished);
    for (const char* name : {"bagit.txt", "bag-info.txt", "manifest-md5.txt", "tagmanifest-md5.txt"})
        QFile::remove(cruise.bag_a(QLatin1String(name)));
    write_file(cruise.bag_a(QStringLiteral("bag-info.txt.tmp")), "half");
    const PackRun run = cruise.run();
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join('\n')));
    QVERIFY(run.finished);
    QCOMPARE(cruise.promise(), QStringList());
}

void TestPackageIntegrity::refusals_before_copying_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("error");
    // Every missing path is named at once.
    QTest::newRow("calibration paths missing") << "calibration"
                                               << "2 calibration paths do not exist: ";
    QTest::newRow("no metadata author") << "author"
                                        << "no metadata author";
}

void TestPackageIntegrity::refusals_before_copying() {
    QFETCH(QString, what);
    QFETCH(QString, error);
    Cruise cruise(QStringLiteral("integrity_refusals"));
    ordered_json doc = cruise_document(QStringLiteral("HI01_L1"));
    ordered_json datasets = cruise.datasets();
    if (what == QLatin1String("calibration"))
        datasets[0]["additional_data"] = ordered_json::array(
            {{{"calibration_report", to_std(cruise.src(QStringLiteral("missing/report.pdf")))}},
             {{"calibration_data", to_std(cruise.src(QStringLiteral("missing/cal")))}}});
    else
        doc.erase("metadata_author");
    doc["instruments"] = datasets;
    // With the real retry interval: a refusal that waited for retries would not end within the test's time.
    const PackRun run = pack(cruise.work.file(QStringLiteral("out")), doc, plan_for(datasets));
    QVERIFY(run.copy_errors.isEmpty());
    QCOMPARE(run.errors.size(), 1);
    QVERIFY2(run.errors.first().contains(error), qPrintable(run.errors.first()));
    if (what == QLatin1String("calibration"))
        for (const char* missing : {"missing/report.pdf", "missing/cal"})
            QVERIFY2(
                run.errors.first().contains(QDir::toNativeSeparators(cruise.src(QLatin1String(missing)))),
                qPrintable(run.errors.first()));
    QCOMPARE(run.count(QStringLiteral("COPYING: ")), 0);
    QVERIFY(!QFile::exists(cruise.bag_a()));
}

void TestPackageIntegrity::full_disk_at_each_bag_file() {
    // Each file that a resume writes whole (tag files, manifests, metadata documents, of every bag) in turn
    // meets a full disk after a few bytes: the file keeps its old content, nothing half-written stays, and
    // once there is room a run creates the package.
    Cruise cruise(QStringLiteral("integrity_full_disk"));
    QVERIFY(cruise.run().finished);
    auto count = std::make_shared<std::atomic<int>>(0);
    PackOptions counting;
    counting.settings.bag_write_fault = [count](const QString&) {
        ++*count;
        return qint64(-1);
    };
    grow(cruise.src(QStringLiteral("a_proc/p1.bin")));
    QVERIFY(cruise.run(counting).finished);
    const int writes = count->load();
    QVERIFY2(writes > 12, qPrintable(QString::number(writes)));
    for (int failing = 0; failing < writes; ++failing) {
        grow(cruise.src(QStringLiteral("a_proc/p1.bin")));
        grow(cruise.src(QStringLiteral("b_raw/b1.raw")));
        struct Hit {
            QString path;
            bool existed = false;
            QByteArray before;
        };
        auto hit = std::make_shared<Hit>();
        auto seen = std::make_shared<std::atomic<int>>(0);
        PackOptions options;
        options.settings.bag_write_fault = [failing, hit, seen](const QString& path) {
            if ((*seen)++ != failing)
                return qint64(-1);
            hit->path = path;
            hit->existed = QFile::exists(path);
            hit->before = read_file(path);
            return qint64(20); // the first line's checksum is cut short
        };
        const PackRun failed = cruise.run(options);
        const QString where =
            QStringLiteral("write %1 of %2: %3").arg(failing + 1).arg(writes).arg(hit->path);
        QVERIFY2(!hit->path.isEmpty() && !failed.finished, qPrintable(where));
        const QString error = (failed.errors + QStringList(failed.finish_error)).join(QLatin1Char(' '));
        QVERIFY2(error.contains(QLatin1String("No space left on device")), qPrintable(where + ": " + error));
        QVERIFY2(QFile::exists(hit->path) == hit->existed && read_file(hit->path) == hit->before,
                 qPrintable(where));
        const QStringList half = half_written_files(cruise.top());
        QVERIFY2(half.isEmpty(), qPrintable(where + ":\n" + half.join('\n')));

        const QStringList problems = created(cruise, cruise.run());
        QVERIFY2(problems.isEmpty(), qPrintable(where + ":\n" + problems.join('\n')));
    }
}

void TestPackageIntegrity::full_small_file_system() {
    // A real full disk: the package on a small tmpfs with only a few pages left for a resume, so that the
    // disk fills up somewhere among the copies, the logs and the bag files.
#ifndef __linux__
    QSKIP("a small tmpfs is made on Linux only; the full disk is tested through the write fault");
#else
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root; the full disk is tested through the write fault only");
    Cruise cruise(QStringLiteral("integrity_full_tmpfs"));
    const QString disk = cruise.work.file(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(disk));
    if (::mount("orvelle-test", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=4m") != 0)
        QSKIP(qPrintable(QStringLiteral("a small tmpfs cannot be mounted here (%1); the full disk is tested "
                                        "through the write fault only")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    const std::shared_ptr<void> unmount(
        nullptr, [&disk](void*) { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
    QVERIFY(cruise.run().finished);
    const QString filler = disk + QStringLiteral("/filler");
    const auto leave_free = [&filler, &disk](qint64 bytes) {
        QFile::remove(filler);
        struct statvfs info;
        if (::statvfs(QFile::encodeName(disk).constData(), &info) != 0)
            return false;
        const qint64 available = static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
        QFile file(filler);
        return available >= bytes && file.open(QIODevice::WriteOnly) &&
               file.write(QByteArray(available - bytes, 'f')) == available - bytes;
    };
    PackOptions full;
    full.settings.tries = 1;
    full.handlers.copy_error = [](PackControl& control, const QString&, const QString&) {
        control.interrupt(); // "Abort Packaging"
    };
    // Each resume copies a new file of three pages into each bag, with no page left beyond them and up to
    // as many as the whole resume needs: the disk fills up in the copies, the documents and the manifests.
    for (int pages = 0; pages <= 8; ++pages) {
        write_file(cruise.src(QStringLiteral("a_proc/new%1.bin").arg(pages)), QByteArray(3 * 4096, 'n'));
        write_file(cruise.src(QStringLiteral("b_raw/new%1.raw").arg(pages)), QByteArray(3 * 4096, 'n'));
        QVERIFY(leave_free(pages * 4096));
        const PackRun failed = cruise.run(full);
        const QString where = QStringLiteral("%1 pages free").arg(pages);
        const QStringList half = half_written_files(cruise.top());
        QVERIFY2(half.isEmpty(), qPrintable(where + ":\n" + half.join('\n')));
        QFile::remove(filler);
        const QStringList problems = created(cruise, cruise.run());
        QVERIFY2(problems.isEmpty(),
                 qPrintable(where + " (the run before it finished: " + (failed.finished ? "yes" : "no") +
                            "):\n" + problems.join('\n')));
    }
#endif
}

QTEST_GUILESS_MAIN(TestPackageIntegrity)
#include "test_package_integrity.moc"
