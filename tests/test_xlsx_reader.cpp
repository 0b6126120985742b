// The workbook reader: cell values of every kind from a workbook written by the spreadsheet library, from
// workbooks saved by spreadsheet programs (tests/fixtures/xlsx) and from archives put together by hand
// (inline and rich texts, escapes, the 1904 date system, cells without references, worksheet order, formulas
// without results), date recognition through number formats, serial day numbers, the stream of rows, and the
// errors for files that are no workbook, damaged or hostile ones.

#include "sheets/sheet_table.h"
#include "sheets/xlsx_reader.h"
#include "support/workbook_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <xlsxwriter.h>

// Makes the enum storable in a QVariant, which the data-driven tests need: addColumn and QFETCH
// carry each column's value that way. The macro has to stand outside any namespace and before the
// first use of the type as a column.
Q_DECLARE_METATYPE(CellValue::Type)

namespace {

// Serves twice: as the stem of every relationship type written below, and as the namespace bound
// to the prefix r in the workbook part, where r:id points to a relationship.
const QByteArray rels_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Builds a relationships part from pairs of type suffix and target. The ids follow from the
// position in the list, rId1 for the first entry, so reordering the entries changes what an r:id
// elsewhere refers to.
QByteArray relationships(const QVector<QPair<QByteArray, QByteArray>>& entries) {
    QByteArray xml = "<?xml version=\"1.0\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int n = 1;
    for (const auto& entry : entries)
        xml += "<Relationship Id=\"rId" + QByteArray::number(n++) + "\" Type=\"" + rels_ns + "/" +
               entry.first + "\" Target=\"" + entry.second + "\"/>";
    return xml + "</Relationships>";
}

// Wraps rows in a minimal worksheet part. The rows are pasted in as they are, without escaping, so
// a caller has to pass finished XML.
QByteArray worksheet(const QByteArray& rows) {
    return "<?xml version=\"1.0\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

// A workbook of two sheets whose workbook order differs from their part names, in the 1904 date system.
QVector<QPair<QString, QByteArray>> hand_written_parts(const QByteArray& first_sheet_rows) {
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // Other tests rely on the order of this list: escapes() replaces index 3, the shared strings,
    // and errors() changes or removes the last part, the sheet read as index 0. Zeta comes first
    // and has rId2, the second relationship, so index 0 leads to sheet2.xml through a target with
    // a leading slash. A cell's s attribute counts the cellXfs only: 1 is the date and time
    // format, 2 the built-in format 14, 3 the one with a quoted "d". Counting the entry in
    // cellStyleXfs as well would shift all of these.
    return {
        {"_rels/.rels", relationships({{"officeDocument", "xl/workbook.xml"}})},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + rels_ns +
             "\"><workbookPr date1904=\"1\"/><sheets><sheet name=\"Zeta\" sheetId=\"2\" r:id=\"rId2\"/>"
             "<sheet name=\"Alpha\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", relationships({{"worksheet", "worksheets/sheet1.xml"},
                                                      {"worksheet", "/xl/worksheets/sheet2.xml"},
                                                      {"sharedStrings", "sharedStrings.xml"},
                                                      {"styles", "styles.xml"}})},
        {"xl/sharedStrings.xml",
         "<?xml version=\"1.0\"?><sst xmlns=\"" + main +
             "\"><si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> plain</t></r>"
             "<rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh></si><si><t>second</t></si></sst>"},
        {"xl/styles.xml",
         "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + main +
             "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\\ hh:mm\"/>"
             "<numFmt numFmtId=\"165\" formatCode=\"&quot;d&quot;0.0\"/></numFmts>"
             "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs><xf numFmtId=\"0\"/>"
             "<xf numFmtId=\"164\"/><xf numFmtId=\"14\"/><xf numFmtId=\"165\"/></cellXfs></styleSheet>"},
        {"xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>")},
        {"xl/worksheets/sheet2.xml", worksheet(first_sheet_rows)},
    };
}

