// The copy pipeline on its own: which files go where, files already in place, the copy with its checksum and
// file times, additional data, and the refusals that protect the payload.

#include "engine/copy_pipeline.h"
#include "engine/copy_workers.h"
#include "engine/package_log.h"
#include "support/bag_checker.h"
#include "support/packing_fixture.h"

#include <QCryptographicHash>
#include <QTest>

#include <chrono>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString md5_of(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// A pipeline filling a fresh instrument bag, with its status texts recorded.
struct Fixture {
    // Chunk size and drive traits are parameters because a few tests need small chunks or a drive
    // that behaves like FAT. The other tests take the defaults. The bag is created in the body,
    // and logging starts after it because the log is opened in the bag's own directory.
    explicit Fixture(const QString& name, qint64 chunk_size = FileCopier::default_chunk_size,
                     const DestinationTraits& drive = DestinationTraits())
        : work(name), pipeline(
                          signals, packing, skip, [] { return false; }, settings_for(chunk_size, drive)) {
        bag = std::make_unique<BagIt>(work.file(QStringLiteral("B1")));
        reset_logging(packer_logger_name, bag->bag_directory, QStringLiteral("B1"));
        // Sender and receiver are the same object, so a signal emitted on the test's thread runs
        // the lambda at once and updates can be checked without an event loop. The lambda holds
        // this, so a Fixture must stay where it was built.
        QObject::connect(&signals, &PackingSignals::update, &signals,
                         [this](const QString& text) { updates << text; });
    }
    // The destructor body runs before the members are destroyed, so the log is closed while the
    // workspace that holds it still exists.
    ~Fixture() { close_logging(packer_logger_name); }
    // Opens the bag again as a resumed run does.
    void reopen_bag() {
        // The new bag gets nothing from the old object but the path, so manifest entries set in
        // memory must have been written with update() before this call. The calls that follow have
        // to run on the new object, in this order.
        bag = std::make_unique<BagIt>(work.file(QStringLiteral("B1")), true);
        bag->complete();
        bag->prepare_resume();
    }
    // Static because the constructor calls it in its initializer list, before the fixture is
    // complete. Settings other than these two keep their defaults.
    static PackerSettings settings_for(qint64 chunk_size, const DestinationTraits& drive) {
        PackerSettings settings;
        settings.chunk_size = chunk_size;
        settings.destination = drive;
        return settings;
    }
    // An empty argument gives the source root itself, which the tests pass as the directory to be
    // copied.
    QString src(const QString& relative) const { return work.file(QStringLiteral("src/") + relative); }
    QString payload(const QString& relative) const {
        return bag->data_directory + QLatin1Char('/') + relative;
    }
    // The bag's log lies inside the data directory and grows during each run, so it is taken out
    // before comparing. An empty result therefore means that no data file reached the payload.
    QStringList payload_files() const {
        QStringList files = list_files(bag->data_directory);
        files.removeAll(QStringLiteral("B1_packager.log"));
        return files;
    }
    QStringList destinations(const QVector<CopyItem>& items) const {
        QStringList list;
        for (const CopyItem& item : items)
            list << item.relative;
        // Sorted so that the expected lists do not depend on the order in which the directory was
        // walked. The order is by character code, capitals first: README, a.RAW, a.raw, a.txt.
        list.sort();
        return list;
    }

    // Members are built in the order of declaration. The pipeline receives signals, packing and
    // skip in its constructor, so they must stay above it.
    TestWorkspace work;
    PackingSignals signals;
    std::atomic<bool> packing{true};
    std::atomic<bool> skip{false};
    CopyPipeline pipeline;
    std::unique_ptr<BagIt> bag;
    QStringList updates;
};

qint64 mtime_ns(const QString& path) {
    return stat_path(path).mtime_ns;
}

} // namespace

class TestCopyPipeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tree_and_left_out_files();
    void flattened_raw();
    void extension_filter_data();
    void extension_filter();
    void left_out_by_extension_filter_data();
    void left_out_by_extension_filter();
    void existing_destination_data();
    void existing_destination();
    void drive_without_change_times_data();
    void drive_without_change_times();
    void everything_in_place();
    void no_files_data();
    void no_files();
    void skip_path();
    void additional_data();
    void copy_sizes_data();
    void copy_sizes();
    void nanosecond_times();
    void flattened_name_collision();
    void line_break_in_name();
    void make_dir_failures();
    void write_behind_data();
    void write_behind();
    void copies_flushed_as_they_go();
    void shared_hashing_data();
    void shared_hashing();
    void reserved_blocks_given_back();
};

