// The workbook reader: cell values of every kind from a workbook written by the spreadsheet library and from
// archives put together by hand (inline and rich texts, the 1904 date system, cells without references,
// worksheet order), date recognition through number formats, serial day numbers, and the errors for files
// that are no workbook.

#include "components/xlsx_reader.h"
#include "support/workbook_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <xlsxwriter.h>

Q_DECLARE_METATYPE(CellValue::Type)

namespace {

const QByteArray rels_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

QByteArray relationships(const QVector<QPair<QByteArray, QByteArray>>& entries) {
    QByteArray xml = "<?xml version=\"1.0\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int n = 1;
    for (const auto& entry : entries)
        xml += "<Relationship Id=\"rId" + QByteArray::number(n++) + "\" Type=\"" + rels_ns + "/" +
               entry.first + "\" Target=\"" + entry.second + "\"/>";
    return xml + "</Relationships>";
}

QByteArray worksheet(const QByteArray& rows) {
    return "<?xml version=\"1.0\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

// A workbook of two sheets whose workbook order differs from their part names, in the 1904 date system.
QVector<QPair<QString, QByteArray>> hand_written_parts(const QByteArray& first_sheet_rows) {
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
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

QString error_of(const QString& path) {
    try {
        const XlsxReader reader(path);
        reader.read_sheet(0);
    } catch (const XlsxError& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

class TestXlsxReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void written_cells_data();
    void written_cells();
    void hand_written_workbook();
    void errors_data();
    void errors();
    void date_formats_data();
    void date_formats();
    void serial_days_data();
    void serial_days();

private:
    QTemporaryDir dir;
    Worksheet written;
    QStringList written_names;
};

void TestXlsxReader::initTestCase() {
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("written.xlsx");
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    QVERIFY(book);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format* stamp = workbook_add_format(book);
    format_set_num_format(stamp, "d mmm yyyy hh:mm");
    lxw_format* fixed = workbook_add_format(book);
    format_set_num_format(fixed, "0.00");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
    workbook_add_worksheet(book, "Later");
    worksheet_write_string(sheet, 0, 0, "text", nullptr);
    worksheet_write_string(sheet, 0, 1, "text", nullptr); // the same shared string again
    worksheet_write_string(sheet, 0, 2, "Zo\xc3\xab; caf\xc3\xa9", nullptr);
    worksheet_write_number(sheet, 1, 0, 2, nullptr);
    worksheet_write_number(sheet, 1, 1, 2.5, nullptr);
    worksheet_write_number(sheet, 1, 2, 1e20, nullptr);
    worksheet_write_number(sheet, 1, 3, 3, fixed);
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
    lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
    worksheet_write_rich_string(sheet, 5, 4, runs, nullptr);
    QCOMPARE(workbook_close(book), LXW_NO_ERROR);

    const XlsxReader reader(path);
    written_names = reader.sheet_names();
    written = reader.read_sheet(0);
}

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
    QTest::newRow("formula number") << 4 << 1 << CellValue::Number << "4";
    QTest::newRow("formula text") << 4 << 2 << CellValue::Text << "text!";
    QTest::newRow("true") << 4 << 3 << CellValue::Boolean << "TRUE";
    QTest::newRow("false") << 4 << 4 << CellValue::Boolean << "FALSE";
    QTest::newRow("rich text") << 6 << 5 << CellValue::Text << "rich runs";
    QTest::newRow("empty") << 5 << 1 << CellValue::Empty << "";
    QTest::newRow("outside the used range") << 40 << 40 << CellValue::Empty << "";
}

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
    QCOMPARE(reader.sheet_names(), QStringList({"Zeta", "Alpha"}));
    const Worksheet sheet = reader.read_sheet(0);
    QCOMPARE(sheet.cell(1, 1).to_text(),
             QStringLiteral("Bold plain")); // runs joined, phonetic guide left out
    QCOMPARE(sheet.cell(1, 2).to_text(), QStringLiteral("inline "));
    QCOMPARE(sheet.cell(1, 3).to_text(), QStringLiteral("7"));
    QCOMPARE(sheet.cell(1, 4).type, CellValue::DateTime);
    QCOMPARE(sheet.cell(1, 4).to_text(), QStringLiteral("1904-01-01"));
    QCOMPARE(sheet.cell(1, 5).to_text(), QStringLiteral("cached"));
    QCOMPARE(sheet.cell(1, 6).to_text(), QStringLiteral("#N/A"));
    QCOMPARE(sheet.cell(1, 7).type, CellValue::Number); // "d" in quotes is no date
    QCOMPARE(sheet.cell(1, 8).type, CellValue::Empty);  // a formula without a stored result
    QCOMPARE(sheet.cell(4, 2).to_text(), QStringLiteral("1904-01-02 12:00:00"));
    QCOMPARE(sheet.cell(5, 1).to_text(), QStringLiteral("row five"));
    QCOMPARE(sheet.rows(), QVector<int>({1, 4, 5}));
    QCOMPARE(sheet.max_column(), 8);
    QCOMPARE(reader.read_sheet(1).cell(1, 1).to_text(), QStringLiteral("second"));
}

void TestXlsxReader::errors_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("text file") << "text"
                               << "The file is not an Excel workbook (.xlsx): it is not a zip archive";
    QTest::newRow("xls workbook") << "xls"
                                  << "The file is not an Excel workbook (.xlsx): it is not a zip archive";
    QTest::newRow("other archive")
        << "other zip"
        << "The file is not a valid Excel workbook: its part xl/workbook.xml is missing";
    QTest::newRow("missing worksheet")
        << "no sheet"
        << "The file is not a valid Excel workbook: its part xl/worksheets/sheet2.xml "
           "is missing";
    QTest::newRow("malformed worksheet") << "malformed"
                                         << "Malformed XML in xl/worksheets/sheet2.xml";
    QTest::newRow("unknown shared string")
        << "bad index"
        << "Malformed worksheet xl/worksheets/sheet2.xml: cell A1 refers to a "
           "shared string that does not exist";
    QTest::newRow("reference outside the sheet")
        << "bad reference"
        << "Malformed worksheet xl/worksheets/sheet2.xml: invalid cell "
           "reference \"XFE1\"";
}

void TestXlsxReader::errors() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString path = dir.filePath(kind + ".xlsx");
    QFile file(path);
    if (kind == "text" || kind == "xls") {
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An .xls workbook is a compound document, which starts with this signature.
        file.write(kind == "xls" ? QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0')
                                 : QByteArray("Cruise ID,Start Date\n"));
        file.close();
    } else if (kind == "other zip") {
        QVERIFY(write_zip(path, {{"word/document.xml", "<document/>"}}));
    } else {
        auto parts = hand_written_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>9</v></c></row>");
        if (kind == "no sheet")
            parts.removeLast();
        else if (kind == "malformed")
            parts.last().second = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"></row>";
        else if (kind == "bad reference")
            parts.last().second = worksheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>");
        QVERIFY(write_zip(path, parts));
    }
    QVERIFY2(error_of(path).startsWith(message), qPrintable(error_of(path)));
}

