// The checks before a packaging run on a package record, without a window: each finding's text, level,
// mark and fields, in the order the checks run, against the sandbox's reference lists.

#include "bagger/json_text.h"
#include "job/record_checks.h"
#include "records/database.h"
#include "support/reference_seed.h"
#include "support/resource_sandbox.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A fixed current day handed to check_record, so the findings about dates after today do not
// depend on the clock. The passing record ends on 2024-01-20, before it; a case that wants a date
// in the future uses June 2024.
const QDate today(2024, 5, 10);

// A record that passes every check: `<tmp>` stands for the test's temporary directory.
ordered_json passing_record() {
    // Parsed anew on each call, so one run can overwrite members without touching the next. The
    // UUIDs are empty or null and one name starts in lower case on purpose: none of these may
    // raise a finding.
    return parse_json(QStringLiteral(R"j({
        "package_id": "VA0101", "cruise_id": "VA0101", "segment_id": "", "destination_path": "<tmp>/out",
        "cruise_title": "A cruise", "departure_port": "Test Port Alpha", "departure_time": "2024-01-02",
        "arrival_port": "Test Port Beta", "arrival_time": "2024-01-20", "ship": "RV Test Vessel",
        "sea_area": "Test Sea", "metadata_author": "Bob Baker", "docs_path": "",
        "sponsors": [{"name": "Org One", "uuid": ""}], "funders": [{"name": "Org Two", "uuid": null}],
        "scientists": [{"name": "alice Able", "uuid": ""}],
        "datasets": [{"type": "Multibeam Bathymetry", "instrument": "Multibeam T", "data_path": "<tmp>/raw",
                      "status": "Raw"}],
        "omics": {}})j"));
}

// Takes the text by value and edits that copy. Both the record's JSON and the expected lines pass
// through here, so they name the same directory. The path goes into JSON text unescaped, so it
// must hold no quote or backslash.
QString expand(QString text, const QString& tmp) {
    return text.replace(QStringLiteral("<tmp>"), tmp);
}

// Turns a JSON member into what a database column would hold: a missing or null member gives a
// null QVariant, a string gives its bare text, and an array or object gives its JSON text. So
// funders given as the string "[]" and sponsors given as a real array both arrive as JSON text.
QVariant column(const ordered_json& record, const char* key) {
    // The presence test must come first, because reading an absent key of a const JSON object is
    // undefined.
    if (!record.contains(key) || record[key].is_null())
        return QVariant();
    const ordered_json& value = record[key];
    // Dumping a string would keep its quotes, and a ship would then be compared with its list as
    // "RV Test Vessel" in quotes.
    return value.is_string() ? QVariant(to_qt(value.get<std::string>())) : QVariant(dump_json_text(value));
}

PackageRecord package_record(const ordered_json& json) {
    PackageRecord record;
    // Pairs each JSON key with a pointer to the member it fills. A key missing from the JSON
    // leaves a null value there rather than failing.
    const std::pair<const char*, QVariant PackageRecord::*> columns[] = {
        {"package_id", &PackageRecord::package_id},
        {"cruise_id", &PackageRecord::cruise_id},
        {"segment_id", &PackageRecord::segment_id},
        {"destination_path", &PackageRecord::destination_path},
        {"cruise_title", &PackageRecord::cruise_title},
        {"departure_port", &PackageRecord::departure_port},
        {"departure_time", &PackageRecord::departure_time},
        {"arrival_port", &PackageRecord::arrival_port},
        {"arrival_time", &PackageRecord::arrival_time},
        {"ship", &PackageRecord::ship},
        {"sea_area", &PackageRecord::sea_area},
        {"metadata_author", &PackageRecord::metadata_author},
        {"sponsors", &PackageRecord::sponsors},
        {"funders", &PackageRecord::funders},
        {"scientists", &PackageRecord::scientists},
    };
    for (const auto& [key, member] : columns)
        record.*member = column(json, key);
    // A datasets array or an omics object becomes JSON text here, and a null one becomes a null
    // value, the same as for the people and organization lists.
    record.docs_path = column(json, "docs_path");
    record.datasets = column(json, "datasets");
    record.omics = column(json, "omics");
    return record;
}

// A finding as one line: "C" or "W", the mark ("red", "yellow"), the fields, then the text.
QStringList lines(const CheckResult& result) {
    // Keeps the findings in the order the checks gave them, so comparing the lists also tests that
    // order. Level and mark are written separately because they vary independently: a critical
    // finding can carry a yellow mark, as with a tracking sheet path that is a directory.
    QStringList found;
    for (const CheckFinding& finding : result.findings)
        found.append(QStringLiteral("%1 %2 [%3] %4")
                         .arg(finding.critical ? QStringLiteral("C") : QStringLiteral("W"),
                              finding.red_mark ? QStringLiteral("red") : QStringLiteral("yellow"),
                              finding.fields.join(QLatin1Char(',')), finding.text));
    return found;
}

