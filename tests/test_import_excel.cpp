// The spreadsheet import window opened from the main window: its form and choosers, the records a workbook
// creates (every column as stored), package naming, duplicate records, the failures that stop an import or a
// row, and the template copy. Every dialog is answered through the dialog seam.

#include "gui/listed_value.h"
#include "gui/my_combo_box.h"
#include "orvelle/import_excel.h"
#include "orvelle/import_export.h"
#include "orvelle/packaging.h"
#include "records/database.h"
#include "sheets/import_example.h"
#include "support/reference_seed.h"
#include "support/sandbox.h"
#include "support/window_fixture.h"
#include "support/workbook_writer.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The tests drive the real import window against the sandbox's SQLite files and compare what a
// user would see, meaning message boxes, status line and summary, with what was stored. init()
// opens the main window and then the import window. A test queues its answers on the recorder,
// calls run_import() or clicks a button, and reads the outcome back with records() and
// project_table(). Answers have to be queued first, because the boxes and choosers are answered
// while the call is still running. Rows are numbered as in the sheet: headers are in row 2, so the
// first data row is row 3.
const QString null_text = QStringLiteral("<null>");

// Keeps a database null apart from empty text, which toString() alone would both turn into "". The
// package naming cases depend on it: a missing leg is expected as "<null>", a blank one as "".
QString shown(const QVariant& value) {
    return value.isNull() ? null_text : value.toString();
}

// Every package record but the placeholder, by package ID, column -> value ("<null>" for null).
QMap<QString, QMap<QString, QString>> records() {
    // A QMap sorts by key, so keys() comes back in package ID order and not in the order of
    // import. Expected lists must be written sorted, as in {"R1", "SR2305_Leg1"}, where the second
    // was the earlier row of the sheet.
    QMap<QString, QMap<QString, QString>> result;
    QSqlDatabase db = database_connect("cruiseData.sqlite");
    {
        // In SQL a null PACKAGE_ID compared with != gives null, not true, so without the second
        // condition a record that lost its ID would stay invisible to the tests. The inner block
        // destroys the query before the connection is closed, since a live query still holds its
        // statement open.
        QSqlQuery query =
            run_query(db, "SELECT * FROM CRUISE_DATA WHERE PACKAGE_ID != 'Select Existing Record' "
                          "OR PACKAGE_ID IS NULL ORDER BY ID");
        while (query.next()) {
            QMap<QString, QString> row;
            // Column names are taken from the result and not from a fixed list, so a column added
            // to the table turns up in the map and has to be accounted for in the full comparison
            // of imports_every_column().
            for (int i = 0; i < query.record().count(); ++i)
                row.insert(query.record().fieldName(i), shown(query.value(i)));
            // A second record of one package ID shows as "<ID>#2".
            QString key = row.value("PACKAGE_ID");
            // QMap::insert() replaces the value of a key it already has. Without the suffix, a
            // duplicate record would silently take the first one's place and a check of keys()
            // would still pass.
            if (result.contains(key))
                key += "#2";
            result.insert(key, row);
        }
    }
    database_close(db);
    return result;
}

// Gives the projects as "NAME|USE" in rowid order, so a test sees which names an import added,
// whether they are in use and whether a known project was entered a second time. A null USE would
// show as "Existing Project|<null>".
QStringList project_table() {
    QStringList names;
    QSqlDatabase db = database_connect("localData.sqlite");
    {
        QSqlQuery query = run_query(db, "SELECT NAME, USE FROM PROJECTS ORDER BY rowid");
        while (query.next())
            names.append(query.value(0).toString() + "|" + shown(query.value(1)));
    }
    database_close(db);
    return names;
}

// The import fills release dates with the current day, so the expected value is computed when it
// is needed, in the ISO form the record stores.
QString today() {
    return QDate::currentDate().toString("yyyy-MM-dd");
}

// The delivered template's example package as a row.
QVariantMap example_row() {
    // Date cells go in as QDate and the rest as text. The distinction matters because the import
    // refuses text in a date column, and because the row has to match the template's example for
    // the import to recognise it.
    QVariantMap row;
    for (const import_example::Cell& cell : import_example::row)
        row.insert(cell.header, cell.date ? QVariant(QDate::fromString(cell.value, "yyyy-MM-dd"))
                                          : QVariant(QString::fromUtf8(cell.value)));
    return row;
}

// The summary that ends a box's text, after the box's own sentence and an empty line.
QString summary_in(const MessageSpec& box) {
    // The search text begins with two line breaks, and the + 2 steps over them, so the result
    // starts at "Records created: ". Tests can then compare the summary without repeating the
    // sentence before it, which differs between success and failure.
    return box.text.mid(box.text.indexOf("\n\nRecords created: ") + 2);
}

// A row with its required cells filled.
QVariantMap minimal_row(const QVariant& cruise, const QVariant& leg = QVariant()) {
    // A leg left out is a null QVariant, which ends up as a null SEGMENT_ID. The title is built
    // from the cruise ID, such as "Title of D1", so a stored title tells which row wrote the
    // record. Tests insert further columns, or replace these, before writing the workbook.
    return {{"Cruise ID", cruise},
            {"Transit / Leg #", leg},
            {"Cruise Title", "Title of " + cruise.toString()},
            {"Start Date", QDate(2023, 7, 10)},
            {"End Date", QDate(2023, 7, 31)}};
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, not just once per function, so a row
// starts with newly opened windows and a new temporary directory. A slot named with the suffix
// _data supplies the rows for the slot of the same name without it.
class TestImportExcel : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void form();
    void choosers_data();
    void choosers();
    void imports_every_column();
    void package_naming_data();
    void package_naming();
    void duplicates_data();
    void duplicates();
    void failed_update_keeps_stored_record();
    void same_package_twice();
    void import_stops_data();
    void import_stops();
    void row_errors_data();
    void row_errors();
    void placeholder_name_refused();
    void package_id_that_cannot_name_a_directory_data();
    void package_id_that_cannot_name_a_directory();
    void locked_database();
    void workbook_saved_by_a_spreadsheet_program();
    void formulas_without_results();
    void unlisted_names_data();
    void unlisted_names();
    void template_example_data();
    void template_example();
    void template_workbooks_data();
    void template_workbooks();
    void long_summary();
    void template_copy();

private:
    // Writes the workbook, points the window at it and runs the import with an author chosen.
    void run_import(const QVector<QVariantMap>& rows, const QStringList& headers = import_headers);
    // Points the window at the workbook and runs the import with an author chosen.
    void run_import(const QString& path);
    // Holds the workbooks a test writes. The directory is deleted from disk when this object goes,
    // so cleanup() resets it after the windows are closed.
    std::unique_ptr<QTemporaryDir> temp;
    // The window belongs to its Qt parent, not to the test. The QPointer turns null once the
    // window is deleted, which is how a test tells a closed import window from an open one.
    QPointer<ImportExcel> importer;
};

// A failed QVERIFY here returns at once, and Qt Test then does not run the test function, so tests
// can use window and importer without checking them again.
void TestImportExcel::init() {
    QVERIFY(set_up_windows());
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(open_main_window());
    // Opened as the user opens it: "Import/Export", then "Import Excel Sheet".
    window->io_button->click();
    QPointer<ImportExport> io = window->findChild<ImportExport*>();
    QVERIFY(io);
    io->import_xlsx_button->click();
    // deleteLater() takes effect only when its event is delivered, and no event loop runs at this
    // point of a test. Sending the posted events by hand deletes the closed "Import/Export" window
    // now, which the next check sees as a null pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!io);
    // The import window is found as a child of the main window, not of the window whose button
    // opened it; it has to outlive that one.
    importer = window->findChild<ImportExcel*>();
    QVERIFY(importer);
}

// Windows go first and the directory second, so no window is left that still refers to a path in
// it.
void TestImportExcel::cleanup() {
    tear_down_windows();
    temp.reset();
}

