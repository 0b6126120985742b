// The packing worker end to end: the worked example package with its names, metadata documents and logs, a
// resumed run, and the exchanges with the window (several raw datasets, a file that keeps failing, a stop).

#include "engine/package_log.h"
#include "support/bag_checker.h"
#include "support/packing_fixture.h"
#include "support/resource_sandbox.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Packs small trees of files that the tests write themselves, then checks what comes out: files
// and bags on disk, metadata documents, logs and the messages sent to the window. Example and
// FaultCase build the sources, the plan's datasets and the metadata, and their run() packs into
// one fixed destination, so a second run() resumes the first package. Handlers in PackOptions play
// the user by answering through PackControl, while the copy_fault hook plays a failing read or
// drive. The instruments registered in initTestCase() give the directory names, flattening and
// extension filter that the expected trees and logs rest on.
const QString wcs = QStringLiteral("Water Column Sonar");
const char* const uuid_a = "a0000000-0000-4000-8000-000000000001";
const char* const uuid_b = "a0000000-0000-4000-8000-000000000002";

// A dataset record as the metadata document and the plan write it.
QString record_text(const QString& instrument, const QString& short_name, const QString& path,
                    const QString& status, const char* uuid) {
    // The closing brace is left off on purpose: the cruise document closes the record at once,
    // while a bag's document goes on with type_name and further keys. The values go in without
    // JSON escaping, so a path must hold no quote, backslash or non-ASCII character. Passing all
    // the values to one arg() call replaces them in a single pass, so a "%1" inside a path is not
    // taken for a place marker.
    return QStringLiteral(
               "{\"type\": \"Water Column Sonar\", \"instrument\": \"%1\", \"short_name\": \"%2\", "
               "\"release_date\": \"2022-06-01\", \"data_path\": \"%3\", \"status\": \"%4\", "
               "\"data_comment\": \"\", \"uuid\": \"%5\", \"additional_data\": []")
        .arg(instrument, short_name, path, status, QLatin1String(uuid));
}

// Sources for the worked example: Sonar A with a raw and a processed dataset, Sonar B with a raw
// one, plus documents and a tracking sheet. Each dataset except Sonar B's has a file in a
// subdirectory, so that flattened raw data can be told from processed data that keeps its tree.
struct Example {
    explicit Example(const QString& name) : work(name) {
        write_file(src(QStringLiteral("sa_raw/a.raw")), "raw a");
        write_file(src(QStringLiteral("sa_raw/day2/b.raw")), "raw b");
        write_file(src(QStringLiteral("sa_raw/notes.txt")), "not raw"); // left out by the extension filter
        write_file(src(QStringLiteral("sa_proc/p1.csv")), "p1");
        write_file(src(QStringLiteral("sa_proc/grid/p2.csv")), "p2");
        write_file(src(QStringLiteral("sb_raw/x.raw")), "raw x");
        write_file(src(QStringLiteral("docs/readme.txt")), "readme");
        write_file(src(QStringLiteral("docs/plans/plan.pdf")), "plan");
        write_file(src(QStringLiteral("tracking.xlsx")), "tracking");
        datasets =
            ordered_json::array({dataset_record(wcs, QStringLiteral("Sonar A"), src(QStringLiteral("sa_raw")),
                                                QStringLiteral("Raw")),
                                 dataset_record(wcs, QStringLiteral("Sonar A"),
                                                src(QStringLiteral("sa_proc")), QStringLiteral("Processed")),
                                 dataset_record(wcs, QStringLiteral("Sonar B"), src(QStringLiteral("sb_raw")),
                                                QStringLiteral("Raw"))});
        metadata = cruise_document(QStringLiteral("HX2101_L2"));
        // The uuids are set on this copy alone. The plan is made from datasets as they stand,
        // while the metadata document carries the uuids, which are the same ones registered for
        // the instruments in initTestCase().
        ordered_json instruments = datasets;
        instruments[0]["uuid"] = uuid_a;
        instruments[1]["uuid"] = uuid_a;
        instruments[2]["uuid"] = uuid_b;
        metadata["instruments"] = instruments;
    }
    QString src(const QString& relative) const { return work.file(QStringLiteral("src/") + relative); }
    // Path in the finished package. Without an argument it gives the package directory with no
    // trailing slash, which is the form the expected log lines are built on.
    QString top(const QString& relative = QString()) const {
        return work.file(QStringLiteral("out/HX2101_L2") +
                         (relative.isEmpty() ? QString() : QLatin1Char('/') + relative));
    }
    // Packs into the same out directory on each call, so calling it twice on one Example tests the
    // resumed run.
    PackRun run(int files_in_flight = 0) {
        PackOptions options;
        options.docs_path = src(QStringLiteral("docs"));
        options.tracking_path = src(QStringLiteral("tracking.xlsx"));
        options.settings.files_in_flight = files_in_flight;
        return pack(work.file(QStringLiteral("out")), metadata, plan_for(datasets), options);
    }

    TestWorkspace work;
    ordered_json datasets;
    ordered_json metadata;
};

// Log lines with the run time's value replaced by N: it depends on how long the run took (a loaded machine
// takes over a second).
QStringList timeless(QStringList lines) {
    // The pattern is tied to the end of the line and wants digits on both sides of the point. A
    // line with the time in another form stays as it is and then fails the comparison with the
    // expected log.
    static const QRegularExpression minutes(QStringLiteral("Execution time [0-9]+\\.[0-9]+ minutes$"));
    lines.replaceInStrings(minutes, QStringLiteral("Execution time N minutes"));
    return lines;
}