// The shared end of the messages about unlisted values. It stops after "You " because the level
// decides what follows: "must choose" for a critical finding, "should choose" for a warning.
const QString unlisted_tail =
    QStringLiteral("of this record is not in its list (hidden, renamed or imported as typed). You ");

} // namespace

// Qt Test calls initTestCase once, then init before each test function and before each data row of
// findings, and cleanupTestCase at the end. The two database connections are shared by the whole
// run, while the temporary directory is new each time. A test describes its record as changes to
// the passing one, and run() builds that record and returns the check result for the test to
// compare.
class TestRecordChecks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void findings_data();
    void findings();
    void marks_left_alone();
    void rows_named_by_their_table_row();

private:
    // The optional rows give the table row number of each stored dataset, in order; left empty,
    // datasets are counted from 1.
    CheckResult run(const QString& changes, const QVector<int>& rows = {});

    // Declared before the connections so that it is destroyed after them.
    ResourceSandbox sandbox_;
    QSqlDatabase source_;
    QSqlDatabase local_;
    // Held by pointer so init() can replace it; replacing it deletes the previous directory with
    // its files.
    std::unique_ptr<QTemporaryDir> dir_;
};

// The reference lists are seeded before the connections are opened. A failed check here ends the
// function and Qt Test then runs none of the tests.
void TestRecordChecks::initTestCase() {
    QVERIFY(sandbox_.ok());
    QVERIFY(seed_reference_data(sandbox_));
    source_ = database_connect(QStringLiteral("sourceData.sqlite"));
    local_ = database_connect(QStringLiteral("localData.sqlite"));
}

void TestRecordChecks::cleanupTestCase() {
    database_close(source_);
    database_close(local_);
}

void TestRecordChecks::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    // Of these, out is the passing record's destination and raw its data path. The docs directory
    // stays empty until findings() puts a file in it, and cal serves as a directory given where a
    // file is wanted.
    for (const char* sub : {"out", "raw", "docs", "cal"})
        QVERIFY(QDir(dir_->path()).mkpath(QLatin1String(sub)));
    // The extension matches the raw extension "all" of Multibeam T, so the passing record gets no
    // warning about files left out.
    write_file(dir_->filePath(QStringLiteral("raw/a.all")), "x");
    // A plain file given where a calibration data directory is wanted.
    write_file(dir_->filePath(QStringLiteral("report.pdf")), "x");
}

// The passing record with the members of `changes` (a JSON object; `<tmp>` the temporary directory) replaced.
CheckResult TestRecordChecks::run(const QString& changes, const QVector<int>& rows) {
    ordered_json json = passing_record();
    const ordered_json changed = parse_json(changes);
    // Replaces whole top-level members and does not merge them: a change to datasets drops the
    // passing row, and a null stays as a null member, which column() turns into a null value.
    for (auto it = changed.begin(); it != changed.end(); ++it)
        json[it.key()] = it.value();
    // Expanding the dumped text reaches placeholders at every depth, in the passing record and in
    // the changes alike; the result is then parsed again.
    const PackageRecord record = package_record(parse_json(expand(dump_json_text(json), dir_->path())));
    return check_record(record, source_, local_, today, rows);
}