// Returns the message of the XlsxError raised by opening the workbook or by reading its first
// worksheet, or a null string if both succeed. A null string starts with none of the expected
// messages, so a file that is accepted by mistake fails the test. Other exceptions are not caught
// here.
QString error_of(const QString& path) {
    try {
        const XlsxReader reader(path);
        // The worksheet is dropped: the call is made only for the errors that show up while rows
        // are read, such as a bad cell reference.
        read_worksheet(reader, 0);
    } catch (const XlsxError& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

// Qt Test calls initTestCase once before the other slots, then runs each test once for every row
// its _data slot adds. The slots share the temporary directory, and written_cells depends on the
// two members that initTestCase fills; the other tests build or open their own workbooks.
class TestXlsxReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void written_cells_data();
    void written_cells();
    void hand_written_workbook();
    void errors_data();
    void errors();
    void escapes_data();
    void escapes();
    void fixtures_data();
    void fixtures();
    void stream_of_rows();
    void header_table_data();
    void header_table();
    void date_formats_data();
    void date_formats();
    void serial_days_data();
    void serial_days();

private:
    // Deleted with its contents when the test object is destroyed. The tests put their workbooks
    // side by side in it, so each uses file names of its own.
    QTemporaryDir dir;
    // The first worksheet of the workbook that initTestCase writes, read once and then checked
    // cell by cell by written_cells.
    Worksheet written;
    QStringList written_names;
};

// Writes a workbook with the library and reads it back into the members. The library counts rows
// and columns from 0 while the reader counts from 1, so what is written at (0, 2) is expected at
// cell (1, 3). If a check fails in here, Qt Test does not run the remaining tests.
void TestXlsxReader::initTestCase() {
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("written.xlsx");
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    QVERIFY(book);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format* stamp = workbook_add_format(book);
    // Shows no seconds, yet the moment written with it below is expected back as 13:45:30: the
    // text of a cell comes from its value, not from what its format would display.
    format_set_num_format(stamp, "d mmm yyyy hh:mm");
    lxw_format* fixed = workbook_add_format(book);
    // The 3 written with this format is expected back as "3", not "3.00".
    format_set_num_format(fixed, "0.00");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
    // Stays without cells; it is there so that the list of sheet names has a second entry to
    // check.
    workbook_add_worksheet(book, "Later");
    worksheet_write_string(sheet, 0, 0, "text", nullptr);
    worksheet_write_string(sheet, 0, 1, "text", nullptr); // the same shared string again
    // The text is spelled as UTF-8 bytes. A hexadecimal escape takes in every hexadecimal digit
    // that follows it, so a letter from a to f directly after one of these would change the byte.
    worksheet_write_string(sheet, 0, 2, "Zo\xc3\xab; caf\xc3\xa9", nullptr);
    worksheet_write_number(sheet, 1, 0, 2, nullptr);
    worksheet_write_number(sheet, 1, 1, 2.5, nullptr);
    worksheet_write_number(sheet, 1, 2, 1e20, nullptr);
    worksheet_write_number(sheet, 1, 3, 3, fixed);
    // A time of midnight: the reader's text for this cell is the date alone, 2023-07-10, whereas
    // the moment below keeps its time.
    lxw_datetime day = {2023, 7, 10, 0, 0, 0.0};
    worksheet_write_datetime(sheet, 2, 0, &day, date);
    lxw_datetime moment = {2024, 2, 29, 13, 45, 30.0};
    worksheet_write_datetime(sheet, 2, 1, &moment, stamp);
    worksheet_write_formula_num(sheet, 3, 0, "=2*2", nullptr, 4);
    worksheet_write_formula_str(sheet, 3, 1, "=A1&\"!\"", nullptr, "text!");
    worksheet_write_boolean(sheet, 3, 2, 1, nullptr);
    worksheet_write_boolean(sheet, 3, 3, 0, nullptr);
    lxw_rich_string_tuple first = {bold, const_cast<char*>("rich ")};
    lxw_rich_string_tuple second = {nullptr, const_cast<char*>("runs")};
    // The library finds the end of the runs by the closing null pointer, so it has to stay last. A
    // run whose format is null, like the second, is written without formatting.
    lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
    // The outermost cell of the sheet, row 6 and column 5 in the reader's counting. It sets the
    // bounds that written_cells checks and leaves row 5 empty in between, which the "empty" case
    // looks at.
    worksheet_write_rich_string(sheet, 5, 4, runs, nullptr);
    // Closing is what writes the file, so the reader can only be opened after it. It also frees
    // the workbook, and the sheet and format pointers must not be used from here on.
    QCOMPARE(workbook_close(book), LXW_NO_ERROR);

    const XlsxReader reader(path);
    written_names = reader.sheet_names();
    written = read_worksheet(reader, 0);
}

// Rows and columns here count from 1, one more than in the calls of initTestCase.
void TestXlsxReader::written_cells_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<CellValue::Type>("type");
    QTest::addColumn<QString>("text");

    QTest::newRow("shared string") << 1 << 1 << CellValue::Text << "text";
    QTest::newRow("shared string again") << 1 << 2 << CellValue::Text << "text";
    QTest::newRow("non-ASCII text") << 1 << 3 << CellValue::Text << QStringLiteral("Zo\u00eb; caf\u00e9");
    QTest::newRow("whole number") << 2 << 1 << CellValue::Number << "2";
    QTest::newRow("fraction") << 2 << 2 << CellValue::Number << "2.5";
    QTest::newRow("large number") << 2 << 3 << CellValue::Number << "1e+20";
    QTest::newRow("number format") << 2 << 4 << CellValue::Number << "3";
    QTest::newRow("date") << 3 << 1 << CellValue::DateTime << "2023-07-10";
    QTest::newRow("date and time") << 3 << 2 << CellValue::DateTime << "2024-02-29 13:45:30";
    // The library asks for every formula to be calculated when the workbook is opened: the results it
    // stores are not used.
    QTest::newRow("formula number") << 4 << 1 << CellValue::NoResult << "";
    QTest::newRow("formula text") << 4 << 2 << CellValue::NoResult << "";
    QTest::newRow("true") << 4 << 3 << CellValue::Boolean << "TRUE";
    QTest::newRow("false") << 4 << 4 << CellValue::Boolean << "FALSE";
    QTest::newRow("rich text") << 6 << 5 << CellValue::Text << "rich runs";
    QTest::newRow("empty") << 5 << 1 << CellValue::Empty << "";
    // Far beyond the 6 rows and 5 columns in use: asking for such a cell has to give an empty
    // value.
    QTest::newRow("outside the used range") << 40 << 40 << CellValue::Empty << "";
}