// Inode and modification time of every data file of the instrument bags.
QMap<QString, QPair<qint64, qint64>> payload_identity(const QString& top) {
    // An unchanged inode and modification time show that a file was neither replaced nor
    // rewritten, which comparing contents could not tell. The keys are paths relative to the
    // package's data directory.
    QMap<QString, QPair<qint64, qint64>> identity;
    for (const QString& file : list_files(top + QStringLiteral("/data"))) {
        // Keeps paths such as HX2101_L2_WCS_SA/data/SA/a.raw and, since "/data/SA" is also the
        // start of it, those under SA_processed. The bag's own log, metadata document and
        // localData.sqlite lie directly in its data directory and are passed over, as are the
        // documents.
        if (!file.contains(QStringLiteral("/data/SA")) && !file.contains(QStringLiteral("/data/SB")))
            continue;
        const FileStat st = stat_path(top + QStringLiteral("/data/") + file);
        identity.insert(file, {st.inode, st.mtime_ns});
    }
    return identity;
}

// Only logs, metadata documents and tag files may be read again by an update.
QStringList payload_checksummed(const QStringList& updates) {
    QStringList names;
    for (const QString& text : updates) {
        if (!text.startsWith(QStringLiteral("Calculating Checksum for ")))
            continue;
        // The prefix "Calculating Checksum for " is 25 characters long, so this leaves the file
        // name.
        const QString name = text.mid(25);
        // What is left, such as a .raw, .csv, .pdf, .xlsx or .sqlite name, is returned, and the
        // callers expect an empty list.
        if (!name.endsWith(QStringLiteral(".log")) && !name.endsWith(QStringLiteral(".json")) &&
            !name.endsWith(QStringLiteral(".txt")))
            names << name;
    }
    return names;
}

// A dataset of three files with the middle one large enough for several chunks.
struct FaultCase {
    explicit FaultCase(const QString& name) : work(name) {
        write_file(src(QStringLiteral("f1.bin")), "first");
        // Three chunks of 4096 bytes, so that a fault at offset 4096 strikes after the first chunk
        // has been copied and before the last.
        write_file(src(QStringLiteral("f2.bin")), QByteArray(3 * 4096, 'b'));
        write_file(src(QStringLiteral("f3.bin")), "third");
        datasets = ordered_json::array(
            {dataset_record(wcs, QStringLiteral("Sonar B"), src(QString()), QStringLiteral("Processed"))});
        metadata = cruise_document(QStringLiteral("FC01"));
        metadata["instruments"] = datasets;
    }
    QString src(const QString& relative) const { return work.file(QStringLiteral("src/") + relative); }
    // Path in the only instrument bag of this package. Sonar B has the short name SB and the type
    // name WCS, hence FC01_WCS_SB, and its processed data lies in data/SB_processed.
    QString bag(const QString& relative = QString()) const {
        return work.file(QStringLiteral("out/FC01/data/FC01_WCS_SB") +
                         (relative.isEmpty() ? QString() : QLatin1Char('/') + relative));
    }
    // Takes the options by value and sets the chunk size, the retry settings and the fault hook
    // itself, whatever the caller put there. Handlers and files_in_flight pass through unchanged.
    // The hook refers to this object, which therefore has to outlive the run.
    PackRun run(PackOptions options = PackOptions()) {
        options.settings.chunk_size = 4096;
        options.settings.tries = 3;
        options.settings.retry_interval_ms = 5;
        // An empty string lets the chunk through, any other text is the error the copy fails with.
        // Each failed attempt at f2.bin meets the hook once at this offset and uses up one of
        // failures_left, so the tests can count attempts from it.
        options.settings.copy_fault = [this](const QString& source, qint64 offset) {
            if (source.endsWith(QStringLiteral("f2.bin")) && offset == 4096 && failures_left.load() > 0) {
                --failures_left;
                return fault_text;
            }
            return QString();
        };
        return pack(work.file(QStringLiteral("out")), metadata, plan_for(datasets), options);
    }

    TestWorkspace work;
    ordered_json datasets;
    ordered_json metadata;
    // Attempts at f2.bin that are still to fail. It is atomic because the hook counts it down
    // while a handler or the test body may read or set it. Tests that want a lasting failure set
    // 1000, far more than the attempts made.
    std::atomic<int> failures_left{0};
    QString fault_text = QStringLiteral("Simulated read error");
};

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot with the same name and
// the ending _data. A new test therefore has to be declared here, and its table must match it by
// name.
class TestPacker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void worked_example_data();
    void worked_example();
    void lasting_failures_data();
    void lasting_failures();
    void copy_failures_data();
    void copy_failures();
    void stop_finishes_current_file_data();
    void stop_finishes_current_file();
    void failure_among_files_in_flight_data();
    void failure_among_files_in_flight();
    void several_raw_datasets_data();
    void several_raw_datasets();
    void documents_error();
    void refusals_end_run_data();
    void refusals_end_run();

private:
    ResourceSandbox sandbox_;
};

// Runs once before the tests, and Qt Test runs none of them if it fails. The sandbox is checked
// first, so that the instrument list is not written unless it was set up.
void TestPacker::initTestCase() {
    QVERIFY(sandbox_.ok());
    // Each entry holds name, type, short name, type name, flatten (Y or N), extension filter and
    // uuid. Sonar A flattens and takes raw files only, and Sonar B does neither. Sonar A2 shares
    // the short name SA with Sonar A, which refusals_end_run() needs for two instruments that
    // claim one directory.
    set_instruments({{QStringLiteral("Sonar A"), wcs, QStringLiteral("SA"), QStringLiteral("WCS"),
                      QStringLiteral("Y"), QStringLiteral("raw"), QLatin1String(uuid_a)},
                     {QStringLiteral("Sonar B"), wcs, QStringLiteral("SB"), QStringLiteral("WCS"),
                      QStringLiteral("N"), QVariant(), QLatin1String(uuid_b)},
                     {QStringLiteral("Sonar A2"), wcs, QStringLiteral("SA"), QStringLiteral("WCS"),
                      QStringLiteral("N"), QVariant(), QVariant()}});
}