// Runs the two stages apart: copy_prep creates the directories and chooses the files, then
// copy_files copies them and enters their checksums. Without flattening, the source tree is kept
// below the destination, including a directory that holds no files.
void TestCopyPipeline::tree_and_left_out_files() {
    Fixture f(QStringLiteral("pipeline_tree"));
    write_file(f.src(QStringLiteral("a.raw")), "a");
    write_file(f.src(QStringLiteral("zero")), "");
    write_file(f.src(QStringLiteral(".hidden")), "h");
    write_file(f.src(QStringLiteral("sub/b.raw")), "bb");
    QDir().mkpath(f.src(QStringLiteral("empty_dir")));
    // The last three arguments are the extension list, empty here for no filter, whether to
    // flatten the tree, and the data status.
    const CopyList list = f.pipeline.copy_prep(f.src(QString()), *f.bag, QStringLiteral("SA_processed"),
                                               QString(), false, QStringLiteral("Processed"));
    QCOMPARE(f.destinations(list.files), QStringList({QStringLiteral("data/SA_processed/a.raw"),
                                                      QStringLiteral("data/SA_processed/sub/b.raw")}));
    QVERIFY(QFileInfo(f.payload(QStringLiteral("SA_processed/empty_dir"))).isDir());
    QVERIFY(!f.pipeline.dest_files_exist);
    // The status text says "hidden files" and the log line says "hidden file", and both wordings
    // are checked exactly. A file of one byte, such as a.raw, is large enough to be copied; the
    // empty one is not.
    QCOMPARE(f.updates.filter(QStringLiteral("Skipping file copy")),
             QStringList({QStringLiteral(".hidden is too small or is a hidden files. Skipping file copy"),
                          QStringLiteral("zero is too small or is a hidden files. Skipping file copy")}));
    const QStringList log = log_lines(f.payload(QStringLiteral("B1_packager.log")));
    QCOMPARE(log.filter(QStringLiteral("Skipping file copy")),
             QStringList(
                 {QStringLiteral("INFO:Packer: .hidden is too small or is a hidden file. Skipping file copy"),
                  QStringLiteral("INFO:Packer: zero is too small or is a hidden file. Skipping file copy")}));
    QVERIFY(log.contains(QStringLiteral("INFO:Packer: Created directory: ") +
                         f.payload(QStringLiteral("SA_processed/empty_dir"))));
    QVERIFY(
        f.updates.contains(QStringLiteral("CREATE DIRECTORY: ") + f.payload(QStringLiteral("SA_processed"))));

    // The manifest key is the path relative to the bag, beginning with data/. Its value is
    // compared with the MD5 of the source, not of the copy, so a copy that went wrong with a
    // matching checksum of its own would still fail.
    f.pipeline.copy_files(list.files, *f.bag);
    QCOMPARE(f.bag->manifest_contents.value(QStringLiteral("data/SA_processed/sub/b.raw")),
             plain_md5(f.src(QStringLiteral("sub/b.raw"))));
    QCOMPARE(read_file(f.payload(QStringLiteral("SA_processed/sub/b.raw"))), QByteArray("bb"));
    QCOMPARE(f.updates.filter(QStringLiteral("COPYING: ")).size(), 2);
}