// The names and bounds belong to the whole workbook and are checked again with every case. An
// extra cell written in initTestCase may therefore break all cases at once if it lies outside 6 by
// 5.
void TestXlsxReader::written_cells() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(CellValue::Type, type);
    QFETCH(QString, text);
    QCOMPARE(written_names, QStringList({"Data", "Later"}));
    QCOMPARE(written.max_row(), 6);
    QCOMPARE(written.max_column(), 5);
    const CellValue cell = written.cell(row, column);
    QCOMPARE(cell.type, type);
    QCOMPARE(cell.to_text(), text);
}

// Covers what the library does not write: cells and rows without references, a stored formula
// result, an error value and the 1904 date system. All expected dates depend on the date1904 flag
// set in hand_written_parts.
void TestXlsxReader::hand_written_workbook() {
    const QString path = dir.filePath("hand.xlsx");
    QVERIFY(write_zip(path,
                      hand_written_parts(
                          "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                          "<c r=\"B1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t xml:space=\"preserve\">line "
                          "</t></r></is></c>"
                          "<c><v>7</v></c>" // no reference: the next column, C1
                          "<c r=\"D1\" s=\"2\"><v>0</v></c>"
                          "<c r=\"E1\" t=\"str\"><f>A1&amp;B1</f><v>cached</v></c>"
                          "<c r=\"F1\" t=\"e\"><v>#N/A</v></c>"
                          "<c r=\"G1\" s=\"3\"><v>5</v></c>"
                          "<c r=\"H1\"><f>1/0</f></c></row>"
                          "<row r=\"4\"><c r=\"B4\" s=\"1\"><v>1.5</v></c></row>"
                          "<row><c t=\"inlineStr\"><is><t>row five</t></is></c></row>")));
    const XlsxReader reader(path);
    // The order of the sheet elements in the workbook part, which is neither alphabetical nor the
    // order of the part names.
    QCOMPARE(reader.sheet_names(), QStringList({"Zeta", "Alpha"}));
    const Worksheet sheet = read_worksheet(reader, 0);
    QCOMPARE(sheet.cell(1, 1).to_text(),
             QStringLiteral("Bold plain")); // runs joined, phonetic guide left out
    // The blank at the end belongs to the text and must not be trimmed.
    QCOMPARE(sheet.cell(1, 2).to_text(), QStringLiteral("inline "));
    QCOMPARE(sheet.cell(1, 3).to_text(), QStringLiteral("7"));
    QCOMPARE(sheet.cell(1, 4).type, CellValue::DateTime);
    // Serial 0 is the first day of the 1904 system. The cell takes part in dates through style 2,
    // which uses the built-in format 14 and has no format code in the styles part.
    QCOMPARE(sheet.cell(1, 4).to_text(), QStringLiteral("1904-01-01"));
    QCOMPARE(sheet.cell(1, 5).to_text(), QStringLiteral("cached"));
    QCOMPARE(sheet.cell(1, 6).to_text(), QStringLiteral("#N/A"));
    QCOMPARE(sheet.cell(1, 7).type, CellValue::Number);   // "d" in quotes is no date
    QCOMPARE(sheet.cell(1, 8).type, CellValue::NoResult); // a formula without a stored result
    // One and a half days after 1904-01-01: the whole part gives 2 January, the half gives noon.
    QCOMPARE(sheet.cell(4, 2).to_text(), QStringLiteral("1904-01-02 12:00:00"));
    // Neither the row nor its cell has a reference. The row follows row 4 and so becomes 5, and
    // the cell starts at column 1.
    QCOMPARE(sheet.cell(5, 1).to_text(), QStringLiteral("row five"));
    // Only rows with cells are listed, so 2 and 3 do not appear.
    QCOMPARE(sheet.rows(), QVector<int>({1, 4, 5}));
    // Column 8 holds nothing but the formula without a result, and still counts as used.
    QCOMPARE(sheet.max_column(), 8);
    // Index 1 is Alpha, whose rId1 leads to sheet1.xml. Its only cell refers to shared string 1,
    // counted from 0.
    QCOMPARE(read_worksheet(reader, 1).cell(1, 1).to_text(), QStringLiteral("second"));
}