// Both rows are held to the same expected tree, logs and order of messages, so copying four files
// at once must not show in the result.
void TestPacker::worked_example_data() {
    QTest::addColumn<int>("files_in_flight");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("four at once") << 4;
}

// Checks a fresh package completely, then packs again over it. The second half depends on the
// first, since it compares inodes, times and the manifest with what the first run left.
void TestPacker::worked_example() {
    QFETCH(int, files_in_flight);
    Example example(QStringLiteral("packer_worked_example"));
    const PackRun first = example.run(files_in_flight);
    QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.join(QLatin1Char('\n'))));
    QVERIFY(first.finished);

    const QString sa_bag = QStringLiteral("data/HX2101_L2_WCS_SA/");
    const QString sb_bag = QStringLiteral("data/HX2101_L2_WCS_SB/");
    QStringList tree{QStringLiteral("bag-info.txt"),
                     QStringLiteral("bagit.txt"),
                     QStringLiteral("manifest-md5.txt"),
                     QStringLiteral("tagmanifest-md5.txt"),
                     QStringLiteral("data/HX2101_L2-metadata.json"),
                     QStringLiteral("data/HX2101_L2_packager.log"),
                     QStringLiteral("data/docs/plans/plan.pdf"),
                     QStringLiteral("data/docs/readme.txt"),
                     QStringLiteral("data/omics/tracking.xlsx")};
    // Both bags carry the same four tag files and a localData.sqlite, so only their data differs
    // below.
    for (const QString& bag : {sa_bag, sb_bag})
        for (const char* tag : {"bag-info.txt", "bagit.txt", "manifest-md5.txt", "tagmanifest-md5.txt",
                                "data/localData.sqlite"})
            tree << bag + QLatin1String(tag);
    // The raw file day2/b.raw lands directly in SA because Sonar A flattens, and notes.txt is
    // missing because of the extension filter. The processed dataset keeps its grid directory and
    // its .csv files, so neither rule touches it although the instrument is the same.
    tree << sa_bag + QStringLiteral("data/HX2101_L2_WCS_SA-metadata.json")
         << sa_bag + QStringLiteral("data/HX2101_L2_WCS_SA_packager.log")
         << sa_bag + QStringLiteral("data/SA/a.raw") << sa_bag + QStringLiteral("data/SA/b.raw")
         << sa_bag + QStringLiteral("data/SA_processed/grid/p2.csv")
         << sa_bag + QStringLiteral("data/SA_processed/p1.csv")
         << sb_bag + QStringLiteral("data/HX2101_L2_WCS_SB-metadata.json")
         << sb_bag + QStringLiteral("data/HX2101_L2_WCS_SB_packager.log")
         << sb_bag + QStringLiteral("data/SB/x.raw");
    // QCOMPARE compares lists by position, so the expected names must be in the sorted order that
    // list_files() gives. Comparing the whole list also catches a stray file, not just a missing
    // one.
    tree.sort();
    QCOMPARE(list_files(example.top()), tree);
    QCOMPARE(check_bag(example.top()), QStringList());
    QVERIFY(
        read_file(example.top(sa_bag + QStringLiteral("bag-info.txt"))).contains("\nInstrument: Sonar A\n"));
    QVERIFY(
        read_file(example.top(sb_bag + QStringLiteral("bag-info.txt"))).contains("\nInstrument: Sonar B\n"));

    // Metadata documents, byte for byte.
    const QString cruise = QStringLiteral(
        "{\"cruise_id\": \"HX2101\", \"segment_id\": \"L2\", \"package_id\": \"HX2101_L2\", "
        "\"master_release_date\": "
        "\"2023-01-01\", \"ship\": \"Tessarine\", \"ship_uuid\": \"c5f3e4d6-7d80-4192-acb3-d4e5f6071823\", "
        "\"departure_port\": \"Honolulu, HI\", \"departure_date\": \"2021-03-01\", \"arrival_port\": "
        "\"Seattle, WA\", "
        "\"arrival_date\": \"2021-03-20\", \"sea_area\": \"North Pacific Ocean\", \"cruise_title\": "
        "\"Cr\\u00e9ation d'\\u00e9t\\u00e9\", \"cruise_purpose\": \"Survey\", \"cruise_description\": "
        "\"Line \\\"A\\\"\", "
        "\"metadata_author\": {\"name\": \"Ana Ruiz\", \"uuid\": \"0f0e0d0c-0b0a-4908-8706-050403020100\", "
        "\"phone\": null, "
        "\"email\": \"ana@example.org\"}, \"sponsors\": [{\"name\": \"Velmar Institute\", \"uuid\": null}], "
        "\"projects\": [], \"instruments\": [");
    const QString sa_raw = example.src(QStringLiteral("sa_raw")),
                  sa_proc = example.src(QStringLiteral("sa_proc")),
                  sb_raw = example.src(QStringLiteral("sb_raw"));
    // Closes the array but not the document: the cruise document adds just a brace, the bag
    // documents go on with package_instruments. The short names are empty in this list and filled
    // in only in the records of package_instruments.
    const QString instruments =
        record_text(QStringLiteral("Sonar A"), QString(), sa_raw, QStringLiteral("Raw"), uuid_a) +
        QStringLiteral("}, ") +
        record_text(QStringLiteral("Sonar A"), QString(), sa_proc, QStringLiteral("Processed"), uuid_a) +
        QStringLiteral("}, ") +
        record_text(QStringLiteral("Sonar B"), QString(), sb_raw, QStringLiteral("Raw"), uuid_b) +
        QStringLiteral("}]");
    QCOMPARE(QString::fromLatin1(read_file(example.top(QStringLiteral("data/HX2101_L2-metadata.json")))),
             cruise + instruments + QLatin1Char('}'));
    // The entries are keyed by directory name, one for each dataset in the bag. The processed
    // entry states the instrument's flatten and extensions values as well, although its files were
    // packed without applying them.
    const QString sa_doc =
        cruise + instruments + QStringLiteral(", \"package_instruments\": {\"SA\": ") +
        record_text(QStringLiteral("Sonar A"), QStringLiteral("SA"), sa_raw, QStringLiteral("Raw"), uuid_a) +
        QStringLiteral(
            ", \"type_name\": \"WCS\", \"flatten\": true, \"extensions\": \"raw\", \"dir_name\": \"SA\", "
            "\"bag_name\": \"HX2101_L2_WCS_SA\"}, \"SA_processed\": ") +
        record_text(QStringLiteral("Sonar A"), QStringLiteral("SA"), sa_proc, QStringLiteral("Processed"),
                    uuid_a) +
        QStringLiteral(", \"type_name\": \"WCS\", \"flatten\": true, \"extensions\": \"raw\", \"dir_name\": "
                       "\"SA_processed\", \"bag_name\": \"HX2101_L2_WCS_SA\"}}}");
    QCOMPARE(QString::fromLatin1(
                 read_file(example.top(sa_bag + QStringLiteral("data/HX2101_L2_WCS_SA-metadata.json")))),
             sa_doc);
    // Sonar B was registered without an extension filter, which appears as null and not as an
    // empty string.
    const QString sb_doc =
        cruise + instruments + QStringLiteral(", \"package_instruments\": {\"SB\": ") +
        record_text(QStringLiteral("Sonar B"), QStringLiteral("SB"), sb_raw, QStringLiteral("Raw"), uuid_b) +
        QStringLiteral(
            ", \"type_name\": \"WCS\", \"flatten\": false, \"extensions\": null, \"dir_name\": \"SB\", "
            "\"bag_name\": \"HX2101_L2_WCS_SB\"}}}");
    QCOMPARE(QString::fromLatin1(
                 read_file(example.top(sb_bag + QStringLiteral("data/HX2101_L2_WCS_SB-metadata.json")))),
             sb_doc);

    // Logs, line by line.
    const QString top = example.top();
    const QString sa_data = example.top(sa_bag + QStringLiteral("data"));
    QCOMPARE(
        timeless(log_lines(example.top(QStringLiteral("data/HX2101_L2_packager.log")))),
        QStringList(
            {QStringLiteral("INFO:Orvelle: Starting packaging ") + top,
             QStringLiteral("INFO:Orvelle: Orvelle version: 3.3.2"),
             QStringLiteral("INFO:Orvelle.Packing: 2 document files copied"),
             QStringLiteral("INFO:Orvelle.Packing: Omics tracking sheet copied"),
             QStringLiteral("INFO:Orvelle.Packing: Starting to pack HX2101_L2_WCS_SA"),
             QStringLiteral("INFO:Orvelle.Packing: %1/data/HX2101_L2_WCS_SA packaging complete").arg(top),
             QStringLiteral("INFO:Orvelle.Packing: Starting to pack HX2101_L2_WCS_SB"),
             QStringLiteral("INFO:Orvelle.Packing: %1/data/HX2101_L2_WCS_SB packaging complete").arg(top),
             QStringLiteral("INFO:Orvelle: Execution time N minutes")}));
    // SA is reported as created twice because sa_raw and its subdirectory day2 both flatten into
    // it, while SA_processed and grid are two directories of their own. The lines also fix the
    // order: a directory's own files come before those of its subdirectories, and the filter's
    // summary comes after the copies.
    QCOMPARE(
        timeless(log_lines(example.top(sa_bag + QStringLiteral("data/HX2101_L2_WCS_SA_packager.log")))),
        QStringList(
            {QStringLiteral("INFO:Packer: Starting packaging HX2101_L2_WCS_SA"),
             QStringLiteral("INFO:Packer: Orvelle version: 3.3.2"),
             QStringLiteral("INFO:Packer: Starting to pack SA"),
             QStringLiteral("INFO:Packer: Created directory: ") + sa_data + QStringLiteral("/SA"),
             QStringLiteral("INFO:Packer: Created directory: ") + sa_data + QStringLiteral("/SA"),
             QStringLiteral("INFO:Packer: COPYING: ") + sa_raw + QStringLiteral("/a.raw"),
             QStringLiteral("INFO:Packer: COPYING: ") + sa_raw + QStringLiteral("/day2/b.raw"),
             QStringLiteral("INFO:Packer: 1 file left out by the extension filter (.txt: 1)"),
             QStringLiteral("INFO:Packer: Packing SA complete"),
             QStringLiteral("INFO:Packer: Starting to pack SA_processed"),
             QStringLiteral("INFO:Packer: Created directory: ") + sa_data + QStringLiteral("/SA_processed"),
             QStringLiteral("INFO:Packer: Created directory: ") + sa_data +
                 QStringLiteral("/SA_processed/grid"),
             QStringLiteral("INFO:Packer: COPYING: ") + sa_proc + QStringLiteral("/p1.csv"),
             QStringLiteral("INFO:Packer: COPYING: ") + sa_proc + QStringLiteral("/grid/p2.csv"),
             QStringLiteral("INFO:Packer: Packing SA_processed complete"),
             QStringLiteral("INFO:Packer: Execution time N minutes")}));
    // The five data files: a.raw, b.raw, p1.csv, p2.csv and x.raw. The documents and the tracking
    // sheet are copied without such a message.
    QCOMPARE(first.count(QStringLiteral("COPYING: ")), 5);
    // One message for each dataset, not for each bag, so SA appears twice for its raw and its
    // processed data.
    QCOMPARE(
        first.updates.filter(QStringLiteral("Packing HX2101_L2_")),
        QStringList({QStringLiteral("Packing HX2101_L2_WCS_SA"), QStringLiteral("Packing HX2101_L2_WCS_SA"),
                     QStringLiteral("Packing HX2101_L2_WCS_SB")}));
    // Even on the first run no data file may be announced as read again for its checksum. The
    // updates of the finishing step are included, since it writes checksums too.
    QCOMPARE(payload_checksummed(first.updates + first.finish_updates), QStringList());
    // The worker's last step is the flush of what it wrote to the drive.
    QCOMPARE(first.updates.last(), QStringLiteral("Writing to the drive \u2026"));

    // A second run over the finished package copies nothing, reads no payload file and leaves it valid.
    const auto identity = payload_identity(top);
    // Guards the comparison further down: if the filter matched nothing, two empty maps would be
    // equal and prove nothing.
    QCOMPARE(identity.size(), 5);
    const QByteArray top_manifest = read_file(example.top(QStringLiteral("manifest-md5.txt")));
    const PackRun second = example.run(files_in_flight);
    QVERIFY(second.errors.isEmpty());
    QVERIFY(second.finished);
    QCOMPARE(second.count(QStringLiteral("COPYING: ")), 0);
    QCOMPARE(second.count(QStringLiteral("SKIPPING: ")), 7); // five data files and two documents
    QCOMPARE(payload_checksummed(second.updates + second.finish_updates), QStringList());
    QCOMPARE(payload_identity(top), identity);
    QCOMPARE(check_bag(top), QStringList());
    // Only the number of lines is compared. The logs are written anew, so their checksums may
    // change between runs, while the number of listed files must not.
    QCOMPARE(read_file(example.top(QStringLiteral("manifest-md5.txt"))).count('\n'),
             top_manifest.count('\n'));
    const QStringList second_log = log_lines(example.top(QStringLiteral("data/HX2101_L2_packager.log")));
    // The log is replaced by a resumed run and not added to: it begins with the start line and
    // holds a single run time.
    QCOMPARE(second_log.first(), QStringLiteral("INFO:Orvelle: Starting packaging ") + top);
    QCOMPARE(second_log.filter(QStringLiteral("Execution time")).size(), 1);
}