// The QVERIFY returns from this helper, not from the calling test. If the workbook cannot be
// written, no import runs, the test counts as failed and the caller's next checks are still
// carried out.
void TestImportExcel::run_import(const QVector<QVariantMap>& rows, const QStringList& headers) {
    // The name is fixed because expected texts quote it, as in "Metadata imported from
    // cruises.xlsx". A second call in one test overwrites the first workbook.
    const QString path = temp->filePath("cruises.xlsx");
    QVERIFY(write_import_workbook(path, rows, headers));
    run_import(path);
}

void TestImportExcel::run_import(const QString& path) {
    importer->sheet_path->setText(path);
    // The author list starts with the prompt "Select Metadata Author", and an import with that
    // entry chosen is refused. Choosing the author by name keeps the tests independent of the
    // person's position in the list.
    importer->metadata_author->setCurrentIndex(importer->metadata_author->findText(seed::author));
    // The import is called directly and returns after its closing box was answered, so results can
    // be checked on the next line. The click on the button itself is covered in import_stops().
    importer->import_records();
}

void TestImportExcel::form() {
    // The window is a top-level window yet not modal, so the main window stays usable beside it.
    QVERIFY(importer->isVisible() && importer->isWindow() && !importer->isModal());
    QCOMPARE(importer->parentWidget(), window.get());
    QCOMPARE(importer->windowTitle(), QStringLiteral("Import Excel Spreadsheet"));
    const QSize hint = importer->sizeHint();
    // The window is centred on the main window's frame by its size hint. The halves are integer
    // divisions, so a hint 401 wide moves the corner 200 to the left of the centre; the expected
    // value must round in the same way.
    QCOMPARE(importer->pos(), window->frameGeometry().center() - QPoint(hint.width() / 2, hint.height() / 2));
    QStringList labels;
    for (const QLabel* label : importer->findChildren<QLabel*>())
        labels.append(label->text());
    // The comparison takes in the labels of the whole window, nested ones included, in the order
    // findChildren() gives them. A new or reordered label therefore fails here even if its text is
    // right.
    QCOMPARE(labels,
             QStringList({"Import cruise metadata using an Excel spreadsheet.\nThe file must be in the "
                          "proper format.\nDownload template if needed.",
                          "Path to Excel Spreadsheet",
                          "Destination (package directory will be created automatically)"}));
    // The ampersands set the keyboard shortcuts. The four buttons use D, E, Y and I, which is why
    // the last one marks the final letter of "Directory": its D is taken by the download button.
    QCOMPARE(importer->template_button->text(), QStringLiteral("&Download Template"));
    QCOMPARE(importer->sheet_button->text(), QStringLiteral("Select &Excel File"));
    QCOMPARE(importer->destination_button->text(), QStringLiteral("Select Director&y"));
    QCOMPARE(importer->import_button->text(), QStringLiteral("&Import Records"));
    // The order matters beyond looks: entry 0 is the prompt and entry 1 the first real person, and
    // import_stops() picks its author by index 1.
    QStringList authors;
    for (int i = 0; i < importer->metadata_author->count(); ++i)
        authors.append(importer->metadata_author->itemText(i));
    // Case-insensitive order; hidden people are not offered.
    QCOMPARE(authors, QStringList({"Select Metadata Author", seed::scientist, seed::author}));
}

// The third column is the directory the next chooser should start in. For a workbook that is the
// directory holding it; for a chosen destination "/data/packages" it is the parent "/data", so a
// sibling can be picked next. An empty value means that the directory stays as it was.
void TestImportExcel::choosers_data() {
    QTest::addColumn<bool>("file");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("directory");

    QTest::newRow("workbook") << true << "/data/sheets/cruises.xlsx"
                              << "/data/sheets";
    QTest::newRow("destination") << false << "/data/packages"
                                 << "/data";
    QTest::newRow("cancelled") << true << ""
                               << ""; // unchanged
}

void TestImportExcel::choosers() {
    QFETCH(bool, file);
    QFETCH(QString, chosen);
    QFETCH(QString, directory);
    // Gives the start directory a known value, so both the chooser's starting point and the
    // unchanged value after a cancelled choice can be checked.
    window->default_directory = temp->path();
    // An empty answer stands for a cancelled chooser.
    recorder->choose(chosen);
    (file ? importer->sheet_button : importer->destination_button)->click();
    QCOMPARE(recorder->choosers().size(), 1);
    const ChooserSpec& spec = recorder->choosers().first();
    QCOMPARE(spec.kind, file ? ChooserSpec::OpenFile : ChooserSpec::Directory);
    QCOMPARE(spec.title, file ? QStringLiteral("Select Excel File Path")
                              : QStringLiteral("Select Destination Directory Directory"));
    QCOMPARE(spec.filter, file ? QStringLiteral("Excel files (*.xlsx *.xls)") : QString());
    QCOMPARE(spec.start, temp->path());
    // A cancelled chooser leaves the field as it was (here empty).
    QCOMPARE((file ? importer->sheet_path : importer->destination_path)->text(), chosen);
    QCOMPARE(window->default_directory, directory.isEmpty() ? temp->path() : directory);
}