// The kind selects the branch in errors() that builds the file, and also names the file, so it has
// to be unique. Kinds without a branch there use the default parts.
void TestXlsxReader::errors_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // the start of the message

    const QString no_zip = "The file is not an Excel workbook (.xlsx): it is not a zip archive";
    const QString too_large = "The workbook is too large to read: ";
    const QString sheet = "xl/worksheets/sheet2.xml";
    QTest::newRow("text file") << "text" << no_zip;
    QTest::newRow("xls workbook") << "xls" << no_zip;
    QTest::newRow("empty file") << "empty" << no_zip;
    QTest::newRow("truncated workbook")
        << "truncated"
        << "The workbook is damaged or incomplete: its archive ends before its directory";
    QTest::newRow("other archive")
        << "other zip"
        << "The file is not a valid Excel workbook: its part xl/workbook.xml is missing";
    QTest::newRow("missing worksheet")
        << "no sheet"
        << "The file is not a valid Excel workbook: its part " + sheet + " is missing";
    QTest::newRow("malformed worksheet") << "malformed"
                                         << "Malformed XML in " + sheet;
    // Needs no branch in errors(): the default row refers to shared string 9, while the shared
    // strings part holds only 0 and 1.
    QTest::newRow("unknown shared string")
        << "bad index"
        << "Malformed worksheet " + sheet + ": cell A1 refers to a shared string that does not exist";
    // The last column of a sheet is XFD, number 16384; XFE would be 16385.
    QTest::newRow("reference outside the sheet")
        << "bad reference"
        << "Malformed worksheet " + sheet + ": invalid cell reference \"XFE1\"";
    QTest::newRow("rows out of order") << "row order"
                                       << "Malformed worksheet " + sheet + ": row 3 comes after row 4";
    QTest::newRow("cells out of order")
        << "cell order"
        << "Malformed worksheet " + sheet + ": the cells of row 1 are out of order";
    QTest::newRow("entity expansion") << "entities"
                                      << "Malformed XML in xl/workbook.xml: a document type declaration";
    QTest::newRow("too many parts") << "parts" << too_large + "its archive lists more than 10000 parts";
    QTest::newRow("large archive directory")
        << "directory" << too_large + "its archive directory is larger than 4 MiB";
    QTest::newRow("worksheet too large")
        << "large sheet" << too_large + "its part " + sheet + " holds more than 64 MiB";
    QTest::newRow("part larger than its header says")
        << "lying header" << too_large + "its part xl/styles.xml holds more than 16 MiB";
    QTest::newRow("endless text") << "long token"
                                  << too_large + "its part " + sheet +
                                         " holds an XML element or text longer than 1 MiB";
    QTest::newRow("long cell") << "long cell" << too_large + "its cell A1 holds more than 32767 characters";
    QTest::newRow("long row") << "long row" << too_large + "its row 1 holds more than 1048576 characters";
    QTest::newRow("many shared strings")
        << "strings" << too_large + "it holds more than 1000000 shared strings";
    QTest::newRow("much shared text")
        << "string chars" << too_large + "its shared strings hold more than 16777216 characters";
    QTest::newRow("many worksheets") << "sheets" << too_large + "it lists more than 1000 worksheets";
}