void TestPacker::copy_failures_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("answer"); // -1 none, 0 Continue, 1 Skip File, 2 Abort Packaging
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QStringList>("waited");
    // Three attempts are allowed. The first two fail and are followed by waits of 5 and 10 ms, and
    // the third succeeds. The last wait is logged once more when the copy goes through, which
    // gives the third value.
    QTest::newRow("succeeds after retries") << 2 << -1 << true << QStringList{"0.005", "0.01", "0.01"};
    // Three attempts fail with two waits between them, then the question comes. The handler leaves
    // one more failure, so after Continue the waits start again at 5 ms, and that value is logged
    // a second time on success.
    QTest::newRow("continue") << 4 << 0 << true << QStringList{"0.005", "0.01", "0.005", "0.005"};
    // Three attempts have only two waits between them, and as the copy does not succeed no further
    // line is logged. The same holds for the abort below.
    QTest::newRow("skip file") << 1000 << 1 << false << QStringList{"0.005", "0.01"};
    QTest::newRow("abort packaging") << 1000 << 2 << false << QStringList{"0.005", "0.01"};
}

// Errors that may pass use up the three tries before the question is asked. Errors that waiting
// cannot cure, such as a full disk, lead to it after one attempt and put a plain sentence before
// the system's text.
void TestPacker::lasting_failures_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("attempts"); // before the question
    QTest::addColumn<QString>("sentence");
    QTest::newRow("may pass: tried again") << "[Errno 5] Input/output error: 'x'" << 3 << "";
    QTest::newRow("disk full") << "[Errno 28] No space left on device: 'x'" << 1
                               << "The destination disk is full.";
    QTest::newRow("file too large") << "[Errno 27] File too large: 'x'" << 1
                                    << "The destination drive cannot hold a file this large.";
    QTest::newRow("read-only") << "[Errno 30] Read-only file system: 'x'" << 1
                               << "The destination drive is read-only.";
    QTest::newRow("a source's invalid argument: tried again")
        << "[Errno 22] Invalid argument: 'x'" << 3 << "";
}

