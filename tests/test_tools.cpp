// Shared helpers: the JSON text form, resource paths, opening databases, text cleaning, file counting and the
// package loggers.

#include "bagger/json_text.h"
#include "engine/package_log.h"
#include "engine/source_walk.h"
#include "records/database.h"
#include "records/resources.h"
#include "support/resource_sandbox.h"
#include "support/verify_throws.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Exercises the shared helpers one at a time, comparing exact text, paths, counts and log lines.
// Qt Test runs each slot in order and calls a slot ending in "_data" first, to fill the table
// whose rows the slot of the same name then fetches. The resource root and the loggers are held
// outside the test object and outlive a single test, so a test that changes them puts the root
// back or closes the logger before it ends. Files are made in temporary directories or in a
// sandbox.
class TestTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void json_text_data();
    void json_text();
    void json_round_trip();
    void relative_path_joins();
    void resource_root_choice_data();
    void resource_root_choice();
    void database_connect_missing_creates_nothing();
    void database_connect_reads_rows_by_name();
    void sanitize_values();
    void sanitize_rejects_lone_surrogate();
    void file_count_rules();
    void logging_line_form_and_child();
    void logger_without_file_writes_nowhere();
};

void TestTools::json_text_data() {
    QTest::addColumn<QString>("json");    // value built from this JSON (parsed by the library)
    QTest::addColumn<QByteArray>("text"); // exact expected text

    QTest::newRow("empty object") << "{}" << QByteArray("{}");
    QTest::newRow("empty array") << "[]" << QByteArray("[]");
    // Keys stay in the order they were written, "b" before "a", and a blank follows each comma and
    // colon.
    QTest::newRow("separators and order")
        << R"({"b": 1, "a": [true, false, null], "c": {"z": "x", "y": 2.5}})"
        << QByteArray(R"({"b": 1, "a": [true, false, null], "c": {"z": "x", "y": 2.5}})");
    QTest::newRow("short escapes") << R"(["q\"b\\n\nr\rt\tb\bf\f/"])"
                                   << QByteArray(R"(["q\"b\\n\nr\rt\tb\bf\f/"])");
    QTest::newRow("other control characters")
        << R"(["\u0001\u001f\u007f"])" << QByteArray("[\"\\u0001\\u001f\x7f\"]");
    QTest::newRow("accented letters")
        << "[\"Caf\xc3\xa9 \xc3\x85\"]" << QByteArray(R"(["Caf\u00e9 \u00c5"])");
    QTest::newRow("lower-case hex") << "[\"\xe2\x96\xaa\"]" << QByteArray(R"(["\u25aa"])");
    // U+1F41F needs a surrogate pair: less 0x10000 it is 0xF41F, whose upper ten bits 0x3D give
    // d83d and lower ten bits 0x01F give dc1f.
    QTest::newRow("beyond the BMP") << "[\"\xf0\x9f\x90\x9f\"]" << QByteArray(R"(["\ud83d\udc1f"])");
    QTest::newRow("non-ASCII key") << "{\"\xc3\xa9t\xc3\xa9\": 0}" << QByteArray(R"({"\u00e9t\u00e9": 0})");
    QTest::newRow("integers") << "[0, -7, 123456789012]" << QByteArray("[0, -7, 123456789012]");
    // A whole float keeps its ".0", so it reads back as a float; exponents carry a sign and at
    // least two digits, as 1e16 becomes 1e+16 and 0.00001 becomes 1e-05.
    QTest::newRow("floats") << "[1.0, 0.5, -2.25, 1e16, 0.00001, 123.456]"
                            << QByteArray("[1.0, 0.5, -2.25, 1e+16, 1e-05, 123.456]");
}

void TestTools::json_text() {
    QFETCH(QString, json);
    QFETCH(QByteArray, text);
    const ordered_json value = parse_json(json);
    const std::string written = dump_json(value);
    QCOMPARE(QByteArray::fromStdString(written), text);
    // The writer adds no line end; a caller that wants one has to append it.
    QVERIFY(!written.empty() && written.back() != '\n');
}