// Starts from a valid set of parts, except for the bad string index in A1, and spoils one thing
// for each kind. The archive is then written, and two kinds are damaged further on disk before the
// reader sees the file. The order matters, since cutting the file and changing a stated size both
// need the finished archive.
void TestXlsxReader::errors() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString path = dir.filePath(kind + ".xlsx");
    QFile file(path);
    auto parts = hand_written_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>9</v></c></row>");
    // Replaces the content of the part with this name; a name that is not in the list changes
    // nothing. The list is captured by reference, so the change reaches the archive written below.
    const auto set_part = [&parts](const QString& name, const QByteArray& content) {
        for (auto& part : parts)
            if (part.first == name)
                part.second = content;
    };
    const QString main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    // These files are written directly instead of as archives. Because they then exist, the zip
    // step further down passes over them.
    if (kind == "text" || kind == "xls" || kind == "empty") {
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An .xls workbook is a compound document, which starts with this signature.
        if (kind != "empty")
            file.write(kind == "xls" ? QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0')
                                     : QByteArray("Cruise ID,Start Date\n"));
        file.close();
    } else if (kind == "other zip") {
        // A sound archive, but of another kind of document: it opens as a zip and fails only when
        // the workbook part is looked up.
        parts = {{"word/document.xml", "<document/>"}};
    } else if (kind == "no sheet") {
        // Removes sheet2.xml while the workbook and its relationships still point to it.
        parts.removeLast();
    } else if (kind == "malformed") {
        // The c element is still open when the row ends, so the XML is not well formed.
        parts.last().second = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"></row>";
    } else if (kind == "bad reference") {
        parts.last().second = worksheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>");
    } else if (kind == "row order") {
        // The later row has no cells at all; its number alone has to be enough for the error.
        parts.last().second = worksheet("<row r=\"4\"><c r=\"A4\"><v>1</v></c></row><row r=\"3\"/>");
    } else if (kind == "cell order") {
        parts.last().second =
            worksheet("<row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"A1\"><v>1</v></c></row>");
    } else if (kind == "entities") {
        // A billion laughs: ten levels of ten references each.
        QByteArray dtd = "<!DOCTYPE workbook [<!ENTITY e0 \"ha\">";
        // Defines e1 to e9, each as ten references to the entity before. Expanded in full, the
        // single &e9; in the workbook would become 10^9 copies of "ha", about 2 GB. The expected
        // message shows that the reader stops at the declaration instead.
        for (int level = 1; level < 10; ++level)
            dtd += "<!ENTITY e" + QByteArray::number(level) + " \"" +
                   QByteArray("&e" + QByteArray::number(level - 1) + ";").repeated(10) + "\">";
        set_part("xl/workbook.xml", "<?xml version=\"1.0\"?>" + dtd + "]><workbook>&e9;</workbook>");
    } else if (kind == "parts" || kind == "directory") {
        // Two limits, each exceeded without the other. 10001 parts with short names are too many,
        // yet their directory is small. 8000 parts stay below the 10000 allowed, but each
        // directory entry takes 46 bytes plus a name of over 500, which comes to about 4.47
        // million bytes against 4 MiB, or 4194304.
        const bool many = kind == "parts";
        for (int i = 0; i < (many ? 10001 : 8000); ++i)
            parts.append({QString("xl/media/%1%2").arg(i).arg(QString(many ? 1 : 500, 'x')), QByteArray()});
    } else if (kind == "large sheet") {
        // The spaces follow the closing tag, where XML allows them, so the part stays well formed.
        // They fill the limit by themselves and the markup pushes the part over it.
        parts.last().second = worksheet("<row r=\"1\"/>") + QByteArray(xlsx_limits::worksheet_bytes, ' ');
    } else if (kind == "lying header") {
        // The styles grow past their limit while their header claims a few bytes.
        const QByteArray filler = "<numFmts a=\"" + QByteArray(1000, 'x') + "\"/>";
        set_part("xl/styles.xml",
                 "<styleSheet>" + filler.repeated(17 * 1024 * 1024 / filler.size()) + "</styleSheet>");
    } else if (kind == "long token") {
        // 2 << 20 is 2 MiB of digits in a single text, twice the length allowed for one.
        parts.last().second =
            worksheet("<row r=\"1\"><c r=\"A1\"><v>" + QByteArray(2 << 20, '1') + "</v></c></row>");
    } else if (kind == "long cell") {
        // One character more than the limit, so the case also pins down where it lies.
        parts.last().second = worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                        QByteArray(xlsx_limits::cell_chars + 1, 'a') + "</t></is></c></row>");
    } else if (kind == "long row") {
        // Each cell stays below the 32767 characters allowed for one, so only the row can fail: 40
        // times 30000 is 1200000, above 1048576.
        const QByteArray cell = "<c t=\"inlineStr\"><is><t>" + QByteArray(30000, 'a') + "</t></is></c>";
        parts.last().second = worksheet("<row r=\"1\">" + cell.repeated(40) + "</row>");
    } else if (kind == "strings" || kind == "string chars") {
        // Separates the two limits on shared strings. Empty items exceed the count without holding
        // any text, while 600 items of 30000 characters make 18000000, above 16777216, with a
        // count far below a million.
        const QByteArray item =
            kind == "strings" ? QByteArray("<si/>") : "<si><t>" + QByteArray(30000, 'a') + "</t></si>";
        set_part("xl/sharedStrings.xml",
                 "<sst " + main.toUtf8() + ">" + item.repeated(kind == "strings" ? 1000001 : 600) + "</sst>");
    } else if (kind == "sheets") {
        QByteArray sheets;
        // Runs from 0 to 1000 inclusive, which makes 1001 sheets, one too many. All of them use
        // the same relationship, as only their number matters here.
        for (int i = 0; i <= 1000; ++i)
            sheets += "<sheet name=\"S" + QByteArray::number(i) + "\" r:id=\"rId1\"/>";
        set_part("xl/workbook.xml", "<workbook " + main.toUtf8() +
                                        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                        "relationships\"><sheets>" +
                                        sheets + "</sheets></workbook>");
    }
    // Leaves the directly written files alone, which would otherwise be replaced by a valid
    // archive.
    if (!QFileInfo::exists(path))
        QVERIFY(write_zip(path, parts));
    // A zip archive keeps its directory at the end, so cutting the file in half removes it while
    // the beginning still looks like an archive.
    if (kind == "truncated")
        QVERIFY(file.resize(file.size() / 2));
    // Done on the finished archive, because write_zip is given only names and contents. The styles
    // part then states 100 bytes but unpacks to about 17 MiB.
    if (kind == "lying header")
        QVERIFY(claim_size(path, "xl/styles.xml", 100));
    const QString error = error_of(path);
    // Compares only the beginning, as the message may go on with details. The full message is
    // printed on failure.
    QVERIFY2(error.startsWith(message), qPrintable(error));
    // Every message about a size limit has to close with the same hint to the user.
    if (error.startsWith("The workbook is too large"))
        QVERIFY(error.endsWith("(a cruise sheet stays far below this limit)"));
}