void TestPacker::lasting_failures() {
    QFETCH(QString, error);
    QFETCH(int, attempts);
    QFETCH(QString, sentence);
    FaultCase fc(QStringLiteral("packer_lasting_failures"));
    fc.failures_left = 1000;
    fc.fault_text = error;
    PackOptions options;
    // Starts at -1 so that the test fails if the question is never asked.
    int attempts_before = -1;
    options.handlers.copy_error = [&](PackControl& control, const QString&, const QString&) {
        // The hook takes one off failures_left for each failed attempt, so the difference from
        // 1000 is the number of attempts made before the question.
        attempts_before = 1000 - fc.failures_left.load();
        control.skip_file();
    };
    const PackRun run = fc.run(options);
    QCOMPARE(attempts_before, attempts);
    QCOMPARE(run.copy_errors.size(), 1);
    // Without a sentence the error must arrive unaltered, otherwise the sentence comes first, then
    // a space and the error.
    QCOMPARE(run.copy_errors.first().second,
             sentence.isEmpty() ? error : sentence + QLatin1Char(' ') + error);
}

// Updates a finished package in which one file has changed, so that a failing copy meets an older
// good copy at its destination. That shows both what the retries do and what becomes of the old
// file.
void TestPacker::copy_failures() {
    QFETCH(int, failures);
    QFETCH(int, answer);
    QFETCH(bool, copied);
    QFETCH(QStringList, waited);
    FaultCase fc(QStringLiteral("packer_copy_failures"));
    QVERIFY(fc.run().finished); // a complete package first
    // One byte longer than before, so the change can be seen from the size and does not depend on
    // the resolution of file times. The extra byte also makes a fourth, very short chunk.
    const QByteArray changed(3 * 4096 + 1, 'n');
    write_file(fc.src(QStringLiteral("f2.bin")), changed); // so that it is copied again

    // Set after the first run, which had to go through without faults.
    fc.failures_left = failures;
    PackOptions options;
    // Stands in for the user's answer. With answer -1 it should not be called at all, which the
    // number of copy_errors below confirms.
    options.handlers.copy_error = [&](PackControl& control, const QString&, const QString&) {
        if (answer == 0) {
            fc.failures_left = 1; // fails once more, then goes through
            control.go_on();
        } else if (answer == 1) {
            control.skip_file();
        } else {
            control.interrupt();
        }
    };
    const PackRun run = fc.run(options);
    // A copy that failed and was answered is not an error of the run, not even after an abort. It
    // is found in copy_errors instead.
    QVERIFY(run.errors.isEmpty());
    const QString f2 = fc.src(QStringLiteral("f2.bin"));
    // f1.bin and f3.bin are unchanged and must not be copied again. f2.bin is announced once,
    // however many attempts it takes.
    QCOMPARE(run.updates.filter(QStringLiteral("COPYING: ")),
             QStringList({QStringLiteral("COPYING: ") + f2}));
    QCOMPARE(run.copy_errors.size(), answer < 0 ? 0 : 1);
    if (answer >= 0)
        QCOMPARE(run.copy_errors.first(), qMakePair(f2, QStringLiteral("Simulated read error")));
    // Skipping a file still counts as going through, and only the abort does not.
    QCOMPARE(run.went_through, answer != 2);

    const QStringList log = log_lines(fc.work.file(QStringLiteral("out/FC01/data/FC01_packager.log")));
    QStringList waited_lines;
    for (const QString& seconds : waited)
        waited_lines << QStringLiteral("WARNING:Orvelle.Packing: Packaging waited %1 seconds to copy %2")
                            .arg(seconds, f2);
    QCOMPARE(log.filter(QStringLiteral("Packaging waited")), waited_lines);
    QCOMPARE(log.contains(
                 QStringLiteral(
                     "WARNING:Orvelle.Packing: %1 was skipped due to copying error \"Simulated read error\"")
                     .arg(f2)),
             answer == 1);

    // A copy that broke off leaves nothing behind: no truncated file, no entry, the bag stays valid.
    QCOMPARE(QFile::exists(fc.bag(QStringLiteral("data/SB_processed/f2.bin"))), copied);
    if (copied)
        QCOMPARE(read_file(fc.bag(QStringLiteral("data/SB_processed/f2.bin"))), changed);
    else
        QVERIFY(log.contains(
            QStringLiteral("WARNING:Orvelle.Packing: %1 was removed because its copy did not complete")
                .arg(fc.bag(QStringLiteral("data/SB_processed/f2.bin")))));
    // The bag must be valid for every answer, while the whole package is checked only if the run
    // finished, since an abort leaves it incomplete.
    QCOMPARE(check_bag(fc.bag(), false, true), QStringList());
    if (run.finished)
        QCOMPARE(check_bag(fc.work.file(QStringLiteral("out/FC01"))), QStringList());
}