// Each row starts from the passing record, so the expected list holds just the findings its
// changes cause. The word "skip" given as a path raises no finding, which lets a row test other
// fields without needing real files.
void TestRecordChecks::findings_data() {
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QStringList>("expected"); // as lines() gives them, `<tmp>` the temporary directory

    // The baseline for the other rows: if the unchanged record gave a finding, it would show up in
    // their results too.
    QTest::newRow("a complete record passes") << "{}" << QStringList();
    // Mixes the forms an unset value can take: null, an empty string, the text "[]", a list whose
    // one name is empty, and the prompt "Select Ship Name". The equal dates give one finding that
    // marks both fields. Critical findings come before the warnings.
    QTest::newRow("an empty record: every check, in order")
        << R"j({"package_id": "A_B C", "cruise_id": "A_B C", "destination_path": "", "cruise_title": null,
              "departure_port": null, "arrival_port": "", "departure_time": "2020-01-02",
              "arrival_time": "2020-01-02", "ship": "Select Ship Name", "sea_area": null,
              "metadata_author": "", "docs_path": "<tmp>/missing", "sponsors": null, "funders": "[]",
              "scientists": [{"name": ""}], "datasets": null})j"
        << QStringList{
               "C red [cruise_id] Cruise ID \"A_B C\" contains an underscore. Underscore(s) are not allowed "
               "in "
               "cruise IDs. Please replace underscore(s) with another character.",
               "C red [cruise_id] Cruise ID \"A_B C\" contains a space. Space(s) are not allowed in cruise "
               "IDs. "
               "Please remove spaces or replace with \"-\".",
               "C red [destination_path] You must specify the package destination.",
               "C red [ship] You must specify the ship name",
               "C red [metadata_author] You must specify the metadata author",
               "C red [sponsors] You must specify at least one Source Organization.",
               "C red [datasets] You have not specified any data to package.",
               "C red [departure_time,arrival_time] Arrival time is before or equal to Departure time.",
               "C red [docs_path] \"<tmp>/missing\" for documents is not valid.",
               "W yellow [sea_area] You should specify the sea name",
               "W yellow [arrival_port] You should specify the arrival port",
               "W yellow [departure_port] You should specify the departure port",
               "W yellow [funders] You should specify at least one funding organization.",
               "W yellow [scientists] You should specify at least one scientist if appropriate.",
               "W yellow [cruise_title] You should specify the cruise title."};
    // The field decides the level: "Hidden Person" is critical as metadata author but a warning as
    // scientist. "Org One" is still listed, so the sponsors message names "Gone Org" alone, and
    // the prompt "Select Scientist" is passed over.
    QTest::newRow("values their lists no longer offer")
        << R"j({"ship": "Hidden Ship", "metadata_author": "Hidden Person", "sea_area": "Renamed Sea",
              "sponsors": [{"name": "Org One"}, {"name": "Gone Org"}],
              "scientists": [{"name": "Hidden Person"}, {"name": "Select Scientist"}]})j"
        << QStringList{"C red [ship] The ship name \"Hidden Ship\" " + unlisted_tail +
                           "must choose an entry of the list.",
                       "C red [metadata_author] The metadata author \"Hidden Person\" " + unlisted_tail +
                           "must choose an entry of the list.",
                       "C red [sponsors] The source organization \"Gone Org\" " + unlisted_tail +
                           "must choose an entry of the list.",
                       "W yellow [sea_area] The sea name \"Renamed Sea\" " + unlisted_tail +
                           "should choose an entry of the list.",
                       "W yellow [scientists] The scientist \"Hidden Person\" " + unlisted_tail +
                           "should choose an entry of the list."};
    // The colon comes from the segment "L1:", so the mark goes there and not on the cruise ID. The
    // underscore joining the two in the package ID is allowed. Departure on 2024-06-01 precedes
    // arrival on 2024-06-02, so the order check is silent and each date is reported against today.
    QTest::newRow("package ID: the segment at fault, dates after today")
        << R"j({"segment_id": "L1:", "package_id": "VA0101_L1:", "departure_time": "2024-06-01",
              "arrival_time": "2024-06-02", "destination_path": "skip"})j"
        << QStringList{
               "C red [segment_id] The package ID \"VA0101_L1:\" cannot be the name of the package "
               "directory: it "
               "contains \":\". A package ID may have up to 50 characters: letters, digits, blanks, \"-\", "
               "\"_\", \".\" and other punctuation, except \\ / : * ? \" < > | and control characters. It "
               "may "
               "not begin or end with a blank, end with \".\", or be \".\" or \"..\" alone.",
               "C red [arrival_time] Arrival time is after today.",
               "C red [departure_time] Departure time is after today."};
    // Field names count datasets from 0 and messages from 1. A dataset without a type or
    // instrument gets that one finding and no more: the second also lacks a path, yet nothing is
    // said of it. A finished one can collect several, like the fifth with three. The last shows
    // that Ancillary Data needs no level.
    QTest::newRow("dataset rows: unfinished, no path, no level, unlisted")
        << R"j({"datasets": [
                {"type": "", "instrument": "", "data_path": "<tmp>/raw", "status": "Raw"},
                {"type": "CTD", "instrument": "Select Instrument", "status": "Raw"},
                {"type": "Multibeam Bathymetry", "instrument": "Multibeam T", "data_path": "", "status": ""},
                {"type": "Water Column Sonar", "instrument": "Retired Sonar", "data_path": "skip",
                 "status": "Processed"},
                {"type": "Gone", "instrument": "Old", "data_path": "<tmp>/nowhere", "status": "Products"},
                {"type": "Ancillary Data", "instrument": "Probe T", "data_path": "<tmp>/raw", "status": ""}]})j"
        << QStringList{
               "C red [datasets/0/type,datasets/0/instrument] Dataset row 1 has no data type",
               "C red [datasets/1/instrument] Dataset row 2 (CTD) has no instrument",
               "C red [datasets/2/data_path] You must specify the Multibeam T's data path.",
               "C red [datasets/2/status] The Multibeam T data is not  designated as Raw, Processed or "
               "Products.",
               "C red [datasets/3/instrument] The instrument \"Retired Sonar\" " + unlisted_tail +
                   "must choose an entry of the list.",
               "C red [datasets/4/type] The data type \"Gone\" " + unlisted_tail +
                   "must choose an entry of the list.",
               "C red [datasets/4/instrument] The instrument \"Old\" " + unlisted_tail +
                   "must choose an entry of the list.",
               "C red [datasets/4/data_path] \"<tmp>/nowhere\" for Old's data path is not valid."};
    // The first dataset has a departure tie of 1.5 but no arrival tie, so just the latter is asked
    // for. A datum of "Unknown" counts as unset. The report must be a file and the calibration
    // data a directory, so the fifth dataset, which swaps them, fails on both. In the last, the
    // unlisted state is reported but the missing report path is not.
    QTest::newRow("fields of their own")
        << R"j({"datasets": [
                {"type": "Gravity", "instrument": "Gravimeter T", "data_path": "skip", "status": "Raw",
                 "correction_model": "", "departure ties": 1.5},
                {"type": "Magnetics", "instrument": "Magnetometer T", "data_path": "skip", "status": "Raw",
                 "correction_model": "IGRF-9"},
                {"type": "Navigation", "instrument": "Navigator T", "data_path": "skip", "status": "Raw",
                 "datum": "WGS84"},
                {"type": "Singlebeam Bathymetry", "instrument": "Echosounder T", "data_path": "skip",
                 "status": "Raw", "datum": "Unknown"},
                {"type": "Water Column Sonar", "instrument": "Sonar A", "data_path": "skip", "status": "Raw",
                 "calibration_state": "Uncalibrated w/ calibration data", "cal_report_path": "<tmp>/cal",
                 "cal_file_path": "<tmp>/report.pdf"},
                {"type": "Water Column Sonar", "instrument": "Sonar B", "data_path": "skip", "status": "Raw",
                 "calibration_state": "Calibrated w/ calibration data", "cal_report_path": "",
                 "cal_file_path": "skip"},
                {"type": "Water Column Sonar", "instrument": "Sonar B", "data_path": "skip", "status": "Raw",
                 "calibration_state": "Calibrated (old list)", "cal_report_path": "<tmp>/gone"}]})j"
        << QStringList{
               "W yellow [datasets/0/arrival ties] You should specify the Gravimeter T arrival tie.",
               "W yellow [datasets/0/correction_model] You should specify the Gravimeter T correction model",
               "W yellow [datasets/1/correction_model] The Magnetometer T correction model \"IGRF-9\" " +
                   unlisted_tail + "should choose an entry of the list.",
               "W yellow [datasets/3/datum] You should specify the Echosounder T vertical datum",
               "C yellow [datasets/4/cal_report_path] \"<tmp>/cal\" is not a valid file.",
               "C red [datasets/4/cal_file_path] \"<tmp>/report.pdf\" for calibration data path is not "
               "valid.",
               "W yellow [datasets/5/cal_report_path] You should specify the Calibration report. Use the "
               "calibration information template if there is no calibration report document.",
               "W yellow [datasets/6/calibration_state] The Sonar B calibration state \"Calibrated (old "
               "list)\" " +
                   unlisted_tail + "should choose an entry of the list."};
    // Depends on docs/notes.txt, which findings() writes before the run: one file, none with the
    // extension "all". The same directory is accepted as the documents path, where no extension
    // filter applies.
    QTest::newRow("raw files the extension filter leaves out")
        << R"j({"datasets": [{"type": "Multibeam Bathymetry", "instrument": "Multibeam T", "data_path": "<tmp>/docs",
                             "status": "Raw"}], "docs_path": "<tmp>/docs"})j"
        << QStringList{
               "W yellow [datasets/0/data_path] Multibeam Bathymetry Multibeam T: none of its files will be "
               "packaged: 1 file (.txt: 1); the instrument's raw extensions are \"all\", compared with case. "
               "You "
               "should check the data path \"<tmp>/docs\" and the instrument."};
    // A non-empty omics object switches these checks on. The tracking path here is an existing
    // directory, and a file is required.
    QTest::newRow("omics sampling")
        << R"j({"omics": {"tracking_path": "<tmp>/raw", "omics_poc": "Hidden Person"}})j"
        << QStringList{"C yellow [omics/tracking_path] \"<tmp>/raw\" is not a valid file.",
                       "W yellow [omics/omics_poc] The omics poc \"Hidden Person\" " + unlisted_tail +
                           "should choose an entry of the list."};
    // Members that are present but empty still count as omics sampling, unlike the empty object of
    // the passing record. The empty accession raises nothing.
    QTest::newRow("omics sampling without a contact or a sheet")
        << R"j({"omics": {"tracking_path": "", "omics_poc": "", "NCBI_accession": ""}})j"
        << QStringList{
               "W yellow [omics/tracking_path] You should specify the Omics sampling tracking sheet's "
               "file path.",
               "W yellow [omics/omics_poc] You should specify the omics poc"};
}