// Flattening puts files from every depth straight into the destination, so d1/d2/c.raw becomes
// SA/c.raw. No sub-directory is made, neither for d1 nor for empty_dir, unlike in the unflattened
// case.
void TestCopyPipeline::flattened_raw() {
    Fixture f(QStringLiteral("pipeline_flat"));
    write_file(f.src(QStringLiteral("a.raw")), "a");
    write_file(f.src(QStringLiteral("d1/b.raw")), "b");
    write_file(f.src(QStringLiteral("d1/d2/c.raw")), "c");
    QDir().mkpath(f.src(QStringLiteral("empty_dir")));
    const CopyList list = f.pipeline.copy_prep(f.src(QString()), *f.bag, QStringLiteral("SA"), QString(),
                                               true, QStringLiteral("Raw"));
    QCOMPARE(f.destinations(list.files),
             QStringList({QStringLiteral("data/SA/a.raw"), QStringLiteral("data/SA/b.raw"),
                          QStringLiteral("data/SA/c.raw")}));
    f.pipeline.copy_files(list.files, *f.bag);
    QCOMPARE(f.payload_files(), QStringList({QStringLiteral("SA/a.raw"), QStringLiteral("SA/b.raw"),
                                             QStringLiteral("SA/c.raw")}));
    QVERIFY(QDir(f.payload(QStringLiteral("SA"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// The filter compares case, so with raw,idx the file a.RAW is left out while a.raw passes. A name
// without an extension, such as README, passes too. With the status Processed the same list has no
// effect.
void TestCopyPipeline::extension_filter_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("copied");
    QTest::newRow("raw") << "Raw" << QStringList{"data/SA/README", "data/SA/a.raw"};
    QTest::newRow("processed ignores it")
        << "Processed" << QStringList{"data/SA/README", "data/SA/a.RAW", "data/SA/a.raw", "data/SA/a.txt"};
}

void TestCopyPipeline::extension_filter() {
    QFETCH(QString, status);
    QFETCH(QStringList, copied);
    Fixture f(QStringLiteral("pipeline_extensions"));
    // The names a.raw and a.RAW are two files only on a file system that distinguishes case, and
    // the expected lists depend on that.
    for (const char* name : {"a.raw", "a.RAW", "a.txt", "README"})
        write_file(f.src(QLatin1String(name)), "x");
    const CopyList list = f.pipeline.copy_prep(f.src(QString()), *f.bag, QStringLiteral("SA"),
                                               QStringLiteral("raw,idx"), false, status);
    QCOMPARE(f.destinations(list.files), copied);
}

// In the first row c.log, d.log and e.log give .log: 3, and f.txt and g.TXT count separately
// because of their case, which makes 5. The files .hidden.log and empty.log would have raised the
// .log count to 5 had they been counted.
void TestCopyPipeline::left_out_by_extension_filter_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("left_out"); // the line logged and shown, or empty for none
    QTest::addColumn<bool>("fails");
    // Empty and hidden files are left out before the filter and are not counted; the calibration file is
    // never filtered.
    QTest::newRow("several extensions, counted through sub-directories")
        << QStringList{"a.raw",          "b.idx", "README", "sub/c.log",   "sub/d.log",
                       "sub/deep/e.log", "f.txt", "g.TXT",  ".hidden.log", "empty.log"}
        << "Raw"
        << "5 files left out by the extension filter (.log: 3, .TXT: 1, .txt: 1)" << false;
    QTest::newRow("one file") << QStringList{"a.raw", "b.log"} << "Raw"
                              << "1 file left out by the extension filter (.log: 1)" << false;
    QTest::newRow("nothing left out") << QStringList{"a.raw", "README"} << "Raw"
                                      << "" << false;
    QTest::newRow("processed data are not filtered") << QStringList{"a.raw", "b.log"} << "Processed"
                                                     << "" << false;
    // The summary is expected even when the dataset is refused, so it has to be sent before the
    // exception is thrown.
    QTest::newRow("every file left out") << QStringList{"b.log", "c.log"} << "Raw"
                                         << "2 files left out by the extension filter (.log: 2)" << true;
}

void TestCopyPipeline::left_out_by_extension_filter() {
    QFETCH(QStringList, files);
    QFETCH(QString, status);
    QFETCH(QString, left_out);
    QFETCH(bool, fails);
    Fixture f(QStringLiteral("pipeline_left_out"));
    for (const QString& name : files)
        write_file(f.src(QStringLiteral("raw/") + name), name == QLatin1String("empty.log") ? "" : "x");
    // The extension .txt is not in raw,idx, so a filter applied to calibration data would show up
    // in the summary: the row for one file would then report .txt: 1 as well.
    write_file(f.src(QStringLiteral("cal/notes.txt")), "calibration");
    const ordered_json additional =
        ordered_json::array({{{"calibration_data", to_std(f.src(QStringLiteral("cal")))}}});
    const ordered_json dataset =
        wcs_dataset(f.src(QStringLiteral("raw")), status, QStringLiteral("raw,idx"), false, additional);
    // Some rows expect an exception and others do not, so the outcome is recorded here and
    // compared after the try block. An exception of the expected type with another message fails
    // inside the handler.
    bool failed = false;
    try {
        f.pipeline.copy_dataset(*f.bag, dataset);
    } catch (const std::runtime_error& error) {
        failed = true;
        QVERIFY2(
            QString::fromStdString(error.what()).startsWith(QStringLiteral("No files with extension(s)")),
            error.what());
    }
    QCOMPARE(failed, fails);
    const QString marker = QStringLiteral(" left out by the extension filter");
    const QStringList logged = log_lines(f.payload(QStringLiteral("B1_packager.log"))).filter(marker);
    if (left_out.isEmpty()) {
        QCOMPARE(f.updates.filter(marker), QStringList());
        QCOMPARE(logged, QStringList());
        return;
    }
    // Once, as the last status text of the dataset, and once in the bag's log.
    QCOMPARE(f.updates.filter(marker), QStringList{left_out});
    QCOMPARE(f.updates.last(), left_out);
    QCOMPARE(logged, QStringList{QStringLiteral("INFO:Packer: ") + left_out});
}

// The offset is the source's modification time minus the copy's, so a negative value means that
// the copy is newer. A newer copy is not enough to be kept: at 5000 ns the times count as equal,
// but at -20000 ns, which is 20 us, the file is copied again.
void TestCopyPipeline::existing_destination_data() {
    QTest::addColumn<QByteArray>("in_place");
    QTest::addColumn<qint64>("source_newer_ns");
    // Only "trusted" describes a line that can vouch for the copy: its manifest was written after
    // the copy's last change. The other values take away the line or that order in time, while
    // size and times still match.
    QTest::addColumn<QString>("line"); // the manifest line of the copy: "trusted", "none", "older than copy",
                                       // "as old as copy"
    QTest::addColumn<bool>("copied");
    QTest::newRow("same size and time") << QByteArray("12345") << qint64(0) << "trusted" << false;
    QTest::newRow("source newer by less than 10 us")
        << QByteArray("12345") << qint64(5000) << "trusted" << false;
    QTest::newRow("copy newer") << QByteArray("12345") << qint64(-3000000000) << "trusted" << true;
    QTest::newRow("source replaced by an older file")
        << QByteArray("12345") << qint64(-20000) << "trusted" << true;
    QTest::newRow("other size") << QByteArray("1234") << qint64(0) << "trusted" << true;
    QTest::newRow("source newer") << QByteArray("12345") << qint64(1000000000) << "trusted" << true;
    QTest::newRow("no manifest line") << QByteArray("12345") << qint64(0) << "none" << true;
    QTest::newRow("copy changed after its line")
        << QByteArray("12345") << qint64(0) << "older than copy" << true;
    // The clock the file system stamps times from moves in ticks: a copy changed in the tick its manifest
    // was written in may have changed after it.
    QTest::newRow("copy changed in the manifest's tick")
        << QByteArray("12345") << qint64(0) << "as old as copy" << true;
}

// Each row ends in one of two outcomes: the copy is read and found to match its line, or the file
// is copied. With a step of 2 s, a difference of 1.5 s still counts as the same time and 2.5 s
// does not.
void TestCopyPipeline::drive_without_change_times_data() {
    QTest::addColumn<qint64>("source_newer_ns");
    QTest::addColumn<bool>("altered"); // the copy changed in place after its line, with size and time kept
    QTest::addColumn<bool>("local_times"); // FAT: mounted with another time-zone offset, times shift
    QTest::addColumn<QString>("outcome");
    // The cast makes the product 64 bits wide; an hour is 3600000000000 ns, far beyond 32 bits.
    const qint64 hour = qint64(3600) * 1000000000;
    QTest::newRow("same time") << qint64(0) << false << false << "checked against its line";
    QTest::newRow("within the drive's 2 s step")
        << qint64(1500000000) << false << false << "checked against its line";
    QTest::newRow("altered in place") << qint64(0) << true << false << "copied";
    QTest::newRow("past the step") << qint64(2500000000) << false << false << "copied";
    // Two hours are 8 whole quarter hours, which a change of zone offset can explain when the
    // drive keeps local times. The last row is 3660 s off, 4 quarter hours and 60 s, and the
    // remainder is larger than the 2 s step. An hour on a drive without local times is a real
    // difference.
    QTest::newRow("shifted by the zone offset") << -2 * hour << false << true << "checked against its line";
    QTest::newRow("shifted, and altered in place") << -2 * hour << true << true << "copied";
    QTest::newRow("an hour later on a drive with zones") << hour << false << false << "copied";
    QTest::newRow("not a whole quarter hour") << hour + qint64(60) * 1000000000 << false << true << "copied";
}

void TestCopyPipeline::drive_without_change_times() {
    // A FAT-like drive: times kept in steps of 2 s, status-change times that cannot vouch for a copy. A copy
    // with its source's size and time (at the drive's step) is not trusted on its line: it is read and
    // checked against the line, and copied again when it differs.
    QFETCH(qint64, source_newer_ns);
    QFETCH(bool, altered);
    QFETCH(bool, local_times);
    QFETCH(QString, outcome);
    DestinationTraits fat;
    fat.probed = true;
    fat.time_precision_ns = 2000000000;
    fat.trusted_change_time = false;
    fat.local_times = local_times;
    Fixture f(QStringLiteral("pipeline_fat"), FileCopier::default_chunk_size, fat);
    const QString source = write_file(f.src(QStringLiteral("f.raw")), "abcde");
    const QString destination = write_file(f.payload(QStringLiteral("SA/f.raw")), "abcde");
    // A whole, even number of seconds, so the time itself falls on the drive's 2 s step and the
    // offset in the row is the full difference.
    const qint64 when = 1600000000LL * 1000000000LL;
    QVERIFY(set_file_times(destination, when, when));
    QVERIFY(set_file_times(source, when, when + source_newer_ns));
    QTest::qSleep(10); // the manifest is written in a later tick of the file system's clock
    f.bag->manifest_contents.set(QStringLiteral("data/SA/f.raw"), plain_md5(destination));
    f.bag->update();
    // The new content has the same 5 bytes in length and gets the old times back, while the line
    // still holds the checksum of abcde. Neither size nor time gives the change away, so the copy
    // has to be read to find it.
    if (altered) {
        write_file(destination, "abcdX");
        QVERIFY(set_file_times(destination, when, when));
    }
    f.reopen_bag();
    // On such a drive the status-change times follow the modification times, so the bag cannot tell a copy
    // changed after its line either.
    f.bag->unverified.clear();
    const CopyList list = f.pipeline.copy_prep(f.src(QString()), *f.bag, QStringLiteral("SA"), QString(),
                                               false, QStringLiteral("Raw"));
    // The file is listed for copying in every row, even where the copy turns out to be good. The
    // check against the manifest line happens later, in copy_files.
    QCOMPARE(list.in_place.size(), 0);
    QCOMPARE(list.files.size(), 1);
    f.pipeline.copy_files(list.files, *f.bag);
    const QStringList log = log_lines(f.payload(QStringLiteral("B1_packager.log")));
    // The comparison is with whole log lines, so the shorter "already in package" line of a copy
    // trusted without reading would not satisfy it.
    QCOMPARE(log.contains(QStringLiteral("INFO:Packer: Skipping file: %1 already in package (checked against "
                                         "its manifest line)")
                              .arg(source)),
             outcome == QLatin1String("checked against its line"));
    QCOMPARE(f.updates.contains(QStringLiteral("COPYING: ") + source), outcome == QLatin1String("copied"));
    // Holds for both outcomes: a copy that matched its line is unchanged, and an altered one has
    // been replaced from the source.
    QCOMPARE(read_file(destination), QByteArray("abcde"));
}

void TestCopyPipeline::existing_destination() {
    QFETCH(QByteArray, in_place);
    QFETCH(qint64, source_newer_ns);
    QFETCH(QString, line);
    QFETCH(bool, copied);
    Fixture f(QStringLiteral("pipeline_existing"));
    const QString source = write_file(f.src(QStringLiteral("f.raw")), "abcde");
    const QString destination = write_file(f.payload(QStringLiteral("SA/f.raw")), in_place);
    // The odd nanoseconds make the row for equal times depend on times set and read back at finer
    // than microsecond steps.
    const qint64 when = 1600000000LL * 1000000000LL + 123456789;
    QVERIFY(set_file_times(destination, when, when));
    QVERIFY(set_file_times(source, when, when + source_newer_ns));
    if (line != QLatin1String("none")) {
        QTest::qSleep(10); // the manifest is written in a later tick of the file system's clock
        // The checksum is that of the file in place, even when its content differs from the
        // source. The line is thus correct for the copy, and the row with another size is decided
        // by the size alone.
        f.bag->manifest_contents.set(QStringLiteral("data/SA/f.raw"), plain_md5(destination));
        f.bag->update(); // a manifest and tag manifest as a finished run leaves them
    }
    if (line == QLatin1String("older than copy")) {
        QTest::qSleep(20);
        QVERIFY(touch_status(destination)); // e.g. a byte changed and the time put back
    } else if (line == QLatin1String("as old as copy")) {
        // A status-change time cannot be set to a chosen value through the file-time calls, so the
        // manifest's time is moved to the copy's instead. Equal times must count as doubtful, and
        // the file is copied again.
        const FileStat copy = stat_path(destination);
        QVERIFY(set_file_times(f.bag->manifest_file, copy.ctime_ns, copy.ctime_ns));
    }
    // Comes after the changes on disk, so that the bag judges the copy and its line in their final
    // state.
    f.reopen_bag();
    const CopyList list = f.pipeline.copy_prep(f.src(QString()), *f.bag, QStringLiteral("SA"), QString(),
                                               false, QStringLiteral("Raw"));
    // The single source file must appear in exactly one of the two lists. The flag, the status
    // text and the log line must agree with that choice.
    QCOMPARE(list.files.size(), copied ? 1 : 0);
    QCOMPARE(list.in_place.size(), copied ? 0 : 1);
    QCOMPARE(f.pipeline.dest_files_exist, !copied);
    QCOMPARE(f.updates.contains(QStringLiteral("SKIPPING: ") + source), !copied);
    QCOMPARE(log_lines(f.payload(QStringLiteral("B1_packager.log")))
                 .contains(QStringLiteral("INFO:Packer: Skipping file: %1 already in package").arg(source)),
             !copied);
}

// Runs the same dataset twice on one open bag. The second run can skip both files because the
// first has left copies with the source's size and times, and manifest lines for them.
void TestCopyPipeline::everything_in_place() {
    Fixture f(QStringLiteral("pipeline_in_place"));
    write_file(f.src(QStringLiteral("a.raw")), "a");
    write_file(f.src(QStringLiteral("sub/b.raw")), "b");
    const ordered_json dataset = wcs_dataset(f.src(QString()), QStringLiteral("Processed"));
    f.pipeline.copy_dataset(*f.bag, dataset);
    QCOMPARE(f.updates.filter(QStringLiteral("COPYING: ")).size(), 2);
    const qint64 before = mtime_ns(f.payload(QStringLiteral("SA/sub/b.raw")));
    // Cleared so that the counts below cover the second run alone.
    f.updates.clear();
    f.pipeline.copy_dataset(*f.bag, dataset);
    QVERIFY(f.updates.filter(QStringLiteral("COPYING: ")).isEmpty());
    QCOMPARE(f.updates.filter(QStringLiteral("SKIPPING: ")).size(), 2);
    QCOMPARE(mtime_ns(f.payload(QStringLiteral("SA/sub/b.raw"))), before);
}

// The message names the extensions only where the filter applies: Processed gets the general text
// although "raw" is passed. A source path that does not exist gives that same text.
void TestCopyPipeline::no_files_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("extensions");
    QTest::addColumn<bool>("path_exists");
    QTest::addColumn<QString>("error");
    QTest::newRow("raw with extensions")
        << "Raw"
        << "raw,idx" << true
        << "No files with extension(s) 'raw,idx' found for Water Column Sonar "
           "instrument Sonar A";
    QTest::newRow("processed") << "Processed"
                               << "raw" << true
                               << "No files found for Water Column Sonar instrument Sonar A.";
    QTest::newRow("missing path") << "Raw"
                                  << "" << false
                                  << "No files found for Water Column Sonar instrument Sonar A.";
}

void TestCopyPipeline::no_files() {
    QFETCH(QString, status);
    QFETCH(QString, extensions);
    QFETCH(bool, path_exists);
    QFETCH(QString, error);
    Fixture f(QStringLiteral("pipeline_no_files"));
    // Each row leaves nothing to copy for its own reason. With Raw the file has content but the
    // wrong extension; with Processed, where the filter is ignored, it is empty and left out for
    // its size; in the last row the source directory is never created.
    if (path_exists)
        write_file(f.src(QStringLiteral("only.txt")), status == QLatin1String("Raw") ? "x" : "");
    try {
        f.pipeline.copy_dataset(*f.bag, wcs_dataset(f.src(QString()), status, extensions));
        QFAIL("no error");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromStdString(e.what()), error);
    }
}

// The word skip in place of a path is not looked up as a directory. It raises no error, unlike a
// missing path, and the instrument's directory is still created.
void TestCopyPipeline::skip_path() {
    Fixture f(QStringLiteral("pipeline_skip"));
    f.pipeline.copy_dataset(*f.bag, wcs_dataset(QStringLiteral("skip"), QStringLiteral("Raw")));
    QVERIFY(QFileInfo(f.payload(QStringLiteral("SA"))).isDir());
    QVERIFY(f.updates.filter(QStringLiteral("COPYING: ")).isEmpty());
}

void TestCopyPipeline::additional_data() {
    Fixture f(QStringLiteral("pipeline_additional"));
    write_file(f.src(QStringLiteral("raw/a.raw")), "a");
    write_file(f.src(QStringLiteral("cal/c1.txt")), "c1");
    write_file(f.src(QStringLiteral("cal/sub/c2.txt")), "c2");
    const QString report = write_file(f.src(QStringLiteral("report.xlsx")), "report");
    // An array of objects with one key each lets the same kind appear twice. The second
    // calibration_data entry is skip and adds no files.
    const ordered_json additional =
        ordered_json::array({{{"calibration_data", to_std(f.src(QStringLiteral("cal")))}},
                             {{"calibration_report", to_std(report)}},
                             {{"calibration_data", "skip"}}});
    const ordered_json dataset =
        wcs_dataset(f.src(QStringLiteral("raw")), QStringLiteral("Raw"), QString(), true, additional);
    f.pipeline.copy_dataset(*f.bag, dataset);
    // Flattening applies to the dataset's own files but not to the calibration directory: c2.txt
    // keeps its sub directory. A single report file goes directly into calibration, beside data.
    QCOMPARE(f.payload_files(),
             QStringList({QStringLiteral("SA/a.raw"), QStringLiteral("calibration/data/c1.txt"),
                          QStringLiteral("calibration/data/sub/c2.txt"),
                          QStringLiteral("calibration/report.xlsx")}));
    // The manifest was updated at the end, with every file.
    QCOMPARE(
        BagIt::read_manifest(f.bag->manifest_file, 32).value(QStringLiteral("data/calibration/report.xlsx")),
        plain_md5(report));
    // A single report file is copied again on every run; the directory's files are recognised in place.
    f.updates.clear();
    f.pipeline.copy_dataset(*f.bag, dataset);
    QCOMPARE(f.updates.filter(QStringLiteral("COPYING: ")),
             QStringList({QStringLiteral("COPYING: ") + report}));
}

// The sizes lie around the chunk size of 4096: below one chunk, one byte either side of it,
// exactly one, several with a short rest (20483 bytes) and an exact multiple (49152 bytes), where
// the end falls on a chunk boundary.
void TestCopyPipeline::copy_sizes_data() {
    QTest::addColumn<int>("size");
    for (int size : {1, 4095, 4096, 4097, 5 * 4096 + 3, 12 * 4096})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestCopyPipeline::copy_sizes() {
    QFETCH(int, size);
    Fixture f(QStringLiteral("pipeline_sizes"), 4096); // small chunks exercise the reader and writer threads
    // The pattern repeats every 251 bytes and 4096 is no multiple of that: each chunk starts 80
    // places further into the pattern than the one before. Chunks written twice or in the wrong
    // order therefore change the content.
    QByteArray content(size, '\0');
    for (int i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 131 + size) % 251);
    const QString source = write_file(f.src(QStringLiteral("f.bin")), content);
    const QString destination = f.payload(QStringLiteral("f.bin"));
    write_file(destination, QByteArray(3 * size, 'z')); // a longer earlier file is truncated
    QCOMPARE(f.pipeline.file_copy(source, destination), plain_md5(source));
    QCOMPARE(read_file(destination), content);
}

// One file fits in a single chunk and the other, with 20000 bytes, needs four full chunks and a
// short one, so times are checked for both kinds of copy.
void TestCopyPipeline::nanosecond_times() {
    Fixture f(QStringLiteral("pipeline_times"), 4096);
    const QString small = write_file(f.src(QStringLiteral("small.raw")), "s");
    const QString large = write_file(f.src(QStringLiteral("large.raw")), QByteArray(20000, 'l'));
    // The access time is older than the modification time, a case in which Linux commonly updates
    // it on reading. The copy must still carry the value set here, so the source's times have to
    // be taken before its content is read.
    const qint64 atime = 1500000000LL * 1000000000LL + 987654321;
    const qint64 mtime = 1600000000LL * 1000000000LL + 123456789;
    QVERIFY(set_file_times(small, atime, mtime));
    // One nanosecond more than the small file. Values of this size held in a double are 256 ns
    // apart, so a detour through floating-point seconds or nanoseconds would lose the difference.
    QVERIFY(set_file_times(large, atime + 1, mtime + 1));
    const CopyList list = f.pipeline.copy_prep(f.src(QString()), *f.bag, QStringLiteral("SA"), QString(),
                                               false, QStringLiteral("Raw"));
    f.pipeline.copy_files(list.files, *f.bag);
    const FileStat copy_small = stat_path(f.payload(QStringLiteral("SA/small.raw")));
    const FileStat copy_large = stat_path(f.payload(QStringLiteral("SA/large.raw")));
    QCOMPARE(copy_small.mtime_ns, mtime);
    QCOMPARE(copy_small.atime_ns, atime);
    QCOMPARE(copy_large.mtime_ns, mtime + 1);
    QCOMPARE(copy_large.atime_ns, atime + 1);
}

// Flattening sends day1/x.raw and day2/x.raw to the same SA/x.raw, where one would overwrite the
// other. The dataset is refused as a whole, and the message must name both sources and the shared
// destination. The file a.raw has no clash, so it would appear in the payload if copying began
// before the check.
void TestCopyPipeline::flattened_name_collision() {
    Fixture f(QStringLiteral("pipeline_collision"));
    write_file(f.src(QStringLiteral("a.raw")), "a");
    write_file(f.src(QStringLiteral("day1/x.raw")), "first");
    write_file(f.src(QStringLiteral("day2/x.raw")), "second");
    try {
        f.pipeline.copy_dataset(*f.bag,
                                wcs_dataset(f.src(QString()), QStringLiteral("Raw"), QString(), true));
        QFAIL("no error");
    } catch (const std::runtime_error& error) {
        const QString text = QString::fromStdString(error.what());
        QVERIFY2(text.contains(f.src(QStringLiteral("day1/x.raw"))) &&
                     text.contains(f.src(QStringLiteral("day2/x.raw"))) &&
                     text.contains(f.payload(QStringLiteral("SA/x.raw"))),
                 qPrintable(text));
    }
    QVERIFY(f.payload_files().isEmpty()); // detected before anything of the dataset was copied
    QVERIFY(f.updates.filter(QStringLiteral("COPYING: ")).isEmpty());
}

// A manifest holds one line per file, so a carriage return in a name could break its entry in two.
// The harmless a.raw must not be copied either.
void TestCopyPipeline::line_break_in_name() {
    Fixture f(QStringLiteral("pipeline_line_break"));
    write_file(f.src(QStringLiteral("a.raw")), "a");
    write_file(f.src(QStringLiteral("bad\rname.raw")), "b");
    try {
        f.pipeline.copy_dataset(*f.bag, wcs_dataset(f.src(QString()), QStringLiteral("Raw")));
        QFAIL("no error");
    } catch (const std::runtime_error& error) {
        // The doubled backslash stands for a backslash followed by the letter r: the message shows
        // the character escaped, so the error text itself stays on one line.
        QVERIFY2(QString::fromStdString(error.what()).contains(QStringLiteral("data/SA/bad\\rname.raw")),
                 error.what());
    }
    QVERIFY(f.payload_files().isEmpty());
    // QFileInfo also reports size 0 for a file that does not exist, so this holds whether the
    // manifest is empty or absent.
    QCOMPARE(QFileInfo(f.bag->manifest_file).size(), 0);
}

void TestCopyPipeline::make_dir_failures() {
    Fixture f(QStringLiteral("pipeline_make_dir"));
    const QString file = write_file(f.payload(QStringLiteral("taken")), "x");
    f.pipeline.make_dir(file); // an existing file: passed over without a message
    QVERIFY(f.updates.isEmpty());
    try {
        // A directory cannot be made below a regular file. The system reports this as ENOTDIR,
        // number 20 on Linux, and the error must reach the caller, unlike the case above.
        f.pipeline.make_dir(file + QStringLiteral("/below"));
        QFAIL("no error");
    } catch (const std::runtime_error& error) {
        // The whole text is compared, spacing included. The call to arg replaces both occurrences
        // of %1 with the same path.
        QCOMPARE(
            QString::fromStdString(error.what()),
            QStringLiteral("Cannot create directory %1/below because[Errno 20] Not a directory: '%1/below'")
                .arg(file));
    }
}

// When the flusher asks for a flush: once the copies under way have each written the interval since the
// last one, and only while the drive keeps up with them.
void TestCopyPipeline::write_behind_data() {
    QTest::addColumn<int>("copies");
    QTest::addColumn<QList<qint64>>("writes");
    QTest::addColumn<QList<bool>>("keeping_up");
    QTest::addColumn<int>("flushes");
    QTest::newRow("below the interval") << 1 << QList<qint64>{99} << QList<bool>{true} << 0;
    QTest::newRow("at the interval") << 1 << QList<qint64>{60, 40} << QList<bool>{true, true} << 1;
    QTest::newRow("counted afresh after a flush")
        << 1 << QList<qint64>{100, 60, 40, 10} << QList<bool>{true, true, true, true} << 2;
    QTest::newRow("the drive falls behind: put off")
        << 1 << QList<qint64>{150, 10} << QList<bool>{false, false} << 0;
    QTest::newRow("put off until it keeps up again")
        << 1 << QList<qint64>{150, 10, 1} << QList<bool>{false, false, true} << 1;
    QTest::newRow("three copies: three intervals")
        << 3 << QList<qint64>{100, 100, 99} << QList<bool>{true, true, true} << 0;
    QTest::newRow("three copies: one flush for all")
        << 3 << QList<qint64>{100, 100, 100} << QList<bool>{true, true, true} << 1;
}

void TestCopyPipeline::write_behind() {
#ifdef _WIN32
    QSKIP("flushes as they go are made on POSIX systems");
#else
    QFETCH(int, copies);
    QFETCH(QList<qint64>, writes);
    QFETCH(QList<bool>, keeping_up);
    QFETCH(int, flushes);
    TestWorkspace work(QStringLiteral("write_behind"));
    const QString path = write_file(work.file(QStringLiteral("f.bin")), QByteArray(4096, 'w'));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    {
        WriteBehind flusher(100);
        for (int i = 0; i < copies; ++i)
            flusher.begin();
        for (int i = 0; i < writes.size(); ++i)
            flusher.wrote(fd, writes[i], keeping_up[i]);
        QCOMPARE(flusher.requested(), qint64(flushes));
        // The flusher holds the file open on its own: the copier may close and even remove it at once.
        ::close(fd);
        QVERIFY(QFile::remove(path));
        QTRY_COMPARE(flusher.flushed(), qint64(flushes));
        for (int i = 0; i < copies; ++i)
            flusher.end();
    }
#endif
}

// Copies flushed as they go, several at once, with a flush after every chunk written: each copy is whole and
// its checksum right, and a copy stopped while its flushes wait is removed.
void TestCopyPipeline::copies_flushed_as_they_go() {
    TestWorkspace work(QStringLiteral("flushed_copies"));
    constexpr int files = 6;
    CopyJob jobs[files];
    QByteArray contents[files];
    for (int i = 0; i < files; ++i) {
        contents[i] = QByteArray(4096 * (i * 7 + 3) + i, '\0');
        for (int b = 0; b < contents[i].size(); ++b)
            contents[i][b] = static_cast<char>((b * 31 + i) % 253);
        jobs[i].source = write_file(work.file(QStringLiteral("src/f%1.bin").arg(i)), contents[i]);
        jobs[i].destination = work.file(QStringLiteral("dest/f%1.bin").arg(i));
    }
    QDir().mkpath(work.file(QStringLiteral("dest")));
    std::atomic<qint64> counted{0};
    {
        CopyWorkers workers(3, 4096, {}, &counted, 1);
        QVERIFY(workers.flusher());
        for (CopyJob& job : jobs)
            workers.start(job);
        for (int i = 0; i < files - 1; ++i) {
            workers.wait_done(jobs[i]);
            QCOMPARE(int(jobs[i].outcome), int(CopyJob::Outcome::copied));
            QCOMPARE(read_file(jobs[i].destination), contents[i]);
            QCOMPARE(jobs[i].result.md5, plain_md5(jobs[i].source));
        }
        workers.discard(jobs[files - 1]);
        QVERIFY(!QFileInfo::exists(jobs[files - 1].destination));
        QVERIFY(workers.hashing() && workers.hashing()->pieces() > 0);
        QVERIFY(workers.flusher()->flushed() <= workers.flusher()->requested());
    }
    qint64 expected = 0;
    for (int i = 0; i < files - 1; ++i)
        expected += contents[i].size();
    QCOMPARE(counted.load(), expected);
}

// Copies in flight hash their chunks together and each gets the MD5 of its own bytes, and is told of each
// chunk once and in order, also when some hand in chunks of other lengths, stop part of the way, or hand in
// nothing while the others go on.
void TestCopyPipeline::shared_hashing_data() {
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("stopping"); // copy 0 stops after its first chunk
    QTest::addColumn<bool>("idle");     // the last copy begins, hands in nothing, and ends after the others
    QTest::newRow("one copy") << 1 << 4096 << false << false;
    QTest::newRow("three copies") << 3 << 4096 << false << false;
    QTest::newRow("eight copies, odd chunks") << 8 << 1000 << false << false;
    QTest::newRow("eleven copies, one stopping") << 11 << 4096 << true << false;
    QTest::newRow("five copies, one idle") << 5 << 65536 << false << true;
}

void TestCopyPipeline::shared_hashing() {
    QFETCH(int, copies);
    QFETCH(int, chunk);
    QFETCH(bool, stopping);
    QFETCH(bool, idle);
    SharedHashing hashing(copies);
    std::vector<QByteArray> contents;
    for (int i = 0; i < copies; ++i) {
        QByteArray content(chunk * (20 + i) + i * 13, '\0');
        for (int b = 0; b < content.size(); ++b)
            content[b] = static_cast<char>((b * 131 + i * 7) % 251);
        contents.push_back(content);
    }
    std::vector<QString> digests(static_cast<std::size_t>(copies));
    std::vector<qint64> handed(static_cast<std::size_t>(copies), 0);
    std::vector<std::vector<int>> told(static_cast<std::size_t>(copies)); // offsets of the chunks done
    std::atomic<int> working{copies - (idle ? 1 : 0)};
    std::vector<std::thread> threads;
    for (int i = 0; i < copies; ++i) {
        threads.emplace_back([&, i] {
            const auto at = static_cast<std::size_t>(i);
            const QByteArray& content = contents[at];
            Md5 hash;
            const SharedHashing::Stream stream = hashing.begin(hash);
            if (idle && i == copies - 1) {
                while (working.load() > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                for (int offset = 0; offset < content.size(); offset += chunk) {
                    const int length = std::min(chunk, static_cast<int>(content.size()) - offset);
                    hashing.add(stream, content.constData() + offset, length,
                                [&told = told[at], offset] { told.push_back(offset); });
                    handed[at] += length;
                    if (stopping && i == 0)
                        break;
                }
                --working;
            }
            hashing.end(stream);
            digests[at] = hash.hex();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    qint64 pieces = 0;
    for (int i = 0; i < copies; ++i) {
        const auto at = static_cast<std::size_t>(i);
        QCOMPARE(digests[at], md5_of(contents[at].left(static_cast<int>(handed[at]))));
        const qint64 handed_pieces = (handed[at] + chunk - 1) / chunk;
        QCOMPARE(qint64(told[at].size()), handed_pieces);
        for (std::size_t k = 0; k < told[at].size(); ++k) // each told once, in the order handed in
            QCOMPARE(told[at][k], static_cast<int>(k) * chunk);
        pieces += handed_pieces;
    }
    QCOMPARE(hashing.pieces(), pieces);
}

// A large copy reserves its blocks before writing them; a source that comes out shorter than it was when the
// copy began (cut while it is copied) leaves a copy of what was read, holding no more blocks than that.
void TestCopyPipeline::reserved_blocks_given_back() {
#ifdef _WIN32
    QSKIP("blocks are reserved on Linux");
#else
    TestWorkspace work(QStringLiteral("reserved_blocks"));
    constexpr int chunk = 4096;
    QByteArray content(64 * chunk, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7 + 3) % 251);
    const QString source = write_file(work.file(QStringLiteral("src/big.bin")), content);
    const QString destination = work.file(QStringLiteral("dest/big.bin"));
    QDir().mkpath(work.file(QStringLiteral("dest")));
    FileCopier copier(chunk, [&](const QString&, qint64 offset) {
        if (offset == 0)
            QFile::resize(source, 20 * chunk);
        return QString();
    });
    const CopyResult result = copier.copy(source, destination);
    QCOMPARE(read_file(destination), content.left(20 * chunk));
    QCOMPARE(result.md5, plain_md5(destination));
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(destination).constData(), &status), 0);
    QVERIFY2(status.st_blocks * 512 <= 24 * chunk, qPrintable(QString::number(status.st_blocks * 512)));
#endif
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a source file rather than a header.
QTEST_GUILESS_MAIN(TestCopyPipeline)
#include "test_copy_pipeline.moc"