void TestPacker::stop_finishes_current_file_data() {
    QTest::addColumn<int>("files_in_flight");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("three at once") << 3;
}

// Asks for a stop as soon as the first file is announced. That file must be completed, and no
// other may be announced or left in the bag.
void TestPacker::stop_finishes_current_file() {
    // With several files at once, the files after the announced one are under way or done when the stop
    // comes: they are stopped and removed, so that the package holds what the run announced.
    QFETCH(int, files_in_flight);
    FaultCase fc(QStringLiteral("packer_stop"));
    // Each file is filled with its own digit, '1', '2' or '3', so that comparing contents also
    // shows whether the right file was kept.
    for (const char* name : {"f1.bin", "f2.bin", "f3.bin"})
        write_file(fc.src(QLatin1String(name)), QByteArray(5 * 4096, name[1])); // several chunks each
    QString first;
    PackOptions options;
    options.settings.files_in_flight = files_in_flight;
    options.handlers.update = [&](PackControl& control, const QString& text) {
        // Stops once only, at the first announcement, and remembers the file named there instead
        // of assuming which one comes first. The prefix "COPYING: " is 9 characters long.
        if (first.isEmpty() && text.startsWith(QStringLiteral("COPYING: "))) {
            first = text.mid(9);
            control.stop();
        }
    };
    const PackRun run = fc.run(options);
    QVERIFY(!run.went_through);
    QCOMPARE(run.updates.filter(QStringLiteral("COPYING: ")),
             QStringList({QStringLiteral("COPYING: ") + first}));
    const QStringList copied = list_files(fc.bag(QStringLiteral("data/SB_processed")));
    // Must come before the next line: QCOMPARE leaves the test on a mismatch, so copied.first() is
    // not reached with an empty list.
    QCOMPARE(copied, QStringList({QFileInfo(first).fileName()}));
    QCOMPARE(read_file(fc.bag(QStringLiteral("data/SB_processed/")) + copied.first()), read_file(first));
    // The bag is still finished by the worker and lists what it holds.
    QCOMPARE(check_bag(fc.bag(), false, true), QStringList());
}

void TestPacker::failure_among_files_in_flight_data() {
    QTest::addColumn<bool>("skip");
    QTest::newRow("skip file") << true;
    QTest::newRow("abort packaging") << false;
}