void TestTools::json_round_trip() {
    ordered_json record = ordered_json::object();
    record["type"] = "Water Column Sonar";
    record["release date"] = "2021-03-01";
    record["uuid"] = nullptr;
    // The outer braces list the array's elements, the next pair makes one object, and the
    // innermost is its single key and value.
    record["additional_data"] = ordered_json::array({{{"calibration_data", "/d/\xc3\xa9"}}});
    const std::string text = dump_json(record);
    QCOMPARE(QByteArray::fromStdString(text),
             QByteArray(R"({"type": "Water Column Sonar", "release date": "2021-03-01", "uuid": null, )"
                        R"("additional_data": [{"calibration_data": "/d/\u00e9"}]})"));
    QVERIFY(parse_json(text) == record);
    // The first key shows that parsing keeps the order too: sorted keys would begin with
    // "additional_data".
    QCOMPARE(parse_json(QString::fromStdString(text)).begin().key(), std::string("type"));
}

void TestTools::relative_path_joins() {
    set_resource_root(QStringLiteral("/opt/orvelle"));
    QCOMPARE(relative_path("database", "cruiseData.sqlite"),
             QStringLiteral("/opt/orvelle/database/cruiseData.sqlite"));
    // With an empty root the result stays relative, without a leading slash that would turn it
    // into an absolute path.
    set_resource_root(QString());
    QCOMPARE(relative_path("help", "Orvelle_manual.pdf"), QStringLiteral("help/Orvelle_manual.pdf"));
    // The root outlives this test, so it is set back for the tests that follow.
    set_resource_root(QStringLiteral(ORVELLE_APP_DIR));
}

void TestTools::resource_root_choice_data() {
    QTest::addColumn<QStringList>("beside"); // the directories beside the executable
    QTest::addColumn<bool>("executable");    // the executable's directory is chosen, else the working one
    const QStringList all = {"database", "style", "help", "icons"};
    // The rows show that the "database" directory decides alone: without "help" the executable's
    // directory still wins, without "database" the other three do not help.
    QTest::newRow("all four") << all << true;
    QTest::newRow("help missing") << QStringList({"database", "style", "icons"}) << true;
    QTest::newRow("databases only") << QStringList({"database"}) << true;
    QTest::newRow("databases missing") << QStringList({"style", "help", "icons"}) << false;
    QTest::newRow("nothing beside it") << QStringList() << false;
}

void TestTools::resource_root_choice() {
    QFETCH(QStringList, beside);
    QFETCH(bool, executable);
    QTemporaryDir program;
    QTemporaryDir working; // another complete program folder, as when started from there
    for (const QString& name : beside)
        QVERIFY(QDir(program.path()).mkpath(name));
    for (const char* name : {"database", "style", "help", "icons"})
        QVERIFY(QDir(working.path()).mkpath(QLatin1String(name)));
    QCOMPARE(choose_resource_root(program.path(), working.path()),
             executable ? program.path() : working.path());
}

void TestTools::database_connect_missing_creates_nothing() {
    ResourceSandbox sandbox;
    const QString path = sandbox.path("database", "sourceData.sqlite");
    QVERIFY(QFile::remove(path));
    VERIFY_THROWS(FileNotFoundError, database_connect("sourceData.sqlite"));
    // SQLite creates a missing file when it opens one, so the check has to come before the open;
    // otherwise an empty database would be left here.
    QVERIFY(!QFile::exists(path));
    // A directory in the file's place is no database either.
    QVERIFY(QDir().mkpath(path));
    VERIFY_THROWS(FileNotFoundError, database_connect("sourceData.sqlite"));
}

void TestTools::database_connect_reads_rows_by_name() {
    ResourceSandbox sandbox;
    QSqlDatabase db = database_connect("cruiseData.sqlite");
    {
        // The inner block destroys the query before database_close, since Qt wants no query left
        // on a connection that is being removed.
        QSqlQuery query = run_query(db, "SELECT PACKAGE_ID, USE FROM CRUISE_DATA WHERE PACKAGE_ID = ?",
                                    {QStringLiteral("Select Existing Record")});
        QVERIFY(query.next());
        QCOMPARE(query.value("USE").toString(), QStringLiteral("D"));
        VERIFY_THROWS(DatabaseError, run_query(db, "SELECT NOPE FROM CRUISE_DATA"));
    }
    database_close(db);
}

void TestTools::sanitize_values() {
    QVERIFY(sanitize(QString()).isNull());
    QVERIFY(sanitize(QStringLiteral("")).isNull());
    // The last character lies beyond the BMP and is held as two surrogates; a proper pair passes
    // unchanged, unlike the lone one in the next test.
    const QString text = QStringLiteral("R/V Tessarine \u00e9 \U0001F41F");
    QCOMPARE(sanitize(text).toString(), text);
}