void TestRecordChecks::findings() {
    QFETCH(QString, changes);
    QFETCH(QStringList, expected);
    // Must precede run(), since the checks look at the files on disk. Of all the rows, just the
    // one on the extension filter points at this directory.
    write_file(dir_->filePath(QStringLiteral("docs/notes.txt")), "x");
    const CheckResult result = run(changes);
    for (QString& line : expected)
        line = expand(line, dir_->path());
    // Compares the whole list, so an extra, missing or reordered finding fails as surely as a
    // changed word.
    QCOMPARE(lines(result), expected);
    QCOMPARE(result.has_critical(), !result.critical_texts().isEmpty());
    // The destination drive is probed whenever the destination is a directory.
    const ordered_json changed = parse_json(changes);
    // Works out the destination that run() used: the one in the changes if given, otherwise the
    // passing record's.
    const QString destination = changed.contains("destination_path")
                                    ? json_string(changed, "destination_path")
                                    : QStringLiteral("<tmp>/out");
    // With the default, init() has made the out directory, so a probe is expected. An empty
    // destination or "skip" is no directory, so none is.
    QCOMPARE(result.destination.probed, QFileInfo(expand(destination, dir_->path())).isDir());
}

void TestRecordChecks::marks_left_alone() {
    // A field the checks did not look at keeps whatever mark it had: the other date once one is at fault, an
    // optional path left empty, the omics fields without omics sampling.
    CheckResult result = run(
        R"j({"arrival_time": "2024-06-02", "datasets": [{"type": "Water Column Sonar", "instrument": "Sonar A",
               "data_path": "skip", "status": "Raw", "calibration_state": "Calibrated w/ calibration data",
               "cal_report_path": "skip", "cal_file_path": ""}]})j");
    // Arrival on 2024-06-02 is after the fixed today of 2024-05-10, while departure on 2024-01-02
    // is not at fault and so stays out of the checked fields.
    QVERIFY(!result.checked.contains(QStringLiteral("departure_time")));
    QVERIFY(!result.checked.contains(QStringLiteral("datasets/0/cal_file_path")));
    // "skip" counts as an entry, so this path was looked at, whereas the empty one above was not.
    QVERIFY(result.checked.contains(QStringLiteral("datasets/0/cal_report_path")));
    QVERIFY(result.checked.filter(QStringLiteral("omics/")).isEmpty());
    // The passing record gives no findings, yet its fields must be listed as checked; the list
    // records what was examined, not what failed. Even the empty segment ID belongs to it.
    result = run(QStringLiteral("{}"));
    for (const char* field : {"cruise_id", "segment_id", "destination_path", "ship", "sponsors", "datasets",
                              "departure_time", "arrival_time", "datasets/0/status", "cruise_title"})
        QVERIFY2(result.checked.contains(QLatin1String(field)), field);
}

void TestRecordChecks::rows_named_by_their_table_row() {
    // Rows without entries are not stored: the messages count the form's table rows.
    const QString rows = QStringLiteral(
        R"j({"datasets": [{"type": "CTD", "instrument": ""}, {"type": "", "instrument": "", "status": "Raw"}]})j");
    // The first dataset sits in table row 2 and the second in row 5, so the messages must use
    // those numbers instead of 1 and 2. A level alone does not finish a row: the second still
    // lacks its type.
    QCOMPARE(run(rows, {2, 5}).critical_texts(),
             QStringList({"Dataset row 2 (CTD) has no instrument", "Dataset row 5 has no data type"}));
    // Without row numbers the same datasets are numbered by their place in the stored list.
    QCOMPARE(run(rows).critical_texts(),
             QStringList({"Dataset row 1 (CTD) has no instrument", "Dataset row 2 has no data type"}));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output included below
// must follow the class, because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRecordChecks)
#include "test_record_checks.moc"