void TestPacker::failure_among_files_in_flight() {
    // The middle file keeps failing while the files around it are copied at once: the question names it, and
    // what is logged and shown keeps the list's order. After "Abort Packaging" the file copied after it is
    // not kept; after "Skip File" it is.
    QFETCH(bool, skip);
    FaultCase fc(QStringLiteral("packer_failure_in_flight"));
    // Made four chunks long, so that f3.bin is no longer copied in one step while f2.bin is
    // failing.
    write_file(fc.src(QStringLiteral("f3.bin")), QByteArray(4 * 4096, 'c'));
    fc.failures_left = 1000;
    PackOptions options;
    options.settings.files_in_flight = 3;
    options.handlers.copy_error = [&](PackControl& control, const QString&, const QString&) {
        if (skip)
            control.skip_file();
        else
            control.interrupt();
    };
    const PackRun run = fc.run(options);
    const QString f1 = fc.src(QStringLiteral("f1.bin"));
    const QString f2 = fc.src(QStringLiteral("f2.bin"));
    const QString f3 = fc.src(QStringLiteral("f3.bin"));
    QCOMPARE(run.copy_errors, (QList<QPair<QString, QString>>{{f2, QStringLiteral("Simulated read error")}}));
    // f2.bin is announced although its copy fails. f3.bin may already be copied by then, but it is
    // announced only after the question about f2.bin is settled, and not at all after an abort.
    QStringList copying{QStringLiteral("COPYING: ") + f1, QStringLiteral("COPYING: ") + f2};
    if (skip)
        copying << QStringLiteral("COPYING: ") + f3;
    QCOMPARE(run.updates.filter(QStringLiteral("COPYING: ")), copying);
    const QStringList bag_log = log_lines(fc.bag(QStringLiteral("data/FC01_WCS_SB_packager.log")));
    // The bag's log must hold the same files in the same order as the messages to the window. The
    // replacement works on a copy, so copying itself keeps its text.
    QCOMPARE(bag_log.filter(QStringLiteral("COPYING: ")),
             QStringList(copying).replaceInStrings(QStringLiteral("COPYING: "),
                                                   QStringLiteral("INFO:Packer: COPYING: ")));
    QStringList kept{QStringLiteral("f1.bin")};
    if (skip)
        kept << QStringLiteral("f3.bin");
    QCOMPARE(list_files(fc.bag(QStringLiteral("data/SB_processed"))), kept);
    QCOMPARE(check_bag(fc.bag(), false, true), QStringList());
    QCOMPARE(run.finished, skip);
    if (run.finished)
        QCOMPARE(check_bag(fc.work.file(QStringLiteral("out/FC01"))), QStringList());
}

// Two raw datasets of one instrument make the worker ask before it packs. The rows give both
// answers.
void TestPacker::several_raw_datasets_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestPacker::several_raw_datasets() {
    QFETCH(bool, yes);
    TestWorkspace work(QStringLiteral("packer_two_raw"));
    write_file(work.file(QStringLiteral("src/one/a.raw")), "a");
    write_file(work.file(QStringLiteral("src/two/b.raw")), "b");
    ordered_json metadata = cruise_document(QStringLiteral("TR01"));
    const ordered_json datasets =
        ordered_json::array({dataset_record(wcs, QStringLiteral("Sonar A"),
                                            work.file(QStringLiteral("src/one")), QStringLiteral("Raw")),
                             dataset_record(wcs, QStringLiteral("Sonar A"),
                                            work.file(QStringLiteral("src/two")), QStringLiteral("Raw"))});
    metadata["instruments"] = datasets;
    PackOptions options;
    // go_on() accepts the two datasets, interrupt() ends the run before anything is packed.
    options.handlers.multi_raw = [&](PackControl& control, const QString&) {
        if (yes)
            control.go_on();
        else
            control.interrupt();
    };
    const PackRun run = pack(work.file(QStringLiteral("out")), metadata, plan_for(datasets), options);
    // One question for the instrument, not one for each dataset.
    QCOMPARE(run.raw_questions.size(), 1);
    QVERIFY(run.raw_questions.first().contains(QStringLiteral("\n   Water Column Sonar Sonar A\n")));
    QCOMPARE(run.went_through, yes);
    const QString bag = work.file(QStringLiteral("out/TR01/data/TR01_WCS_SA/data/"));
    // With a yes each dataset gets its own directory: the first keeps the name SA, the second
    // becomes SA-1, so files from the two cannot overwrite each other.
    QCOMPARE(QFile::exists(bag + QStringLiteral("SA/a.raw")), yes);
    QCOMPARE(QFile::exists(bag + QStringLiteral("SA-1/b.raw")), yes);
    if (yes) {
        QCOMPARE(check_bag(work.file(QStringLiteral("out/TR01"))), QStringList());
    } else {
        // The question comes before any packing, so a no leaves no message and no bag directory.
        // The manifest check holds for an empty file and also for a missing one, as QFileInfo
        // reports size 0 for both.
        QVERIFY(run.updates.isEmpty());
        QVERIFY(!QFile::exists(work.file(QStringLiteral("out/TR01/data/TR01_WCS_SA"))));
        QCOMPARE(QFileInfo(work.file(QStringLiteral("out/TR01/manifest-md5.txt"))).size(), 0);
    }
}