void TestXlsxReader::escapes_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("text");

    QTest::newRow("carriage return and line feed") << "a_x000D_\nb"
                                                   << "a\nb";
    QTest::newRow("lone carriage return") << "a_x000D_b"
                                          << "a\rb";
    // _x005F_ stands for an underscore. The result looks like an escape itself and must not be
    // decoded a second time.
    QTest::newRow("escaped underscore sequence") << "_x005F_x000D_"
                                                 << "_x000D_";
    QTest::newRow("lower-case digits") << "tab_x0009_bell_x0007_"
                                       << "tab\tbell\a";
    // Each half of the pair is an escape of its own; D83C and DF0A together form the one character
    // U+1F30A.
    QTest::newRow("surrogate pair") << "_xD83C__xDF0A_" << QString::fromUtf8("\xf0\x9f\x8c\x8a");
    // Three near misses that have to stay as they are: a digit that is not hexadecimal, two digits
    // instead of four, and no underscore in front.
    QTest::newRow("no escape") << "_x00G1_ _x12_ x000D_"
                               << "_x00G1_ _x12_ x000D_";
}

// Checks the decoder by itself first, then the same text through three kinds of cell in a real
// workbook. A failure in the first comparison thus points to the decoder, a later one to the
// reading of cells.
void TestXlsxReader::escapes() {
    QFETCH(QString, stored);
    QFETCH(QString, text);
    QCOMPARE(decode_escapes(stored), text);
    // Shared strings, rich-text runs, inline strings and formula texts are decoded alike.
    const QString path = dir.filePath("escapes.xlsx");
    // A1 takes its text from shared string 1, B1 holds it inline and C1 has it as the stored
    // result of a formula.
    auto parts = hand_written_parts(
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>" + stored.toUtf8() +
        "</t></is></c><c r=\"C1\" t=\"str\"><f>X</f><v>" + stored.toUtf8() + "</v></c></row>");
    // Index 3 is the shared strings part in hand_written_parts. The item that A1 refers to is the
    // second one here, since the index counts from 0.
    parts[3].second = "<sst><si><r><t>" + stored.left(2).toUtf8() + "</t></r><r><t>" +
                      stored.mid(2).toUtf8() + "</t></r></si><si><t>" + stored.toUtf8() + "</t></si></sst>";
    QVERIFY(write_zip(path, parts));
    const Worksheet sheet = read_worksheet(XlsxReader(path), 0);
    for (int column = 1; column <= 3; ++column)
        QCOMPARE(sheet.cell(1, column).text, text);
}

void TestXlsxReader::fixtures_data() {
    QTest::addColumn<QString>("file");
    for (const char* file : {"openpyxl.xlsx", "xlsxwriter.xlsx", "xlsxwriter_1904.xlsx", "libreoffice.xlsx",
                             "libreoffice_1904.xlsx"})
        QTest::newRow(file) << QString(file);
}

// The fixtures carry their own expectations: column 2 holds the value under test, column 3 the
// text it should give and column 4 the name of its type. A case can therefore be added in the
// workbook alone, as long as its type is one of the names listed below.
void TestXlsxReader::fixtures() {
    QFETCH(QString, file);
    // Each row from 2 on: the case, the cell, what the cell shows and the kind of its value.
    const Worksheet sheet =
        read_worksheet(XlsxReader(QString(ORVELLE_SOURCE_DIR "/tests/fixtures/xlsx/") + file), 0);
    const QMap<QString, CellValue::Type> kinds = {{"Text", CellValue::Text},
                                                  {"Number", CellValue::Number},
                                                  {"DateTime", CellValue::DateTime},
                                                  {"Boolean", CellValue::Boolean},
                                                  {"NoResult", CellValue::NoResult}};
    // Collects the mismatches instead of stopping at the first, so one run names every wrong cell
    // of a file.
    QStringList wrong;
    for (int row : sheet.rows()) {
        // Row 1 holds the headings.
        if (row == 1)
            continue;
        const CellValue cell = sheet.cell(row, 2);
        const QString kind = sheet.cell(row, 4).text;
        // A misspelled or unknown type name fails at once; otherwise value() would quietly give a
        // default type to compare with.
        QVERIFY2(kinds.contains(kind), qPrintable(kind));
        if (cell.type != kinds.value(kind) || cell.to_text() != sheet.cell(row, 3).text)
            wrong.append(QString("%1: %2 \"%3\"")
                             .arg(sheet.cell(row, 1).text)
                             .arg(cell.type)
                             .arg(cell.to_text().left(40)));
    }
    // Keeps a fixture that reads as nearly empty from passing just because there was nothing to
    // compare.
    QVERIFY(sheet.rows().size() > 2);
    QCOMPARE(wrong, QStringList());
}