void TestTools::sanitize_rejects_lone_surrogate() {
    QString text = QStringLiteral("abc");
    // A high surrogate with no low one after it has no valid UTF-8 form.
    text.append(QChar(0xD800));
    VERIFY_THROWS(EncodingError, sanitize(text));
}

void TestTools::file_count_rules() {
    QTemporaryDir dir;
    auto touch = [&](const QString& name) {
        QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    touch("docs/a.txt");
    touch("docs/b.txt");
    touch("docs/.hidden");
    touch("docs/.git/inside.txt"); // files in hidden directories count by their own names
    touch("data/sub/c.raw");
    // The link leads to a directory with three countable files; following it would raise the count
    // of "data" from 1 to 4.
    QVERIFY(QFile::link(dir.filePath("docs"), dir.filePath("data/link_to_docs")));
    const QString docs = dir.filePath("docs");
    const QString data = dir.filePath("data");
    // a.txt, b.txt and .git/inside.txt count; .hidden does not, because its own name begins with a
    // dot.
    QCOMPARE(file_count({docs}), 3);
    QCOMPARE(file_count({docs, data}), 4);
    // The same directory given twice is counted twice, 3 + 3; paths are not reduced to distinct
    // ones.
    QCOMPARE(file_count({docs, docs}), 6);
    // "skip", an empty path and a missing directory each add nothing and raise no error.
    QCOMPARE(file_count({QStringLiteral("skip"), QString(), dir.filePath("missing")}), 0);
}

void TestTools::logging_line_form_and_child() {
    QTemporaryDir bag;
    QVERIFY(QDir(bag.path()).mkpath("data"));
    // The log goes into the "data" directory of the bag, which has to exist by now, under a name
    // that begins with the third argument.
    reset_logging(product_logger_name, bag.path(), "PKG");
    get_logger(product_logger_name)->info("Starting packaging {}", "X");
    // The packing logger was given no file of its own; its line lands in the product logger's
    // file, in order of the calls.
    get_logger(packing_logger_name)->warn("Packaging waited 5 seconds to copy a");
    get_logger(packing_logger_name)->debug("dropped below the level");
    get_logger(product_logger_name)->critical("boom");
    close_logging(product_logger_name);
    // Written after the file was closed, so it must not appear; with the debug line dropped as
    // well, three of the five calls leave a line.
    get_logger(packing_logger_name)->info("after the run");

    QFile file(bag.filePath("data/PKG_packager.log"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const QRegularExpression stamp("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} ");
    for (const QString& line : lines)
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    // The stamp takes 20 characters: 10 for the date, a blank, 8 for the time and a blank.
    QCOMPARE(lines[0].mid(20), QStringLiteral("INFO:Orvelle: Starting packaging X"));
    QCOMPARE(lines[1].mid(20),
             QStringLiteral("WARNING:Orvelle.Packing: Packaging waited 5 seconds to copy a"));
    QCOMPARE(lines[2].mid(20), QStringLiteral("CRITICAL:Orvelle: boom"));

    // A new run empties the file.
    reset_logging(product_logger_name, bag.path(), "PKG");
    get_logger(product_logger_name)->info("second run");
    close_logging(product_logger_name);
    QFile again(bag.filePath("data/PKG_packager.log"));
    QVERIFY(again.open(QIODevice::ReadOnly));
    // One line end means that the three lines of the first run are gone, not appended to.
    QCOMPARE(again.readAll().count('\n'), 1);
}

void TestTools::logger_without_file_writes_nowhere() {
    QTemporaryDir bag;
    QVERIFY(QDir(bag.path()).mkpath("data"));
    // Detaches any file first, so the result does not depend on what ran before.
    close_logging(packer_logger_name);
    get_logger(packer_logger_name)->info("nowhere");
    QVERIFY(logging_file(packer_logger_name).isEmpty());
    QCOMPARE(QDir(bag.filePath("data")).entryList(QDir::Files).size(), 0);
    // A path that cannot hold the log: the error reaches the caller and the logger stays detached.
    VERIFY_THROWS(std::runtime_error, reset_logging(packer_logger_name, bag.filePath("missing"), "B"));
    QVERIFY(logging_file(packer_logger_name).isEmpty());
}

QTEST_GUILESS_MAIN(TestTools)
#include "test_tools.moc"