// Covers the path from a filled row to the stored record, mixing names the seeded lists offer with
// names they do not. The listed ones must come back with their UUIDs, the others with an empty
// UUID and a line in the summary.
void TestImportExcel::imports_every_column() {
    importer->destination_path->setText("/data/packages");
    QVariantMap row = minimal_row("X1", "2");
    row.insert("Cruise Title", "Survey \u00e9t\u00e9");
    row.insert("Cruise Purpose", "Map the shelf");
    row.insert("Ship Name", seed::ship);
    row.insert("Departure Port", seed::port_a);
    row.insert("Arrival Port", "Unlisted Port");
    row.insert("IHO Sea Area", seed::sea);
    // The cell holds two people around " ; ". It is split at the semicolon and the blanks are
    // trimmed, so the second person is stored and reported without the leading blank.
    row.insert("Chief Scientist", seed::scientist + " ; Zo\u00eb Unknown");
    row.insert("Funding Organization", seed::org_two);
    row.insert("Sponsor Organization", seed::org_one);
    // One project is in the list already and one is not. The first must not be entered twice, and
    // the second has to be added to the project table.
    row.insert("Project Name", "Existing Project;New Project");
    row.insert("Water Column Instrument(s)", "Sonar A; Sonar B");
    row.insert("MBES Instrument(s)", "Multibeam T");
    row.insert("CTD Instrument(s)", "Sea-Bird SBE 911plus CTD");
    row.insert("ADCP Instrument(s)", "Not Listed");
    // Yes to "Do you want to exit import tool?" closes the window, which is checked further down.
    recorder->answer(QMessageBox::Yes);
    run_import({row});

    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes().first();
    QCOMPARE(box.title, QStringLiteral("Metadata Imported"));
    // The names no list offers are stored as typed and listed by package and column.
    QCOMPARE(box.text,
             QStringLiteral("Metadata imported from cruises.xlsx Do you want to exit import tool?\n\n"
                            "Records created: 1\n"
                            "Records updated: 0\n"
                            "Rows skipped: 0\n"
                            "Rows with problems, not imported: 0\n\n"
                            "Names not in the lists, stored as typed: 3\n"
                            "\u2022 X1_2 (row 3), Arrival Port: \"Unlisted Port\" is not in the port "
                            "list\n"
                            "\u2022 X1_2 (row 3), Chief Scientist: \"Zo\u00eb Unknown\" is not in the "
                            "people list\n"
                            "\u2022 X1_2 (row 3), ADCP Instrument(s): \"Not Listed\" is not in the list "
                            "of ADCP instruments"));
    // The status line condenses the summary: one row read and imported, then the count of unlisted
    // names, here the port, the second scientist and the ADCP instrument.
    QCOMPARE(window->status_line->text(), QStringLiteral("Imported 1 of 1 row; 3 names not in the lists"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.standard_buttons, QMessageBox::No | QMessageBox::Yes);
    QCOMPARE(box.default_button, QMessageBox::Yes);
    // Closing only schedules the deletion, so the event has to be delivered before the pointer can
    // turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!importer);

    const auto all = records();
    QCOMPARE(all.keys(), QStringList({"X1_2"}));
    // A modifiable copy, because take() and remove() below strip the values that cannot be known
    // beforehand and leave the remainder for one exact comparison.
    QMap<QString, QString> stored = all.value("X1_2");
    // The time of the import is not known to the test, so only its shape is checked, as in
    // "2023-07-10 09:05:00". The anchors at both ends rule out extra text such as fractions of a
    // second.
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    QVERIFY(stamp.match(stored.take("CREATION_TIME")).hasMatch());
    QVERIFY(stamp.match(stored.take("UPDATE_TIME")).hasMatch());
    // The row number is assigned by the database and says nothing about what the import wrote.
    stored.remove("ID");
    // The part that the five expected dataset entries have in common. It ends just before the UUID
    // value, which differs per instrument and is empty for one that is not listed.
    const QString sonar =
        "\"additional_data\": [], \"data_comment\": \"\", \"data_path\": \"\", \"release_date\": \"" +
        today() + "\", \"status\": \"Raw\", \"uuid\": ";
    // Calibration fields are expected on the two water column entries alone; the multibeam, CTD
    // and ADCP entries close right after the UUID.
    const QString sonar_tail = ", \"cal_file_path\": \"\", \"cal_report_path\": \"\", \"calibration_date\": "
                               "\"\", \"calibration_state\": "
                               "\"Unknown\"}";
    const QMap<QString, QString> expected = {
        {"PACKAGE_ID", "X1_2"},
        {"CRUISE_ID", "X1"},
        {"SEGMENT_ID", "2"},
        {"MASTER_RELEASE_DATE", today()},
        {"DESTINATION_PATH", "/data/packages"},
        {"DOCS_PATH", null_text},
        {"CRUISE_TITLE", "Survey \u00e9t\u00e9"},
        {"PURPOSE_TEXT", "Map the shelf"},
        {"ABSTRACT_TEXT", "Map the shelf"},
        {"SHIP", seed::ship},
        {"SHIP_UUID", seed::ship_uuid},
        {"DEPARTURE_PORT", seed::port_a},
        {"DEPARTURE_TIME", "2023-07-10"},
        {"ARRIVAL_PORT", "Unlisted Port"},
        {"ARRIVAL_TIME", "2023-07-31"},
        {"SEA_AREA", seed::sea},
        {"METADATA_AUTHOR", seed::author},
        {"META_AUTHOR_UUID", seed::author_uuid},
        {"SCIENTISTS", "[{\"name\": \"" + seed::scientist + "\", \"uuid\": \"" + seed::scientist_uuid +
                           "\"}, {\"name\": \"Zo\\u00eb Unknown\", \"uuid\": \"\"}]"},
        // A stored null UUID stays null.
        {"FUNDERS", "[{\"name\": \"Org Two\", \"uuid\": null}]"},
        {"SPONSORS", "[{\"name\": \"Org One\", \"uuid\": \"" + seed::org_one_uuid + "\"}]"},
        {"PROJECTS", "[\"Existing Project\", \"New Project\"]"},
        {"DATASETS", "[{\"type\": \"Water Column Sonar\", \"instrument\": \"Sonar A\", " + sonar +
                         "\"aaaaaaaa-0000-4000-8000-000000000001\"" + sonar_tail +
                         ", {\"type\": \"Water Column Sonar\", \"instrument\": \"Sonar B\", " + sonar +
                         "\"aaaaaaaa-0000-4000-8000-000000000002\"" + sonar_tail +
                         ", {\"type\": \"Multibeam Bathymetry\", \"instrument\": \"Multibeam T\", " + sonar +
                         "\"aaaaaaaa-0000-4000-8000-000000000008\"}, {\"type\": \"CTD\", \"instrument\": "
                         "\"Sea-Bird SBE 911plus "
                         "CTD\", " +
                         sonar +
                         "\"170f58ab-9620-4b24-8d4c-38a0792cf5e3\"}, {\"type\": \"ADCP\", \"instrument\": "
                         "\"Not Listed\", " +
                         sonar + "\"\"}]"},
        {"OMICS", null_text},
        {"USE", "Y"},
    };
    QCOMPARE(stored, expected);
    // The existing project appears once and the new one follows it, already marked as in use.
    QCOMPARE(project_table(), QStringList({"Existing Project|Y", "New Project|Y"}));
    // The main window's record list offers the new record.
    QVERIFY(window->package_id->findText("X1_2") > 0);
}

// The package ID is the cruise ID, joined to the leg with "_" when there is one. The columns after
// it give the CRUISE_ID and SEGMENT_ID expected in the record, since these do not always follow
// from the package ID.
void TestImportExcel::package_naming_data() {
    QTest::addColumn<QVariant>("cruise");
    QTest::addColumn<QVariant>("leg");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("cruise_id");
    QTest::addColumn<QString>("segment");

    QTest::newRow("leg") << QVariant("X1") << QVariant("2") << "X1_2"
                         << "X1"
                         << "2";
    // The exact word "Transit" is a special case: the package keeps the bare cruise ID, while the
    // stored cruise ID gains a "T", giving package "X1" with cruise "X1T".
    QTest::newRow("transit") << QVariant("X1") << QVariant("Transit") << "X1"
                             << "X1T"
                             << "Transit";
    // The special case depends on letter case. In lower case the word is an ordinary leg and
    // becomes part of the package ID.
    QTest::newRow("transit in other case") << QVariant("X1") << QVariant("transit") << "X1_transit"
                                           << "X1"
                                           << "transit";
    QTest::newRow("no leg") << QVariant("X1") << QVariant() << "X1"
                            << "X1" << null_text;
    // A cell with nothing but blanks is not the same as an empty cell. It is trimmed to "" but
    // still counts as a leg, so the underscore is added and the segment is stored as empty text,
    // not null.
    QTest::newRow("blank leg") << QVariant("X1") << QVariant("   ") << "X1_"
                               << "X1"
                               << "";
    QTest::newRow("trimmed") << QVariant("  X1 ") << QVariant(" 3 ") << "X1_3"
                             << "X1"
                             << "3";
    // Numeric cells arrive as floating-point values. They must be written without a fraction, or
    // the package would be named "2305.0_2.0".
    QTest::newRow("numbers") << QVariant(2305.0) << QVariant(2.0) << "2305_2"
                             << "2305"
                             << "2";
}

void TestImportExcel::package_naming() {
    QFETCH(QVariant, cruise);
    QFETCH(QVariant, leg);
    QFETCH(QString, package);
    QFETCH(QString, cruise_id);
    QFETCH(QString, segment);
    recorder->answer(QMessageBox::No);
    run_import({minimal_row(cruise, leg)});
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Metadata Imported"));
    QVERIFY(importer); // No keeps the window open
    const auto all = records();
    QCOMPARE(all.keys(), QStringList({package}));
    QCOMPARE(all[package]["CRUISE_ID"], cruise_id);
    QCOMPARE(all[package]["SEGMENT_ID"], segment);
}

// A reply is the index of the button in the duplicate box: 0 Update, 1 Skip, 2 Update All, 3 Skip
// All. The column "asked" is how often that box should appear for two duplicates: twice for the
// single answers, once when the first answer covers the rest.
void TestImportExcel::duplicates_data() {
    QTest::addColumn<QList<int>>("replies");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QStringList>("updated");
    QTest::addColumn<QString>("skip"); // the answer that left the other rows out

    QTest::newRow("Update asks again") << QList<int>{0, 0} << 2 << QStringList{"D1", "D2"} << "";
    QTest::newRow("Skip asks again") << QList<int>{1, 1} << 2 << QStringList{} << "Skip";
    QTest::newRow("Update All") << QList<int>{2} << 1 << QStringList{"D1", "D2"} << "";
    QTest::newRow("Skip All") << QList<int>{3} << 1 << QStringList{} << "Skip All";
    QTest::newRow("Update, then Skip") << QList<int>{0, 1} << 2 << QStringList{"D1"} << "Skip";
}

void TestImportExcel::duplicates() {
    QFETCH(QList<int>, replies);
    QFETCH(int, asked);
    QFETCH(QStringList, updated);
    QFETCH(QString, skip);
    // The two records are put straight into the database, past the program. Values such as "[1]"
    // are mere markers, easy to recognise afterwards as either kept or replaced.
    QVERIFY(
        execute_sql(sandbox->path("database", "cruiseData.sqlite"),
                    {"INSERT INTO CRUISE_DATA (PACKAGE_ID, CRUISE_ID, CRUISE_TITLE, SCIENTISTS, DATASETS, "
                     "PROJECTS) VALUES ('D1', 'D1', 'old', '[1]', '[2]', '[3]'), "
                     "('D2', 'D2', 'old', '[1]', '[2]', '[3]')"}));
    for (int reply : replies)
        recorder->answer(reply);
    // The last answer is for the closing box, which is why one box more than "asked" is expected.
    recorder->answer(QMessageBox::No);
    run_import({minimal_row("D1"), minimal_row("D2")});

    QCOMPARE(recorder->boxes().size(), asked + 1);
    const MessageSpec& box = recorder->boxes().first();
    QCOMPARE(box.title, QStringLiteral("Record Already Exists"));
    QCOMPARE(box.text,
             QStringLiteral("\"D1\" already exists. You can re-import or skip this record. You can also "
                            "update all or skip all future duplicate records."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QStringList buttons;
    for (const MessageButton& button : box.custom_buttons) {
        buttons.append(button.text);
        QCOMPARE(button.role, QMessageBox::ActionRole);
    }
    QCOMPARE(buttons, QStringList({"Update", "Skip", "Update All", "Skip All"}));
    QCOMPARE(box.escape_reply(), -1); // closes only through its buttons
    QCOMPARE(recorder->boxes().last().title, QStringLiteral("Metadata Imported"));
    QStringList skipped;
    // Builds the expected lines for the rows left out. D1 is in row 3 and D2 in row 4, because two
    // rows stand above the data.
    for (const QString& package : {QStringLiteral("D1"), QStringLiteral("D2")})
        if (!updated.contains(package))
            skipped.append(
                QString("\u2022 %1 (row %2): the record exists already and was not updated (\"%3\" was "
                        "chosen)\n")
                    .arg(package)
                    .arg(package == "D1" ? 3 : 4)
                    .arg(skip));
    // Marker %2 is used twice, so the list gets an empty line before and after it, or none at all.
    // For "Update, then Skip" this gives "Records updated: 1", an empty line, "Rows skipped: 1"
    // with the line for D2, an empty line, and "Rows with problems, not imported: 0".
    QCOMPARE(
        summary_in(recorder->boxes().last()),
        QString("Records created: 0\nRecords updated: %1\n%2Rows skipped: %3\n%4%2Rows with problems, not "
                "imported: 0")
            .arg(updated.size())
            .arg(skipped.isEmpty() ? "" : "\n") // a list with lines stands apart
            .arg(skipped.size())
            .arg(skipped.join("")));
    QVERIFY(importer->duplicates.isNull()); // cleared after an import without errors

    const auto all = records();
    QCOMPARE(all.keys(), QStringList({"D1", "D2"}));
    for (const QString& package : {QStringLiteral("D1"), QStringLiteral("D2")}) {
        // A single flag decides the expected values of a record, so the mixed case checks in one
        // run that D1 changed and that D2 did not.
        const bool written = updated.contains(package);
        QCOMPARE(all[package]["CRUISE_TITLE"], written ? "Title of " + package : QStringLiteral("old"));
        // An empty scientist cell clears the list; empty instrument and project cells keep what was stored.
        QCOMPARE(all[package]["SCIENTISTS"], written ? null_text : QStringLiteral("[1]"));
        QCOMPARE(all[package]["DATASETS"], QStringLiteral("[2]"));
        QCOMPARE(all[package]["PROJECTS"], QStringLiteral("[3]"));
    }
}

// The row would change the title, the scientists and the projects if it were written piece by
// piece. All three must still have their old values, which shows that a failing update is undone
// as a whole.
void TestImportExcel::failed_update_keeps_stored_record() {
    QVERIFY(
        execute_sql(sandbox->path("database", "cruiseData.sqlite"),
                    {"INSERT INTO CRUISE_DATA (PACKAGE_ID, CRUISE_ID, CRUISE_TITLE, SCIENTISTS, DATASETS, "
                     "PROJECTS) VALUES ('D1', 'D1', 'old', '[1]', '[2]', '[3]')"}));
    QVariantMap bad = minimal_row("D1");
    bad.insert("Project Name", "New Project");
    bad.insert("Start Date", "July 10"); // fails the row after its title was read
    recorder->answer(0);                 // "Update"
    run_import({bad});
    // This box has just an OK button, and no answer is queued for it; the one queued answer
    // belongs to the duplicate question before it.
    QCOMPARE(recorder->boxes().last().title, QStringLiteral("Rows Not Imported"));
    const auto all = records();
    QCOMPARE(all.keys(), QStringList({"D1"}));
    QCOMPARE(all["D1"]["CRUISE_TITLE"], QStringLiteral("old"));
    QCOMPARE(all["D1"]["SCIENTISTS"], QStringLiteral("[1]"));
    QCOMPARE(all["D1"]["PROJECTS"], QStringLiteral("[3]"));
    // The inserted record had no update time, and an import stamps one when it writes. A null
    // therefore shows that no part of the update was kept.
    QCOMPARE(all["D1"]["UPDATE_TIME"], null_text);
}

void TestImportExcel::same_package_twice() {
    // The second row is a duplicate of the record the first one created.
    QVariantMap second = minimal_row("S1");
    second.insert("Cruise Title", "second");
    second.insert("Project Name", "Alpha; ;Beta");
    second.insert("Chief Scientist", "P1;");
    recorder->answer(0);
    recorder->answer(QMessageBox::No);
    // The third row has a title but no Cruise ID cell. Two boxes and a single record show that it
    // neither raises a question nor creates anything. A Cruise ID cell holding blanks is treated
    // differently: it is reported as a faulty row.
    run_import({minimal_row("S1"), second, QVariantMap{{"Cruise Title", "no cruise ID: skipped"}}});
    QCOMPARE(recorder->boxes().size(), 2);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Record Already Exists"));
    const auto all = records();
    QCOMPARE(all.keys(), QStringList({"S1"}));
    QCOMPARE(all["S1"]["CRUISE_TITLE"], QStringLiteral("second"));
    // A blank piece is no empty piece: it stays as an empty name. A trailing separator gives an empty
    // contact.
    QCOMPARE(all["S1"]["PROJECTS"], QStringLiteral("[\"Alpha\", \"\", \"Beta\"]"));
    QCOMPARE(all["S1"]["SCIENTISTS"], QStringLiteral("[{\"name\": \"P1\", \"uuid\": \"\"}, {\"name\": \"\", "
                                                     "\"uuid\": \"\"}]"));
}

// The kind tells import_stops() how to prepare the file or the form. An empty title means that no
// box may appear and the status line alone reports the outcome.
void TestImportExcel::import_stops_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text"); // the whole text, or its start when it ends in "..."
    QTest::addColumn<QString>("status");

    const QString no_data = "The Excel file has no data to import";
    QTest::newRow("no author")
        << "no author"
        << "Errors Preventing Import"
        << "The following errors are preventing import. Please fix errors and try again\n\n"
           "You must specify a metadata author"
        << "Double check import settings";
    // The marker %1 is replaced with the path inside the test, because a data function runs before
    // init() has created the temporary directory.
    QTest::newRow("no such file") << "missing"
                                  << "Bad File Path"
                                  << "%1 is not a valid file path. Please try again" << no_data;
    QTest::newRow("directory") << "directory"
                               << "Bad File Path"
                               << "%1 is not a valid file path. Please try again" << no_data;
    QTest::newRow("not a workbook")
        << "text"
        << "File Parsing Error"
        << "Error \"The file is not an Excel workbook (.xlsx): it is not a zip "
           "archive\" occurred Parsing the Excel file. Double check the file and try "
           "again"
        << no_data;
    // The chooser's filter offers *.xls files, so a user can well pick one. It has to end in a
    // readable parsing error, and only the start of that text is compared.
    QTest::newRow("xls workbook") << "xls"
                                  << "File Parsing Error"
                                  << "Error \"The file is not an Excel workbook..." << no_data;
    QTest::newRow("header row only") << "headers"
                                     << ""
                                     << "" << no_data;
    // The message is worded by number: one missing header gives "the column", two give "the
    // columns" joined with "and". The two header cases cover both forms.
    QTest::newRow("no Cruise ID header")
        << "no cruise header"
        << "Missing Column Headers"
        << "The header row (row 2) of cruises.xlsx lacks the column \"Cruise ID\". Nothing was imported. Use "
           "the "
           "column headers of the template and try again."
        << "The Excel file lacks required column headers. Nothing was imported.";
    // No row could be written without these columns either: the workbook is refused before any row.
    QTest::newRow("no date headers") << "no date headers"
                                     << "Missing Column Headers"
                                     << "The header row (row 2) of cruises.xlsx lacks the columns \"Start "
                                        "Date\" and \"End Date\". Nothing "
                                        "was imported. Use the column headers of the template and try again."
                                     << "The Excel file lacks required column headers. Nothing was imported.";
}

void TestImportExcel::import_stops() {
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, status);
    // A workbook loaded earlier: nothing of it may be imported after a failed load.
    importer->sheet_path->setText(temp->filePath("earlier.xlsx"));
    QVERIFY(write_import_workbook(importer->sheet_path->text(), {minimal_row("EARLIER")}));
    importer->load_file();
    // Makes sure the earlier workbook really was loaded. Otherwise the final check for an empty
    // record table would prove nothing about leftover rows.
    QCOMPARE(importer->data.size(), 1);

    QString path = temp->filePath("cruises.xlsx");
    if (kind == "missing") {
        path = temp->filePath("nothing.xlsx");
    } else if (kind == "directory") {
        path = temp->path();
    } else if (kind == "text" || kind == "xls") {
        path = temp->filePath(kind == "xls" ? "cruises.xls" : "cruises.xlsx");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Neither content is a workbook: one is a short line of text, the other 8 leading bytes
        // followed by 504 zeros, 512 bytes in all.
        file.write(kind == "xls" ? QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0') : "a,b\n");
    } else {
        // A copy of the shared header list, so that removing columns here does not affect other
        // tests.
        QStringList headers = import_headers;
        if (kind == "no cruise header")
            headers.removeAll("Cruise ID");
        if (kind == "no date headers") {
            headers.removeAll("Start Date");
            headers.removeAll("End Date");
        }
        QVERIFY(write_import_workbook(
            path, kind == "headers" ? QVector<QVariantMap>() : QVector<QVariantMap>{minimal_row("X1")},
            headers));
    }
    importer->sheet_path->setText(path);
    // Index 1 is the first person after the prompt. The "no author" case leaves the prompt
    // selected, and its workbook is otherwise valid, so the missing author is the one thing that
    // can stop it.
    if (kind != "no author")
        importer->metadata_author->setCurrentIndex(1);
    // Goes through the button and not through run_import(), which also shows that the button
    // starts the import.
    importer->import_button->click();

    QCOMPARE(recorder->boxes().size(), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty()) {
        const MessageSpec& box = recorder->boxes().first();
        QCOMPARE(box.title, title);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.standard_buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // A text ending in "..." is compared as a beginning: chopped(3) removes the dots and the
        // remainder must open the message. The message is shown in full if it does not.
        if (text.endsWith("..."))
            QVERIFY2(box.text.startsWith(text.chopped(3)), qPrintable(box.text));
        else
            QCOMPARE(box.text, text.contains("%1") ? text.arg(path) : text);
    }
    QCOMPARE(window->status_line->text(), status);
    // Nothing may have been stored from the refused file, nor from the workbook loaded before it.
    QVERIFY(records().isEmpty());
    QVERIFY(importer && importer->isVisible());
}

// Each case gives the two date cells of row 3 and the exact lines they cause. The package ID in
// the lines is "A1_L", from cruise "A1" and leg "L".
void TestImportExcel::row_errors_data() {
    QTest::addColumn<QVariant>("start");
    QTest::addColumn<QVariant>("end");
    QTest::addColumn<QString>("problems"); // the summary's lines for the row

    const QString at = "\u2022 A1_L (row 3), ";
    QTest::newRow("text date") << QVariant("next week") << QVariant(QDate(2023, 7, 31))
                               << at + "Start Date: holds text \"next week\", not a date";
    // Quoted cell text is kept to one short line: the line break becomes a blank, and the 46
    // characters are cut after "ship", the 37th, with an ellipsis to mark the cut.
    QTest::newRow("long text on lines")
        << QVariant("from the tenth of July\nuntil the ship is ready") << QVariant(QDate(2023, 7, 31))
        << at + "Start Date: holds text \"from the tenth of July until the ship\u2026\", not a date";
    // A workbook stores dates as numbers, and the cell's format is what makes one a date. A bare
    // number is refused, not silently read as a day.
    QTest::newRow("number without a date format") << QVariant(45117.0) << QVariant(QDate(2023, 7, 31))
                                                  << at + "Start Date: holds the number 45117, not a date";
    // Every cell at fault is named, not only the first.
    QTest::newRow("both dates") << QVariant() << QVariant("soon")
                                << at + "Start Date: is empty; a date is required\n" + at +
                                       "End Date: holds text \"soon\", not a date";
}

void TestImportExcel::row_errors() {
    QFETCH(QVariant, start);
    QFETCH(QVariant, end);
    QFETCH(QString, problems);
    importer->destination_path->setText("/dest");
    // The row is filled well beyond its dates, so a record written before the dates were checked
    // would leave clear traces.
    QVariantMap bad = minimal_row("A1", "L");
    bad.insert("Start Date", start);
    bad.insert("End Date", end);
    bad.insert("Cruise Purpose", "why");
    bad.insert("Ship Name", "Unlisted Ship"); // a row not written has no names to warn of
    bad.insert("Chief Scientist", seed::scientist);
    bad.insert("CTD Instrument(s)", "Sea-Bird SBE 911plus CTD");
    run_import({bad, minimal_row("B1")});

    // A cell the user can correct is no failure of the database: the box says which rows, which columns and
    // what is wrong in them.
    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes().first();
    QCOMPARE(box.title, QStringLiteral("Rows Not Imported"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.standard_buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.text,
             "1 of 2 rows of cruises.xlsx could not be imported. Correct it in the workbook and import "
             "it again.\n\nRecords created: 1\nRecords updated: 0\nRows skipped: 0\n\nRows with problems, "
             "not imported: 1\n" +
                 problems);
    // The status line counts the good row among the two that were read and puts the problem after
    // it, in the singular for one row.
    QCOMPARE(window->status_line->text(), QStringLiteral("Imported 1 of 2 rows; 1 row has a problem"));
    QVERIFY(importer && importer->isVisible());

    // A failing row is rolled back whole: it leaves no record behind, not even one half-written. The next
    // row is handled all the same.
    const auto all = records();
    // The faulty row comes first in the sheet, so finding the second one stored shows that the
    // import went on after the failure.
    QCOMPARE(all.keys(), QStringList({"B1"}));
    QCOMPARE(all["B1"]["DEPARTURE_TIME"], QStringLiteral("2023-07-10"));
}

void TestImportExcel::placeholder_name_refused() {
    // The name belongs to the record behind the empty form. Imported as a duplicate, it would
    // overwrite what a new form starts from, so the row is refused with no question asked.
    run_import({minimal_row("Select Existing Record"), minimal_row("P2")});
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Rows Not Imported"));
    QVERIFY2(summary_in(recorder->boxes().first())
                 .endsWith("\n\u2022 Select Existing Record (row 3), Cruise ID: the name is reserved for the "
                           "blank form and cannot be imported"),
             qPrintable(recorder->boxes().first().text));
    QCOMPARE(records().keys(), QStringList({"P2"}));
    // The blank form is untouched.
    QSqlDatabase db = database_connect("cruiseData.sqlite");
    {
        // records() leaves the placeholder out, so it has to be read separately here. Title and
        // departure time are cells that minimal_row() fills, and nulls in them show that the row
        // did not reach this record.
        QSqlQuery query =
            run_query(db, "SELECT CRUISE_TITLE, DEPARTURE_TIME FROM CRUISE_DATA WHERE USE = 'D'");
        QVERIFY(query.next());
        QVERIFY(query.value(0).isNull() && query.value(1).isNull());
    }
    database_close(db);
}

// The package ID becomes the name of a directory, and each case breaks one rule for such names.
// The third column is the ID as quoted in the message, the fourth the reason given for it.
void TestImportExcel::package_id_that_cannot_name_a_directory_data() {
    QTest::addColumn<QVariant>("cruise");
    QTest::addColumn<QVariant>("leg");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("fault");
    QTest::newRow("blank cruise ID") << QVariant("   ") << QVariant() << ""
                                     << "it is empty";
    QTest::newRow("parent directory")
        << QVariant("..") << QVariant() << ".."
        << "\"..\" stands for the directory above the destination, not for a directory of its own";
    QTest::newRow("path in the cruise ID") << QVariant("X1/data") << QVariant("2") << "X1/data_2"
                                           << "it contains \"/\"";
    QTest::newRow("backslash in the leg") << QVariant("X1") << QVariant("..\\up") << "X1_..\\up"
                                          << "it contains \"\\\"";
    // With "Transit" the leg is not part of the package ID, so the ID under test is just "X1:".
    // The message still names both columns, since the leg cell is filled.
    QTest::newRow("transit") << QVariant("X1:") << QVariant("Transit") << "X1:"
                             << "it contains \":\"";
    QTest::newRow("line break in the leg")
        << QVariant("X1") << QVariant("L\n2") << "X1_L\n2"
        << "it contains a control character (such as a tab or a line break)";
    // The length is counted over the joined ID: 45 characters, the underscore and 6 more make 52.
    // Neither cell is over the limit of 50 alone.
    QTest::newRow("too long") << QVariant(QString(45, 'X')) << QVariant("123456")
                              << QString(45, 'X') + "_123456"
                              << "it has 52 characters, more than 50";
}

void TestImportExcel::package_id_that_cannot_name_a_directory() {
    QFETCH(QVariant, cruise);
    QFETCH(QVariant, leg);
    QFETCH(QString, package);
    QFETCH(QString, fault);
    // The row is reported as a row that cannot be written; the next row is imported all the same.
    run_import({minimal_row(cruise, leg), minimal_row("P2")});
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Rows Not Imported"));
    // A row whose package ID is empty has nothing to be called by, so its line starts with the row
    // number only.
    const QString row = package.isEmpty() ? "Row 3" : package + " (row 3)";
    // The four values are passed to arg() in one call and filled in together, so a value is not
    // searched for markers itself. The Transit / Leg # column is named only when that cell holds
    // something, even if just the cruise ID is at fault.
    QCOMPARE(
        summary_in(recorder->boxes().first()),
        QStringLiteral("Records created: 1\nRecords updated: 0\nRows skipped: 0\n\nRows with problems, not "
                       "imported: 1\n\u2022 %1, %2: The package ID \"%3\" cannot be the name of the "
                       "package directory: %4. A package ID may have up to 50 characters: letters, digits, "
                       "blanks, \"-\", \"_\", \".\" and other punctuation, except \\ / : * ? \" < > | and "
                       "control characters. It may not begin or end with a blank, end with \".\", or be "
                       "\".\" or \"..\" alone.")
            .arg(row, leg.isNull() ? "Cruise ID" : "Cruise ID, Transit / Leg #", package, fault));
    QCOMPARE(records().keys(), QStringList({"P2"}));
}

void TestImportExcel::locked_database() {
    // Another program holds a write lock on the package records for longer than the busy timeout.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-program");
    other.setDatabaseName(sandbox->path("database", "cruiseData.sqlite"));
    QVERIFY(other.open());
    QSqlQuery lock(other);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first change.
    QVERIFY2(lock.exec("BEGIN IMMEDIATE"), qPrintable(lock.lastError().text()));
    run_import({minimal_row("L1")});
    lock.exec("ROLLBACK");
    // The query and the database object have to let go of the connection before removeDatabase()
    // is called, as Qt otherwise warns that the connection is still in use. The lock is released
    // before records() reads the file again.
    lock = QSqlQuery();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other-program");

    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Error While Writing to Database"));
    // The text joins the explanation for a locked file with the usual summary, which repeats the
    // reason on the line of the row that was not written.
    QCOMPARE(
        recorder->boxes().first().text,
        QStringLiteral(
            "cruiseData.sqlite file is locked, Check if another application is using the file.\n\n"
            "Sorry but if you are trying to run multiple Orvelle instances, Windows only allows you "
            "to run one at a time.\n\nRecords created: 0\nRecords updated: 0\nRows skipped: 0\n\nRows with "
            "problems, not imported: 1\n\u2022 L1 (row 3): not written to the database: database is "
            "locked"));
    QCOMPARE(window->status_line->text(), QStringLiteral("Imported 0 of 1 row; 1 row has a problem"));
    QVERIFY(records().isEmpty());
}

// The delivered template filled in (a formula for a cruise ID and an end date, dates in an East Asian, a long
// and an escaped format, a line break, right-to-left text, an extra column first and the others in reverse
// order, empty rows in the middle and at the end) and saved by LibreOffice, which stores the formulas'
// results.
void TestImportExcel::workbook_saved_by_a_spreadsheet_program() {
    recorder->answer(QMessageBox::No);
    // The macro is a string literal that the compiler joins to the path, so the fixture is read
    // from the source tree and not from the sandbox.
    run_import(ORVELLE_SOURCE_DIR "/tests/fixtures/xlsx/template_libreoffice.xlsx");
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Metadata Imported"));
    const auto all = records();
    // Two records and no more: the empty rows of the sheet neither create a record nor count as a
    // problem, since the box is the one for success.
    QCOMPARE(all.keys(), QStringList({"RR2301_2", "RR2302"}));
    const QMap<QString, QString> first = all["RR2301_2"];
    QCOMPARE(first["CRUISE_ID"], QStringLiteral("RR2301"));
    QCOMPARE(first["CRUISE_TITLE"], QStringLiteral("Shelf survey"));
    // The line break inside the cell is part of the text and has to survive the import.
    QCOMPARE(first["PURPOSE_TEXT"], QStringLiteral("Map the shelf\nand the slope"));
    QCOMPARE(first["SHIP"], QStringLiteral("\u0645\u0633\u062d \u0627\u0644\u0628\u062d\u0631"));
    QCOMPARE(first["DEPARTURE_TIME"], QStringLiteral("2023-07-10"));
    QCOMPARE(first["ARRIVAL_TIME"], QStringLiteral("2023-07-31"));
    // A leap day, which would come out as a neighbouring day if date numbers were converted with
    // an offset of one.
    QCOMPARE(all["RR2302"]["DEPARTURE_TIME"], QStringLiteral("2024-02-29"));
    QCOMPARE(all["RR2302"]["ARRIVAL_TIME"], QStringLiteral("2024-03-02"));
}

// The same workbook filled in by a library that does not calculate formulas: the row with formulas is
// reported, cell by cell, and writes nothing; the other row is imported.
void TestImportExcel::formulas_without_results() {
    run_import(ORVELLE_SOURCE_DIR "/tests/fixtures/xlsx/template_openpyxl.xlsx");
    const QString advice =
        "holds a formula whose result is not stored in the workbook. Open the workbook in a "
        "spreadsheet program, save it there and import it again.";
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Rows Not Imported"));
    // The row has no package ID while its cruise ID is unknown.
    QVERIFY2(summary_in(recorder->boxes().first())
                 .endsWith(
                     QString("Rows with problems, not imported: 1\n\u2022 Row 3, End Date: %1\n\u2022 Row 3, "
                             "Cruise ID: %1")
                         .arg(advice)),
             qPrintable(recorder->boxes().first().text));
    // The row without formulas is stored, which shows that missing results affect their own row
    // and not the workbook.
    QCOMPARE(records().keys(), QStringList({"RR2302"}));
}

void TestImportExcel::unlisted_names_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored"); // the record's column that keeps the value as typed
    QTest::addColumn<QStringList>("warnings");

    // Builds the one expected line for an unlisted name, with U1 in row 3 as the test writes it.
    // It returns a list and not a string, so that a cell with two unlisted names can add two
    // results together.
    const auto warn = [](const QString& column, const QString& name, const QString& list) {
        return QStringList{QString("\u2022 U1 (row 3), %1: \"%2\" is not in the %3").arg(column, name, list)};
    };
    QTest::newRow("listed ship") << "Ship Name" << seed::ship << "SHIP" << QStringList();
    QTest::newRow("ship") << "Ship Name"
                          << "R/V Roger Revelle"
                          << "SHIP" << warn("Ship Name", "R/V Roger Revelle", "ship list");
    // The form does not offer a hidden entry, nor one written in other letter case.
    QTest::newRow("hidden ship") << "Ship Name"
                                 << "Hidden Ship"
                                 << "SHIP" << warn("Ship Name", "Hidden Ship", "ship list");
    QTest::newRow("port") << "Arrival Port"
                          << "Honolulu"
                          << "ARRIVAL_PORT" << warn("Arrival Port", "Honolulu", "port list");
    QTest::newRow("sea area") << "IHO Sea Area"
                              << "N. Pacific"
                              << "SEA_AREA" << warn("IHO Sea Area", "N. Pacific", "sea area list");
    QTest::newRow("sea area in other case")
        << "IHO Sea Area"
        << "test sea"
        << "SEA_AREA" << warn("IHO Sea Area", "test sea", "sea area list");
    QTest::newRow("listed instruments") << "Water Column Instrument(s)"
                                        << "Sonar A; Sonar B"
                                        << "DATASETS" << QStringList();
    // The message names the list by its dataset type, "Multibeam Bathymetry", while the column is
    // headed "MBES Instrument(s)".
    QTest::newRow("instrument") << "MBES Instrument(s)"
                                << "Kongsberg EM122"
                                << "DATASETS"
                                << warn("MBES Instrument(s)", "Kongsberg EM122",
                                        "list of Multibeam Bathymetry instruments");
    // The name is a listed instrument, but of another type. The check is made against the list for
    // the column's own type, so it still brings a warning.
    QTest::newRow("instrument of another type")
        << "CTD Instrument(s)"
        << "Multibeam T"
        << "DATASETS" << warn("CTD Instrument(s)", "Multibeam T", "list of CTD instruments");
    QTest::newRow("instrument no longer in use")
        << "Water Column Instrument(s)"
        << "Retired Sonar"
        << "DATASETS"
        << warn("Water Column Instrument(s)", "Retired Sonar", "list of Water Column Sonar instruments");
    // Three names in one cell, separated with and without a blank. The first is listed and brings
    // no line; the other two bring one each, in the order of the cell.
    QTest::newRow("people") << "Chief Scientist" << seed::scientist + "; Maria Delgado;Hidden Person"
                            << "SCIENTISTS"
                            << warn("Chief Scientist", "Maria Delgado", "people list") +
                                   warn("Chief Scientist", "Hidden Person", "people list");
    QTest::newRow("organization") << "Sponsor Organization"
                                  << "Org Three"
                                  << "SPONSORS"
                                  << warn("Sponsor Organization", "Org Three", "organization list");
    QTest::newRow("listed organizations")
        << "Funding Organization" << seed::org_one + ";" + seed::org_two << "FUNDERS" << QStringList();
}

void TestImportExcel::unlisted_names() {
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, stored);
    QFETCH(QStringList, warnings);
    QVariantMap row = minimal_row("U1");
    row.insert(column, value);
    recorder->answer(QMessageBox::No);
    run_import({row});

    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Metadata Imported"));
    QString summary =
        "Records created: 1\nRecords updated: 0\nRows skipped: 0\nRows with problems, not imported: 0";
    // The section on names appears only when there is something to report. Without warnings the
    // summary ends at the count of problem rows, with no empty heading.
    if (!warnings.isEmpty())
        summary += QString("\n\nNames not in the lists, stored as typed: %1\n").arg(warnings.size()) +
                   warnings.join("\n");
    QCOMPARE(summary_in(recorder->boxes().first()), summary);
    // Three forms are possible: no addition, "1 name" or a count with "names". The people case
    // gives "Imported 1 of 1 row; 2 names not in the lists".
    QCOMPARE(window->status_line->text(),
             warnings.isEmpty()
                 ? QStringLiteral("Imported 1 of 1 row")
                 : QString("Imported 1 of 1 row; %1 not in the lists")
                       .arg(warnings.size() == 1 ? "1 name" : QString("%1 names").arg(warnings.size())));
    // Stored as typed, every name of the cell.
    const QString kept = records()["U1"][stored];
    // The stored column may be plain text, as for a ship, or a JSON list, as for people and
    // instruments. Looking for each trimmed name inside it works for both.
    for (const QString& name : value.split(';'))
        QVERIFY2(kept.contains(name.trimmed()), qPrintable(kept));
}

void TestImportExcel::template_example_data() {
    QTest::addColumn<QVariantMap>("first");
    QTest::addColumn<bool>("skipped");

    QTest::newRow("as delivered") << example_row() << true;
    QVariantMap blanks = example_row();
    // Blanks around a cell's text do not make it different, so the row still counts as the
    // untouched example.
    blanks.insert("Cruise ID", "  SR2305 ");
    QTest::newRow("blanks around a cell") << blanks << true;
    // A row the user changed in any cell is a cruise of theirs.
    QVariantMap title = example_row();
    title.insert("Cruise Title", "Our own survey");
    QTest::newRow("title changed") << title << false;
    QVariantMap emptied = example_row();
    // Removing the key leaves the cell empty. The comparison has to notice a missing value as well
    // as a changed one.
    emptied.remove("ADCP Instrument(s)");
    QTest::newRow("a cell emptied") << emptied << false;
    QVariantMap date = example_row();
    date.insert("End Date", QDate(2023, 8, 1));
    QTest::newRow("end date changed") << date << false;
}

void TestImportExcel::template_example() {
    QFETCH(QVariantMap, first);
    QFETCH(bool, skipped);
    recorder->answer(QMessageBox::No);
    run_import({first, minimal_row("R1")});

    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Metadata Imported"));
    QCOMPARE(records().keys(), skipped ? QStringList({"R1"}) : QStringList({"R1", "SR2305_Leg1"}));
    // Comparing with the flag checks both directions: the line has to be there when the example is
    // skipped and must be absent when the changed row is imported.
    QCOMPARE(
        summary_in(recorder->boxes().first())
            .contains("\nRows skipped: 1\n\u2022 SR2305_Leg1 (row 3): the example row of the template\n"),
        skipped);
    // The example's projects do not join the project list either.
    QCOMPARE(project_table().size(), skipped ? 1 : 3);
}

// The delivered template as it is, and filled in below its example row by a spreadsheet program (a ship no
// list offers, a start date typed as text, a plain row).
void TestImportExcel::template_workbooks_data() {
    // The delivered template lies in the sandbox, and its path is asked for in the test itself, so
    // an empty path stands for it here.
    QTest::addColumn<QString>("path"); // "" for the delivered template
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("created");

    const QString example = "Rows skipped: 1\n\u2022 SR2305_Leg1 (row 3): the example row of the template\n";
    QTest::newRow("delivered")
        << ""
        << "Metadata Imported"
        << "Metadata imported from cruise_import.xlsx Do you want to exit import tool?\n\n"
           "Records created: 0\nRecords updated: 0\n\n" +
               example + "\nRows with problems, not imported: 0"
        << "Imported 0 of 1 row; 1 row skipped" << QStringList();
    // The four rows add up as one skipped example, two imported rows and one with a problem. Its
    // lines show the order of the summary: skipped rows, then problems, then unlisted names, with
    // empty lines between the lists.
    QTest::newRow("filled in below the example")
        << ORVELLE_SOURCE_DIR "/tests/fixtures/xlsx/template_below_example.xlsx"
        << "Rows Not Imported"
        << "1 of 4 rows of template_below_example.xlsx could not be imported. Correct it in the workbook and "
           "import it again.\n\nRecords created: 2\nRecords updated: 0\n\n" +
               example +
               "\nRows with problems, not imported: 1\n"
               "\u2022 RR2306 (row 5), Start Date: holds text \"next week\", not a date\n\n"
               "Names not in the lists, stored as typed: 1\n"
               "\u2022 RR2305_1 (row 4), Ship Name: \"R/V Roger Revelle\" is not in the ship list"
        << "Imported 2 of 4 rows; 1 row skipped; 1 row has a problem; 1 name not in the lists"
        << QStringList{"RR2305_1", "RR2307"};
}

void TestImportExcel::template_workbooks() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QStringList, created);
    recorder->answer(QMessageBox::No);
    run_import(path.isEmpty() ? sandbox->path("help", "cruise_import.xlsx") : path);

    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, title);
    QCOMPARE(recorder->boxes().first().text, text);
    QCOMPARE(window->status_line->text(), status);
    QCOMPARE(records().keys(), created);
    if (!created.isEmpty()) {
        // Stored as typed, the ship shows marked when the record is opened in the main window.
        QCOMPARE(records()["RR2305_1"]["SHIP"], QStringLiteral("R/V Roger Revelle"));
        // Choosing the entry in the record list loads the record into the form, so this also
        // checks that the list was refreshed after the import.
        window->package_id->setCurrentIndex(window->package_id->findText("RR2305_1"));
        QCOMPARE(window->ship->currentText(), QStringLiteral("R/V Roger Revelle"));
        QVERIFY(shows_unlisted(window->ship));
    }
    // The example row is skipped in both workbooks, so its projects must not have been added.
    QCOMPARE(project_table(), QStringList({"Existing Project|Y"}));
    QVERIFY(importer && importer->isVisible());
    // The lists are short here, so the window and the box show the same summary. They differ only
    // for a long list, as in long_summary().
    QCOMPARE(importer->summary_view->toPlainText(), summary_in(recorder->boxes().first()));
}