// An error while documents are copied ends the run without a question, unlike a failing data file.
// It calls pack() directly because FaultCase::run() would replace the fault hook set here.
void TestPacker::documents_error() {
    FaultCase fc(QStringLiteral("packer_documents_error"));
    write_file(fc.work.file(QStringLiteral("docs/a.txt")), "a");
    write_file(fc.work.file(QStringLiteral("docs/b.txt")), QByteArray(2 * 4096, 'b'));
    PackOptions options;
    options.docs_path = fc.work.file(QStringLiteral("docs"));
    options.settings.chunk_size = 4096;
    // Lets the first chunk of b.txt through and fails each one after it. Since b.txt has two
    // chunks, the copy breaks off half way and there is a partial file to clean up.
    options.settings.copy_fault = [](const QString& source, qint64 offset) {
        return source.endsWith(QStringLiteral("b.txt")) && offset > 0 ? QStringLiteral("Disk gone")
                                                                      : QString();
    };
    const PackRun run =
        pack(fc.work.file(QStringLiteral("out")), fc.metadata, plan_for(fc.datasets), options);
    // The message itself starts with a space, so the log line expected below has two spaces after
    // the colon.
    const QString error = QStringLiteral(" Error \"Disk gone\" occurred trying to copy document files");
    QCOMPARE(run.errors, QStringList({error}));
    QVERIFY(run.updates.contains(error));
    QVERIFY(!run.went_through);
    // The final flush is not reached after an error.
    QVERIFY(!run.updates.contains(QStringLiteral("Writing to the drive \u2026")));
    QCOMPARE(log_lines(fc.work.file(QStringLiteral("out/FC01/data/FC01_packager.log"))).last(),
             QStringLiteral("CRITICAL:Orvelle.Packing: ") + error);
    QVERIFY(!QFile::exists(fc.work.file(QStringLiteral("out/FC01/data/docs/b.txt")))); // no partial document
    // Documents are copied before the instrument data, so the bag was not even begun.
    QVERIFY(!QFile::exists(fc.bag()));
}

void TestPacker::refusals_end_run_data() {
    QTest::addColumn<QString>("case_name");
    QTest::newRow("flattened names collide") << "collision";
    QTest::newRow("two instruments, one directory") << "directory";
    QTest::newRow("line break in a name") << "line break";
    QTest::newRow("package inside the data") << "package inside";
    QTest::newRow("data inside the package") << "data inside";
}

// Each case is a plan that cannot be packed correctly. The run must end with one error that names
// the cause, and it must do so before the first file is copied.
void TestPacker::refusals_end_run() {
    QFETCH(QString, case_name);
    TestWorkspace work(QStringLiteral("packer_refusals"));
    write_file(work.file(QStringLiteral("src/a/x.raw")), "one");
    write_file(work.file(QStringLiteral("src/b/x.raw")), "two");
    write_file(work.file(QStringLiteral("src2/y.raw")), "three");
    ordered_json datasets = ordered_json::array();
    QString expected;
    if (case_name == QLatin1String("collision")) {
        datasets.push_back(dataset_record(wcs, QStringLiteral("Sonar A"), work.file(QStringLiteral("src")),
                                          QStringLiteral("Raw")));
        // Sonar A flattens, so a/x.raw and b/x.raw would both become SA/x.raw. The error names the
        // second of them.
        expected = work.file(QStringLiteral("src/b/x.raw"));
    } else if (case_name == QLatin1String("directory")) {
        datasets.push_back(dataset_record(wcs, QStringLiteral("Sonar A"), work.file(QStringLiteral("src/a")),
                                          QStringLiteral("Raw")));
        datasets.push_back(dataset_record(wcs, QStringLiteral("Sonar A2"), work.file(QStringLiteral("src2")),
                                          QStringLiteral("Raw")));
        // Sonar A and Sonar A2 have the same short name and both datasets are raw, so both would
        // be packed into SA. The later one is named.
        expected = QStringLiteral("\"Sonar A2\" (Raw)");
    } else if (case_name == QLatin1String("package inside")) {
        // The destination lies in the directory being packed: the package would be copied into itself.
        datasets.push_back(dataset_record(wcs, QStringLiteral("Sonar B"), work.file(QStringLiteral(".")),
                                          QStringLiteral("Raw")));
        expected = QStringLiteral("lies inside the data directory of \"Sonar B\" (Raw)");
    } else if (case_name == QLatin1String("data inside")) {
        // The reverse of the case above: the data path points into the package that is about to be
        // written, out/RF01.
        datasets.push_back(dataset_record(wcs, QStringLiteral("Sonar B"),
                                          work.file(QStringLiteral("out/RF01/data")), QStringLiteral("Raw")));
        expected = QStringLiteral("lies inside the package directory");
    } else {
        // The file name holds a real line break, which would split an entry of a line-based
        // manifest. The message has to show it as a backslash and an n, so that it stays on one
        // line.
        write_file(work.file(QStringLiteral("src2/bad\nname.raw")), "four");
        datasets.push_back(dataset_record(wcs, QStringLiteral("Sonar B"), work.file(QStringLiteral("src2")),
                                          QStringLiteral("Raw")));
        expected = QStringLiteral("bad\\nname.raw");
    }
    ordered_json metadata = cruise_document(QStringLiteral("RF01"));
    metadata["instruments"] = datasets;
    const PackRun run = pack(work.file(QStringLiteral("out")), metadata, plan_for(datasets));
    QCOMPARE(run.errors.size(), 1);
    // Checks the fixed beginning and end of the message and the cause between them, but not the
    // wording around the cause.
    QVERIFY2(run.errors.first().startsWith(QStringLiteral(" Error \"")) &&
                 run.errors.first().contains(expected) &&
                 run.errors.first().endsWith(QStringLiteral("occurred while packing data,")),
             qPrintable(run.errors.first()));
    QVERIFY(!run.went_through);
    // No copy may even be announced, although every case also has files that could have been
    // copied without trouble.
    QCOMPARE(run.count(QStringLiteral("COPYING: ")), 0);
    // Looks on the disk as well, so that a file copied without a message would be found.
    for (const QString& file : list_files(work.file(QStringLiteral("out/RF01/data"))))
        QVERIFY2(!file.endsWith(QStringLiteral(".raw")), qPrintable(file));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPacker)
#include "test_packer.moc"