void TestXlsxReader::date_formats_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("date");

    QTest::newRow("iso date") << "yyyy-mm-dd" << true;
    QTest::newRow("time") << "h:mm:ss AM/PM" << true;
    QTest::newRow("elapsed hours") << "[h]:mm" << true;
    QTest::newRow("general") << "General" << false;
    QTest::newRow("fixed") << "#,##0.00" << false;
    QTest::newRow("quoted letters") << "0 \"days\"" << false;
    QTest::newRow("escaped letter") << "0\\d" << false;
    QTest::newRow("colour and currency") << "[Red][$USD-409]0.00" << false;
    QTest::newRow("scientific") << "0.00E+00" << false;
}

void TestXlsxReader::date_formats() {
    QFETCH(QString, code);
    QFETCH(bool, date);
    QCOMPARE(is_date_format(code), date);
}

void TestXlsxReader::serial_days_data() {
    QTest::addColumn<double>("serial");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QString>("text");

    QTest::newRow("first day") << 1.0 << false << "1900-01-01 00:00:00";
    QTest::newRow("before the phantom leap day") << 59.0 << false << "1900-02-28 00:00:00";
    QTest::newRow("after the phantom leap day") << 61.0 << false << "1900-03-01 00:00:00";
    QTest::newRow("noon") << 45117.5 << false << "2023-07-10 12:00:00";
    QTest::newRow("1904 system") << 1.25 << true << "1904-01-02 06:00:00";
    QTest::newRow("negative") << -1.0 << false << "";
    QTest::newRow("beyond 9999") << 3e6 << false << "";
}

void TestXlsxReader::serial_days() {
    QFETCH(double, serial);
    QFETCH(bool, date1904);
    QFETCH(QString, text);
    QCOMPARE(serial_to_date_time(serial, date1904).toString("yyyy-MM-dd hh:mm:ss"), text);
}

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "test_xlsx_reader.moc"