// A long summary: the box shows the first lines of each list, the window all of them until the next import.
void TestImportExcel::long_summary() {
    // The summary area stays out of the window until there is an import to report on.
    QVERIFY(importer->summary_box->isHidden());
    QVector<QVariantMap> rows;
    QStringList problems;
    // Nine faulty rows are more than the box shows for one list. Row numbers are i + 2, so B1 is
    // in row 3 and B9 in row 11; the valid G1 follows.
    for (int i = 1; i <= 9; ++i) {
        QVariantMap row = minimal_row(QString("B%1").arg(i));
        row.insert("Start Date", "TBD");
        rows.append(row);
        problems.append(
            QString("\u2022 B%1 (row %2), Start Date: holds text \"TBD\", not a date").arg(i).arg(i + 2));
    }
    rows.append(minimal_row("G1"));
    run_import(rows);

    const QString head = "Records created: 1\nRecords updated: 0\nRows skipped: 0\n\nRows with problems, not "
                         "imported: 9\n";
    QCOMPARE(recorder->boxes().size(), 1);
    // The box shows six of the nine lines and closes the list with "and 3 more", pointing to the
    // window for the others.
    QCOMPARE(summary_in(recorder->boxes().first()),
             head + QStringList(problems.mid(0, 6)).join("\n") +
                 "\n\u2022 \u2026 and 3 more, listed in the import window");
    QCOMPARE(window->status_line->text(), QStringLiteral("Imported 1 of 10 rows; 9 rows have problems"));
    QVERIFY(importer->summary_box->isVisible());
    // The window has no such limit and must show all nine lines, in the order of the sheet.
    QCOMPARE(importer->summary_view->toPlainText(), head + problems.join("\n"));
    QVERIFY(importer->summary_view->isReadOnly());

    // The next import tells only what it did.
    recorder->clear();
    recorder->answer(QMessageBox::No);
    run_import({minimal_row("G2")});
    // Neither the nine old problems nor their counts may remain, so the view is replaced at each
    // import and not added to.
    QCOMPARE(
        importer->summary_view->toPlainText(),
        QStringLiteral("Records created: 1\nRecords updated: 0\nRows skipped: 0\nRows with problems, not "
                       "imported: 0"));
    QCOMPARE(window->status_line->text(), QStringLiteral("Imported 1 of 1 row"));
}