// Rows are handed to the first function one at a time, with only the cells that the second
// function accepts by row and column. Rows without a number and cells without a reference are
// mixed in to show that filtering does not disturb the counting.
void TestXlsxReader::stream_of_rows() {
    const QString path = dir.filePath("stream.xlsx");
    QVERIFY(write_zip(path,
                      hand_written_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
                                         "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
                                         "<row><c r=\"A4\"><v>4</v></c><c><v>5</v></c><c r=\"D4\"/></row>"
                                         "<row><c><v>6</v></c><c><v>7</v></c></row>")));
    const XlsxReader reader(path);
    QStringList seen;
    // Column B only, and nothing of row 3: rows without such cells are not handed on.
    reader.read_rows(
        0,
        [&seen](int row, const QVector<SheetCell>& cells) {
            for (const SheetCell& cell : cells)
                seen.append(
                    QString("%1%2=%3").arg(column_name(cell.column)).arg(row).arg(cell.value.to_text()));
        },
        [](int row, int column) { return column == 2 && row != 3; });
    // The row after 3 has no number and still becomes 4, although nothing of row 3 was wanted. In
    // the same way B4 and B5 get column 2 by following a cell in column A that is filtered out.
    QCOMPARE(seen, QStringList({"B1=2", "B4=5", "B5=7"}));
    QCOMPARE(column_name(16384), QStringLiteral("XFD"));
    // Column names have no zero digit: 26 is Z, 27 is AA and 28 is AB.
    QCOMPARE(column_name(28), QStringLiteral("AB"));
}

void TestXlsxReader::header_table_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QString>("result"); // the table, or the start of the error

    // The titles stand in row 2, and ID occurs twice, in columns A and D, to show which of the two
    // is kept.
    const QByteArray header = "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>ID</t></is></c>"
                              "<c r=\"B2\" t=\"inlineStr\"><is><t>Other</t></is></c>"
                              "<c r=\"C2\" t=\"inlineStr\"><is><t>Date</t></is></c>"
                              "<c r=\"D2\" t=\"inlineStr\"><is><t>ID</t></is></c></row>";
    // Of the two ID columns the later one, D, is kept, and Other is not asked for, which leaves C
    // and D. Row 1 lies above the titles and row 5 has a value only in the dropped column B, so
    // neither appears. Row 6 has a formula without result in C and nothing in D, giving "6:?,";
    // row 3 has nothing in C and 2 in D, giving "3:,2".
    QTest::newRow("kept columns") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>0</v></c></row>") + header +
                                         "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"D3\"><v>2</v></c></row>"
                                         "<row r=\"5\"><c r=\"B5\"><v>3</v></c></row>"
                                         "<row r=\"6\"><c r=\"C6\"><f>X</f></c></row>"
                                  << "C,D|6:?,|3:,2";
    // The sheet begins below row 2, where the titles are looked for: the table then has no columns
    // and no rows, which is shown as an empty string.
    QTest::newRow("no header row") << QByteArray("<row r=\"3\"><c r=\"A3\"><v>1</v></c></row>") << "";
    QByteArray rows = header;
    // From 3 to 10003 makes 10001 rows, one above the limit. They carry no number of their own and
    // continue from the header in row 2.
    for (int row = 3; row <= 10003; ++row)
        rows += "<row><c r=\"D" + QByteArray::number(row) + "\"><v>1</v></c></row>";
    QTest::newRow("too many rows")
        << rows << "The workbook is too large to read: its worksheet holds more than 10000 rows";
    rows = header;
    // 298 rows of 30000 characters hold 8940000, above the 8388608 allowed, while the number of
    // rows stays far below its own limit. The text is in column D because that is a column that is
    // kept.
    for (int row = 3; row <= 300; ++row)
        rows += "<row r=\"" + QByteArray::number(row) + "\"><c r=\"D" + QByteArray::number(row) +
                "\" t=\"inlineStr\"><is><t>" + QByteArray(30000, 'x') + "</t></is></c></row>";
    QTest::newRow("too much text")
        << rows << "The workbook is too large to read: its rows hold more than 8388608 characters";
}

// A case expects either a table or an error, both given in the same column. The table is turned
// into one line of text to be compared in full, while an error only has to start with the expected
// text.
void TestXlsxReader::header_table() {
    QFETCH(QByteArray, rows);
    QFETCH(QString, result);
    const QString path = dir.filePath("table.xlsx");
    QVERIFY(write_zip(path, hand_written_parts(rows)));
    try {
        // Titles are read from row 2 of the first sheet, and only the columns headed ID or Date
        // are asked for.
        const HeaderTable table = read_header_table(XlsxReader(path), 0, 2, {"ID", "Date"});
        // Kept columns, then each row as "number:cells" (a formula without result as "?"), newest first.
        QStringList columns;
        for (int column : table.columns)
            columns.append(column_name(column));
        QStringList shown = {columns.join(",")};
        for (int i = table.rows.size() - 1; i >= 0; --i) {
            QStringList cells;
            for (const CellValue& cell : table.rows[i])
                cells.append(cell.type == CellValue::NoResult ? "?" : cell.to_text());
            shown.append(QString("%1:%2").arg(table.row_numbers[i]).arg(cells.join(",")));
        }
        // Headers and columns run in parallel, so entry i of one belongs to entry i of the other.
        QCOMPARE(table.headers.size(), table.columns.size());
        QCOMPARE(shown.join("|"), result);
    } catch (const XlsxError& error) {
        QVERIFY2(QString(error.what()).startsWith(result), error.what());
    }
}