void TestImportExcel::template_copy() {
    const QString delivered = sandbox->path("help", "cruise_import.xlsx");
    QFile source(delivered);
    QVERIFY(source.open(QIODevice::ReadOnly));
    // The content is read before the copy is made, so the copy can be compared byte for byte with
    // what was delivered.
    const QByteArray bytes = source.readAll();
    source.close();
    QVERIFY(!bytes.isEmpty());

    const QString target = temp->filePath("my_template.xlsx");
    recorder->choose(target);
    importer->template_button->click();
    QCOMPARE(recorder->choosers().size(), 1);
    const ChooserSpec& spec = recorder->choosers().first();
    QCOMPARE(spec.kind, ChooserSpec::SaveFile);
    QCOMPARE(spec.title, QStringLiteral("Save Excel Import Template"));
    // The chooser is given a file name to start with, so the user can accept the suggested name.
    QCOMPARE(spec.start, QStringLiteral("cruise_import.xlsx"));
    // A copy that succeeds needs no confirmation, so no box appears.
    QVERIFY(recorder->boxes().isEmpty());
    QFile copy(target);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bytes);
    // The delivered template itself is an import workbook with its example row.
    const Worksheet sheet = read_worksheet(XlsxReader(target), 0);
    // Sheet cells are counted from 1 and the header list from 0, hence the - 1: column 1 of row 2
    // has to hold import_headers[0]. This ties the delivered template to the headers the import
    // looks for.
    for (int column = 1; column <= import_headers.size(); ++column)
        QCOMPARE(sheet.cell(2, column).to_text(), import_headers[column - 1]);
    // The example row has a real date cell here and not text that looks like one. With text, its
    // own date would be refused on import.
    QCOMPARE(sheet.cell(3, 7).type, CellValue::DateTime);

    // A failed copy and a missing template are reported.
    recorder->clear();
    // The directories in this path do not exist, so the copy cannot be written and the failure has
    // to be reported in a box.
    recorder->choose(temp->filePath("no/such/dir/copy.xlsx"));
    importer->copy_template();
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Import Template Not Saved"));
    recorder->clear();
    QVERIFY(QFile::remove(delivered));
    importer->copy_template();
    // The missing template is noticed before a target is asked for, so the user does not choose a
    // place for a copy that cannot be made.
    QCOMPARE(recorder->choosers().size(), 0);
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Import Template Missing"));
    QVERIFY(recorder->boxes().first().text.contains("cruise_import.xlsx"));
}

// Supplies main() with the application object that the windows need, and runs the slots. The
// included moc file is required because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestImportExcel)
#include "test_import_excel.moc"