// A format counts as a date if a date or time letter is left once quoted and escaped text,
// colours, currencies and conditions are set aside. Most cases that expect false contain such a
// letter in a place where it is only decoration.
void TestXlsxReader::date_formats_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("date");

    QTest::newRow("iso date") << "yyyy-mm-dd" << true;
    QTest::newRow("time") << "h:mm:ss AM/PM" << true;
    // Square brackets cannot simply be skipped: [h] is elapsed time and makes the value a time,
    // whereas the d in [Red] below means nothing.
    QTest::newRow("elapsed hours") << "[h]:mm" << true;
    QTest::newRow("general") << "General" << false;
    QTest::newRow("fixed") << "#,##0.00" << false;
    QTest::newRow("quoted letters") << "0 \"days\"" << false;
    QTest::newRow("escaped letter") << "0\\d" << false;
    QTest::newRow("colour and currency") << "[Red][$USD-409]0.00" << false;
    QTest::newRow("scientific") << "0.00E+00" << false;
    // The letter e needs its context: here it is an exponent after a digit placeholder, but in the
    // Japanese era case below it is a year.
    QTest::newRow("lower-case exponent") << "0.0e-0" << false;
    QTest::newRow("elapsed hours alone") << "[h]" << true;
    QTest::newRow("elapsed seconds") << "[ss].00" << true;
    QTest::newRow("condition and colour sections") << "[>=100][Blue]#,##0;[Red]-0;\"none\"" << false;
    // The first section has only quoted text; a date in any later section is enough.
    QTest::newRow("date in a later section") << "[<0]\"before\";yyyy-mm-dd" << true;
    QTest::newRow("system long date") << "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy" << true;
    QTest::newRow("quoted East Asian date") << "yyyy\"\u5e74\"m\"\u6708\"d\"\u65e5\"" << true;
    QTest::newRow("escaped East Asian date") << "yyyy\\\u5e74m\\\u6708d\\\u65e5" << true;
    QTest::newRow("Japanese era") << "[$-411]ge.m.d" << true;
    QTest::newRow("Buddhist year") << "d/m/bbbb" << true;
    QTest::newRow("Thai date") << "\u0e27/\u0e14/\u0e1b\u0e1b\u0e1b\u0e1b" << true;
    QTest::newRow("weekday") << "aaaa" << true;
    QTest::newRow("general in a section") << "General;-General" << false;
    // An underscore leaves a space as wide as the next character and an asterisk repeats the next
    // one, so the d and the s here are not date letters.
    QTest::newRow("fill and spacing") << "_d* #,##0_s" << false;
    QTest::newRow("text section") << "0;-0;0;\"day \"@" << false;
    // A quote that is never closed reaches to the end of the format, which makes dd plain text.
    QTest::newRow("unclosed quote") << "0\"dd" << false;
}

void TestXlsxReader::date_formats() {
    QFETCH(QString, code);
    QFETCH(bool, date);
    QCOMPARE(is_date_format(code), date);
}

// In the 1900 system serial 60 is 29 February 1900, a day that never existed. That is why 59 and
// 61 are two real days in a row, and why serials on either side of it need a different offset.
void TestXlsxReader::serial_days_data() {
    QTest::addColumn<double>("serial");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QString>("text");

    QTest::newRow("first day") << 1.0 << false << "1900-01-01 00:00:00";
    QTest::newRow("before the phantom leap day") << 59.0 << false << "1900-02-28 00:00:00";
    QTest::newRow("after the phantom leap day") << 61.0 << false << "1900-03-01 00:00:00";
    // The whole part, 45117, is the date, and the fraction is the share of the day that has
    // passed.
    QTest::newRow("noon") << 45117.5 << false << "2023-07-10 12:00:00";
    // The 1904 system counts from 0, so 1 is 2 January, and a quarter of a day is 6 hours.
    QTest::newRow("1904 system") << 1.25 << true << "1904-01-02 06:00:00";
    QTest::newRow("negative") << -1.0 << false << "";
    // 9999-12-31 is serial 2958465, so three million lies beyond the last date.
    QTest::newRow("beyond 9999") << 3e6 << false << "";
}

void TestXlsxReader::serial_days() {
    QFETCH(double, serial);
    QFETCH(bool, date1904);
    QFETCH(QString, text);
    // Serials out of range give an invalid date and time, whose toString is empty, so the same
    // comparison covers them.
    QCOMPARE(serial_to_date_time(serial, date1904).toString("yyyy-MM-dd hh:mm:ss"), text);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestXlsxReader)
#include "test_xlsx_reader.moc"
