// The delivered data files: the three databases with their schema and reference lists, the database
// generator's keep-existing rule, the two template workbooks, the manual, the icons and the style sheets.

#include "support/workbook_writer.h"

#include <QApplication>
#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <zip.h>

namespace {

// Both roots come from compile-time macros, which must expand to string literals because
// QStringLiteral accepts nothing else.
const QString app_dir = QStringLiteral(ORVELLE_APP_DIR);
const QString source_dir = QStringLiteral(ORVELLE_SOURCE_DIR);

QString delivered(const QString& directory, const QString& file) {
    return app_dir + QLatin1Char('/') + directory + QLatin1Char('/') + file;
}

// A connection of its own to a database file, closed and removed when it goes out of scope.
class Database {
public:
    // The counter gives each object a connection name of its own. Qt replaces an open connection
    // when a name is added twice, so a fixed name would break two databases open at the same time.
    explicit Database(const QString& path, bool read_only = true) {
        static int counter = 0;
        name_ = QStringLiteral("test_resources_%1").arg(++counter);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(path);
        if (read_only)
            db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // The file must exist before open() is tried: SQLite creates a missing file when it may
        // write, and a test would then look at a new, empty database.
        ok_ = QFileInfo(path).isFile() && db_.open();
    }
    // The order matters. removeDatabase() expects that no QSqlDatabase handle still refers to the
    // connection, so the member is overwritten with an empty one first; name_ is kept apart for
    // this last call.
    ~Database() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    bool ok() const { return ok_; }

    // The first column of every row of a query.
    QStringList column(const QString& sql, const QVariantList& values = {}) const {
        QSqlQuery query(db_);
        query.prepare(sql);
        // Values are bound by position, so they must stand in the order of the question marks in
        // the SQL text.
        for (const QVariant& value : values)
            query.addBindValue(value);
        // A failing query is only reported here. next() then returns false, so the caller gets an
        // empty list, just as for a query without rows.
        if (!query.exec())
            qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        QStringList result;
        // A NULL becomes the text <null>, which keeps it apart from an empty string and makes it
        // fail the checks that expect Y, N or a UUID.
        while (query.next())
            result.append(query.value(0).isNull() ? QStringLiteral("<null>") : query.value(0).toString());
        return result;
    }
    // Returns -1 when there is no row, which includes a query that failed. A misspelt table
    // therefore cannot pass a check for zero, nor one for a minimum.
    int count(const QString& sql, const QVariantList& values = {}) const {
        const QStringList rows = column(sql, values);
        return rows.isEmpty() ? -1 : rows.first().toInt();
    }
    QStringList columns(const QString& table) const {
        return column(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
    }
    // Returns false without a warning, because a refused statement can be the expected result, as
    // with the second project of the same name in delivered_user_databases().
    bool exec(const QString& sql) const {
        QSqlQuery query(db_);
        return query.exec(sql);
    }

private:
    QString name_;
    QSqlDatabase db_;
    bool ok_ = false;
};

// Runs the database generator; its exit status, or -1 when it could not run.
int make_database(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(ORVELLE_MAKE_DATABASE), arguments);
    // waitForFinished() is false when the program did not start or ran longer than 60 seconds; a
    // crash shows in exitStatus(). The resulting -1 matches neither status the tests expect, 0 or
    // 1.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// generator_keeps_existing_files() tells this path from the bare name of a script it must write
// itself by its being absolute, so source_dir has to be an absolute path.
QString sql_source(const QString& file) {
    return source_dir + QStringLiteral("/resources/database/") + file;
}

// A missing file and an empty one give the same empty array, so callers check the content before
// they rely on it.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One entry of a zip archive; a null array when the archive or the entry cannot be read.
QByteArray zip_entry(const QString& archive_path, const char* entry) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY, &error);
    if (archive == nullptr)
        return QByteArray();
    QByteArray content;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size is used only when libzip marks it as valid, since it sets the length of the buffer
    // that zip_fread() fills.
    if (zip_stat(archive, entry, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        if (zip_file_t* file = zip_fopen(archive, entry, 0)) {
            content.resize(static_cast<int>(stat.size));
            const zip_int64_t read = zip_fread(file, content.data(), stat.size);
            zip_fclose(file);
            // A short read, or the -1 of a failed one, discards everything, so a caller never gets
            // part of an entry.
            if (read != static_cast<zip_int64_t>(stat.size))
                content = QByteArray();
        }
    }
    // There is no return between opening and closing, so the archive is released whether or not
    // the entry was found.
    zip_close(archive);
    return content;
}

// A cell of the first worksheet as stored: its type attribute, style index and value (shared strings
// resolved).
struct Cell {
    // Empty when the cell has no type attribute, which in a worksheet means a number. In the same
    // way a missing style attribute leaves style at 0, the first entry.
    QString type;
    int style = 0;
    QString value;
};

// Row number to (column number to cell), both counted from 1.
using Sheet = QHash<int, QHash<int, Cell>>;

// Cells refer to these strings by position, so the list must hold one item for each si element, in
// file order. The text runs of one item are joined: runs "Sea " and "Area" become the single
// string "Sea Area".
QStringList shared_strings(const QByteArray& xml) {
    QStringList strings;
    QXmlStreamReader reader(xml);
    QString current;
    bool in_item = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("si")) {
            in_item = true;
            current.clear();
        } else if (reader.isStartElement() && reader.name() == QLatin1String("t") && in_item) {
            current += reader.readElementText();
        } else if (reader.isEndElement() && reader.name() == QLatin1String("si")) {
            // An item without text is appended too; leaving it out would shift the index of every
            // string after it.
            strings.append(current);
            in_item = false;
        }
    }
    return strings;
}

// Walks the cell elements of the worksheet and files each under the row and column of its own
// reference, not by counting, because a worksheet may leave out empty cells.
Sheet read_sheet(const QByteArray& xml, const QStringList& strings) {
    static const QRegularExpression reference(QStringLiteral("^([A-Z]+)([0-9]+)$"));
    Sheet sheet;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != QLatin1String("c"))
            continue;
        // The reference is split into letters and digits: "AB12" gives column letters "AB" and row
        // 12. A cell without such a reference is skipped.
        const QRegularExpressionMatch match =
            reference.match(reader.attributes().value(QLatin1String("r")).toString());
        if (!match.hasMatch())
            continue;
        // Column letters are base 26 digits that run from 1 to 26, without a zero. A is 1, Z is
        // 26, and AB is 1 * 26 + 2 = 28.
        int column = 0;
        for (const QChar letter : match.captured(1))
            column = column * 26 + (letter.unicode() - 'A' + 1);
        Cell cell;
        // The attributes belong to the reader's current element, so they are taken before the loop
        // below moves on to the children.
        cell.type = reader.attributes().value(QLatin1String("t")).toString();
        cell.style = reader.attributes().value(QLatin1String("s")).toInt();
        // Runs to the end of this cell and passes over children other than v, such as a formula.
        // The atEnd() check stops the loop on truncated or malformed XML, where the closing tag
        // never comes.
        while (!(reader.isEndElement() && reader.name() == QLatin1String("c")) && !reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement() && reader.name() == QLatin1String("v"))
                cell.value = reader.readElementText();
        }
        // For type "s" the stored value is an index into the shared strings and is replaced by the
        // text. An index beyond the list gives an empty string.
        if (cell.type == QLatin1String("s"))
            cell.value = strings.value(cell.value.toInt());
        sheet[match.captured(2).toInt()][column] = cell;
    }
    return sheet;
}

// If the archive or the worksheet cannot be read, the result is an empty sheet, so the caller's
// check of a cell or header fails rather than this function.
Sheet first_sheet(const QString& workbook) {
    return read_sheet(zip_entry(workbook, "xl/worksheets/sheet1.xml"),
                      shared_strings(zip_entry(workbook, "xl/sharedStrings.xml")));
}

// The number format code of a cell style (the index into cellXfs), empty for a built-in format.
QString number_format(const QByteArray& styles_xml, int style) {
    // The lookup takes two steps: the style picks an xf by position, and the xf's numFmtId picks
    // the format code. Style 2 means the third xf; if that one has id 164, the result is the code
    // declared for 164.
    QHash<int, QString> formats;
    QList<int> xf_formats;
    QXmlStreamReader reader(styles_xml);
    bool in_cell_xfs = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("numFmt"))
            formats[reader.attributes().value(QLatin1String("numFmtId")).toInt()] =
                reader.attributes().value(QLatin1String("formatCode")).toString();
        else if (reader.isStartElement() && reader.name() == QLatin1String("cellXfs"))
            in_cell_xfs = true;
        else if (reader.isEndElement() && reader.name() == QLatin1String("cellXfs"))
            in_cell_xfs = false;
        else if (in_cell_xfs && reader.isStartElement() && reader.name() == QLatin1String("xf"))
            xf_formats.append(reader.attributes().value(QLatin1String("numFmtId")).toInt());
    }
    // A style out of range becomes id -1 and a built-in id has no declared code; both end in an
    // empty string.
    return formats.value(xf_formats.value(style, -1));
}

// Days since 1899-12-30, the serial number a spreadsheet stores for a date.
int serial(const QDate& date) {
    // The count starts at 1899-12-30 because spreadsheets treat 1900 as a leap year; from March
    // 1900 on the result equals the stored number. 2000-01-01 gives 36526.
    return static_cast<int>(QDate(1899, 12, 30).daysTo(date));
}

} // namespace

// Qt Test runs each private slot as a test, but a slot ending in _data is called before its
// namesake and fills a table. The namesake then runs once per row and fetches the fields by column
// name, so the names in addColumn and QFETCH must agree. Each test opens the files and connections
// it needs itself.
class TestResources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void database_columns_data();
    void database_columns();
    void instruments_cover_every_data_type_data();
    void instruments_cover_every_data_type();
    void instrument_rows_are_well_formed();
    void instrument_extensions_data();
    void instrument_extensions();
    void reference_lists_have_hidden_rows();
    void ships_sea_areas_and_omics_terms();
    void delivered_user_databases();
    void generator_keeps_existing_files_data();
    void generator_keeps_existing_files();
    void workbooks_are_valid_data();
    void workbooks_are_valid();
    void import_template_layout();
    void import_example_matches_reference_lists();
    void manual_is_a_pdf();
    void icons_data();
    void icons();
    void style_sheets_data();
    void style_sheets();
};

// Each row lists columns that must be present, not the whole table, so a further column does no
// harm. INSTRUMENTS, for example, also needs ID, by which instrument_extensions_data() sorts.
void TestResources::database_columns_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    const QString source = QStringLiteral("sourceData.sqlite");
    QTest::newRow("INSTRUMENTS") << source << QStringLiteral("INSTRUMENTS")
                                 << QStringList{"NAME",    "DATA_TYPE",       "SHORT_NAME", "SHORT_TYPE",
                                                "FLATTEN", "FILE_EXTENSIONS", "UUID",       "USE"};
    QTest::newRow("SHIPS") << source << QStringLiteral("SHIPS") << QStringList{"NAME", "UUID", "USE"};
    QTest::newRow("PORTS") << source << QStringLiteral("PORTS") << QStringList{"NAME", "USE"};
    QTest::newRow("SEAS") << source << QStringLiteral("SEAS") << QStringList{"NAME", "USE"};
    QTest::newRow("OMICS") << source << QStringLiteral("OMICS")
                           << QStringList{"NAME", "TYPE", "INDEX", "USE"};
    QTest::newRow("CRUISE_DATA") << QStringLiteral("cruiseData.sqlite") << QStringLiteral("CRUISE_DATA")
                                 << QStringList{"ID",
                                                "PACKAGE_ID",
                                                "CRUISE_ID",
                                                "SEGMENT_ID",
                                                "CREATION_TIME",
                                                "UPDATE_TIME",
                                                "MASTER_RELEASE_DATE",
                                                "DESTINATION_PATH",
                                                "DOCS_PATH",
                                                "CRUISE_TITLE",
                                                "PURPOSE_TEXT",
                                                "ABSTRACT_TEXT",
                                                "SHIP",
                                                "SHIP_UUID",
                                                "DEPARTURE_PORT",
                                                "ARRIVAL_PORT",
                                                "DEPARTURE_TIME",
                                                "ARRIVAL_TIME",
                                                "SEA_AREA",
                                                "METADATA_AUTHOR",
                                                "META_AUTHOR_UUID",
                                                "SCIENTISTS",
                                                "SPONSORS",
                                                "FUNDERS",
                                                "PROJECTS",
                                                "DATASETS",
                                                "OMICS",
                                                "USE"};
    const QString local = QStringLiteral("localData.sqlite");
    QTest::newRow("PEOPLE") << local << QStringLiteral("PEOPLE")
                            << QStringList{"ID",     "NAME",  "ORGANIZATION", "POSITION", "ORCID",
                                           "STREET", "CITY",  "STATE",        "ZIP",      "COUNTRY",
                                           "EMAIL",  "PHONE", "UUID",         "USE"};
    QTest::newRow("ORGANIZATIONS") << local << QStringLiteral("ORGANIZATIONS")
                                   << QStringList{"ID",      "NAME",  "STREET", "CITY", "STATE", "ZIP",
                                                  "COUNTRY", "EMAIL", "PHONE",  "UUID", "USE"};
    QTest::newRow("PROJECTS") << local << QStringLiteral("PROJECTS") << QStringList{"NAME", "USE"};
}

void TestResources::database_columns() {
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    const Database db(delivered(QStringLiteral("database"), file));
    QVERIFY2(db.ok(), qPrintable(file));
    // The comparison ignores the order of columns but not the case of their names. If the table is
    // missing, the list is empty and the first expected column is reported.
    const QStringList present = db.columns(table);
    for (const QString& column : columns)
        QVERIFY2(present.contains(column), qPrintable(table + QLatin1Char('.') + column));
}

// The row name doubles as the value looked up in DATA_TYPE, so the spelling must be exactly that
// of the database.
void TestResources::instruments_cover_every_data_type_data() {
    QTest::addColumn<QString>("data_type");
    for (const char* type : {"Gravity", "Magnetics", "Navigation", "Singlebeam Bathymetry",
                             "Water Column Sonar", "Ancillary Data", "Multibeam Bathymetry", "CTD", "ADCP"})
        QTest::newRow(type) << QString::fromLatin1(type);
}

void TestResources::instruments_cover_every_data_type() {
    QFETCH(QString, data_type);
    const Database db(delivered(QStringLiteral("database"), QStringLiteral("sourceData.sqlite")));
    QVERIFY(db.ok());
    QVERIFY2(db.count(QStringLiteral("SELECT COUNT(*) FROM INSTRUMENTS WHERE DATA_TYPE = ? AND USE = 'Y'"),
                      {data_type}) >= 2,
             "fewer than two instruments offered");
    // Bag names group ancillary data by a short type equal to the short name; every other data type keeps
    // them apart, so its instruments get bags of their own.
    const int equal = db.count(
        QStringLiteral("SELECT COUNT(*) FROM INSTRUMENTS WHERE DATA_TYPE = ? AND SHORT_TYPE = SHORT_NAME"),
        {data_type});
    const int all =
        db.count(QStringLiteral("SELECT COUNT(*) FROM INSTRUMENTS WHERE DATA_TYPE = ?"), {data_type});
    QCOMPARE(equal, data_type == QLatin1String("Ancillary Data") ? all : 0);
    // Each data type has one short type for all its instruments. Together with the check above,
    // this means that all ancillary instruments share one short name as well.
    QCOMPARE(
        db.count(QStringLiteral("SELECT COUNT(DISTINCT SHORT_TYPE) FROM INSTRUMENTS WHERE DATA_TYPE = ?"),
                 {data_type}),
        1);
}

void TestResources::instrument_rows_are_well_formed() {
    const Database db(delivered(QStringLiteral("database"), QStringLiteral("sourceData.sqlite")));
    QVERIFY(db.ok());
    // Accepts lower case only. The third group must start with the version digit 4 and the fourth
    // with 8, 9, a or b: groups such as 4c1e and 9a02 pass, 1c1e and 7a02 do not.
    static const QRegularExpression uuid4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    // Names are looked up alone, so each must be unique; short names end up in directory names.
    QCOMPARE(db.count(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT NAME) FROM INSTRUMENTS")), 0);
    // The two parts are joined so that one pass covers both: a forbidden character in either of
    // them shows up in the joined text.
    const QStringList short_names =
        db.column(QStringLiteral("SELECT SHORT_NAME || SHORT_TYPE FROM INSTRUMENTS"));
    for (const QString& name : short_names)
        QVERIFY2(!name.contains(QLatin1Char('_')) && !name.contains(QLatin1Char(' ')) &&
                     !name.contains(QLatin1Char('/')),
                 qPrintable(name));
    for (const QString& flatten : db.column(QStringLiteral("SELECT FLATTEN FROM INSTRUMENTS")))
        QVERIFY2(flatten == QLatin1String("Y") || flatten == QLatin1String("N"), qPrintable(flatten));
    // The literal text None marks an instrument without a UUID. It is the one exception to the
    // pattern, and a NULL or an empty value still fails.
    int none = 0;
    for (const QString& uuid : db.column(QStringLiteral("SELECT UUID FROM INSTRUMENTS"))) {
        if (uuid == QLatin1String("None"))
            ++none;
        else
            QVERIFY2(uuid4.match(uuid).hasMatch(), qPrintable(uuid));
    }
    QVERIFY(none >= 1);
    QVERIFY(db.count(QStringLiteral("SELECT COUNT(*) FROM INSTRUMENTS WHERE USE = 'Y' AND UUID = 'None'")) >=
            1);
    // Outside ancillary data, at least one offered instrument must have no extension list, so both
    // NULL and an empty text count as having none.
    QVERIFY(db.count(QStringLiteral(
                "SELECT COUNT(*) FROM INSTRUMENTS WHERE USE = 'Y' AND DATA_TYPE <> "
                "'Ancillary Data' AND (FILE_EXTENSIONS IS NULL OR FILE_EXTENSIONS = '')")) >= 1);
    // None may repeat, so it is left out. Rows with NULL drop out of this comparison too, but the
    // loop above has already rejected them.
    QCOMPARE(db.count(QStringLiteral(
                 "SELECT COUNT(*) - COUNT(DISTINCT UUID) FROM INSTRUMENTS WHERE UUID <> 'None'")),
             0);
}

void TestResources::instrument_extensions_data() {
    QTest::addColumn<QString>("extensions");
    const Database db(delivered(QStringLiteral("database"), QStringLiteral("sourceData.sqlite")));
    QVERIFY(db.ok());
    // Both queries use the same filter and order, so position i means the same instrument in the
    // two lists. Changing one without the other would pair names with foreign extensions. The
    // filter also drops rows where FILE_EXTENSIONS is NULL.
    const QStringList names =
        db.column(QStringLiteral("SELECT NAME FROM INSTRUMENTS WHERE FILE_EXTENSIONS <> '' ORDER BY ID"));
    const QStringList texts = db.column(
        QStringLiteral("SELECT FILE_EXTENSIONS FROM INSTRUMENTS WHERE FILE_EXTENSIONS <> '' ORDER BY ID"));
    // The minimum also catches a failed query, whose empty list would otherwise leave the test
    // without a single row to check.
    QVERIFY(names.size() >= 20);
    for (int i = 0; i < names.size(); ++i)
        QTest::newRow(qPrintable(names.at(i))) << texts.at(i);
}

// The filter looks for a file's extension (without its point) inside the text, with case: a point, a blank
// or an empty item would make the text lie about what it keeps, and an extension listed twice hides an entry
// that was meant to be another one.
void TestResources::instrument_extensions() {
    QFETCH(QString, extensions);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]+$"));
    QSet<QString> seen;
    // split() keeps empty parts, so "raw,,all" yields an empty item that fails the pattern, as do
    // " all" and ".all". The set compares with case, so "raw,RAW" counts as two different
    // extensions.
    for (const QString& extension : extensions.split(QLatin1Char(','))) {
        QVERIFY2(plain.match(extension).hasMatch(), qPrintable(QStringLiteral("\"%1\"").arg(extension)));
        QVERIFY2(!seen.contains(extension), qPrintable(extension + QStringLiteral(" listed twice")));
        seen.insert(extension);
    }
}

void TestResources::reference_lists_have_hidden_rows() {
    const Database db(delivered(QStringLiteral("database"), QStringLiteral("sourceData.sqlite")));
    QVERIFY(db.ok());
    for (const char* table : {"INSTRUMENTS", "SHIPS", "PORTS", "OMICS"}) {
        const QString name = QString::fromLatin1(table);
        // A comparison with NULL is not true in SQL, so a hidden row counts here only when USE
        // holds a real value other than Y.
        QVERIFY2(db.count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE USE <> 'Y'").arg(name)) >= 1, table);
        QVERIFY2(db.count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE USE = 'Y'").arg(name)) >= 5, table);
    }
}

void TestResources::ships_sea_areas_and_omics_terms() {
    const Database db(delivered(QStringLiteral("database"), QStringLiteral("sourceData.sqlite")));
    QVERIFY(db.ok());
    static const QRegularExpression uuid4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    // Unlike instruments, ships have no None marker: each one, hidden or not, needs a UUID of
    // version 4.
    for (const QString& uuid : db.column(QStringLiteral("SELECT UUID FROM SHIPS")))
        QVERIFY2(uuid4.match(uuid).hasMatch(), qPrintable(uuid));
    // Uniqueness is checked over hidden rows too, so a hidden entry may not repeat the name of an
    // offered one.
    for (const char* table : {"SHIPS", "PORTS", "SEAS"})
        QVERIFY2(db.count(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT NAME) FROM %1")
                              .arg(QLatin1String(table))) == 0,
                 table);

    // The sea areas of every ocean, from the Arctic to the Southwest Pacific.
    const QStringList seas = db.column(QStringLiteral("SELECT NAME FROM SEAS WHERE USE = 'Y'"));
    // The minimum guards the length of the list and the names below guard its spread, so neither a
    // shortened list nor one that lost an ocean passes.
    QVERIFY(seas.size() >= 95);
    for (const char* sea : {"Arctic Ocean",
                            "North Atlantic Ocean",
                            "South Atlantic Ocean",
                            "Indian Ocean",
                            "North Pacific Ocean",
                            "South Pacific Ocean",
                            "Baltic Sea",
                            "Gulf of Bothnia",
                            "Mediterranean Sea - Western Basin",
                            "Mediterranean Sea - Eastern Basin",
                            "Black Sea",
                            "Red Sea",
                            "Persian Gulf",
                            "Bay of Bengal",
                            "Gulf of Mexico",
                            "Caribbean Sea",
                            "Hudson Bay",
                            "Sulu Sea",
                            "Java Sea",
                            "South China Sea",
                            "Bering Sea",
                            "Gulf of Alaska",
                            "Coral Sea",
                            "Tasman Sea",
                            "Great Australian Bight",
                            "Southern Ocean",
                            "Weddell Sea",
                            "Ross Sea",
                            "Scotia Sea",
                            "Drake Passage"})
        QVERIFY2(seas.contains(QString::fromLatin1(sea)), sea);

    // Research vessels that a package is commonly made for, and the ports of Southern Ocean cruises.
    const QStringList ships = db.column(QStringLiteral("SELECT NAME FROM SHIPS WHERE USE = 'Y'"));
    for (const char* ship : {"Marcus G. Langseth", "Nautilus", "JOIDES Resolution", "Chikyu",
                             "Laurence M. Gould", "Nuyina", "S.A. Agulhas II", "Polarstern"})
        QVERIFY2(ships.contains(QString::fromUtf8(ship)), ship);
    const QStringList ports = db.column(QStringLiteral("SELECT NAME FROM PORTS WHERE USE = 'Y'"));
    for (const char* port :
         {"Hobart, Australia", "Punta Arenas, Chile", "Ushuaia, Argentina", "Cape Town, South Africa",
          "Lyttelton, New Zealand", "Stanley, Falkland Islands"})
        QVERIFY2(ports.contains(QString::fromUtf8(port)), port);

    // Omics check boxes: both groups, each term once, in a strict INDEX order.
    for (const char* type : {"Sample", "Analyses"}) {
        const QVariantList group{QString::fromLatin1(type)};
        QVERIFY2(db.count(QStringLiteral("SELECT COUNT(*) FROM OMICS WHERE TYPE = ? AND USE = 'Y'"), group) >=
                     8,
                 type);
        // INDEX is an SQL keyword and must stay in double quotes to be read as a column. The
        // numbers need to be unique only within a type: Sample and Analyses may both have a 1.
        QCOMPARE(
            db.count(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT \"INDEX\") FROM OMICS WHERE TYPE = ?"),
                     group),
            0);
        QCOMPARE(db.count(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT NAME) FROM OMICS WHERE TYPE = ?"),
                          group),
                 0);
    }
}

// The user's databases as they are delivered: built afresh from their sources, since the copies in the
// application directory may already hold a developer's records.
void TestResources::delivered_user_databases() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cruise = dir.filePath(QStringLiteral("cruiseData.sqlite"));
    const QString local = dir.filePath(QStringLiteral("localData.sqlite"));
    QCOMPARE(make_database({cruise, sql_source(QStringLiteral("cruiseData.sql"))}), 0);
    QCOMPARE(make_database({local, sql_source(QStringLiteral("localData.sql"))}), 0);
    {
        const Database db(cruise, false);
        QVERIFY(db.ok());
        // The whole list is compared, so this proves two things at once: the placeholder has USE
        // set to D, and there is no other record.
        QCOMPARE(db.column(QStringLiteral("SELECT PACKAGE_ID || '|' || USE FROM CRUISE_DATA")),
                 QStringList{QStringLiteral("Select Existing Record|D")});
        QCOMPARE(db.column(QStringLiteral(
                     "SELECT type FROM pragma_table_info('CRUISE_DATA') WHERE name = 'OMICS'")),
                 QStringList{QStringLiteral("TEXT")});
        // Only PACKAGE_ID is given, so the insert succeeds only if the other columns can be left
        // out. The next check shows that USE then defaults to Y.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO CRUISE_DATA (PACKAGE_ID) VALUES ('XY0101')")));
        QCOMPARE(db.column(QStringLiteral("SELECT USE FROM CRUISE_DATA WHERE PACKAGE_ID = 'XY0101'")),
                 QStringList{QStringLiteral("Y")});
    }
    {
        const Database db(local, false);
        QVERIFY(db.ok());
        for (const char* table : {"PEOPLE", "ORGANIZATIONS", "PROJECTS"})
            QVERIFY2(db.count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) == 0,
                     table);
        // The same name is inserted twice: the first must succeed and the second must be refused
        // by the table itself. The comparison after it expects one row, so the refused insert left
        // nothing behind.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO PROJECTS (NAME) VALUES ('Alpha')")));
        QVERIFY(!db.exec(QStringLiteral("INSERT INTO PROJECTS (NAME) VALUES ('Alpha')")));
        QCOMPARE(db.column(QStringLiteral("SELECT USE FROM PROJECTS")), QStringList{QStringLiteral("Y")});
    }
    // The application directory holds the three files, with the placeholder record in place.
    const Database db(delivered(QStringLiteral("database"), QStringLiteral("cruiseData.sqlite")));
    QVERIFY(db.ok());
    // Only the placeholder is queried here, because this copy may hold further records and a
    // comparison of the whole table would fail on them.
    QCOMPARE(
        db.column(QStringLiteral("SELECT USE FROM CRUISE_DATA WHERE PACKAGE_ID = 'Select Existing Record'")),
        QStringList{QStringLiteral("D")});
}

// The sql field is either an absolute path to a real script or a bare file name, for which the
// test writes a failing script. The kept field says whether the target must stay the same byte for
// byte.
void TestResources::generator_keeps_existing_files_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("kept");
    const QString cruise = sql_source(QStringLiteral("cruiseData.sql"));
    QTest::newRow("keep-existing leaves the user's file")
        << QStringList{"--keep-existing"} << cruise << 0 << true;
    QTest::newRow("a failed build leaves the old file")
        << QStringList{} << QStringLiteral("broken.sql") << 1 << true;
    QTest::newRow("a plain build replaces the file") << QStringList{} << cruise << 0 << false;
}

void TestResources::generator_keeps_existing_files() {
    QFETCH(QStringList, options);
    QFETCH(QString, sql);
    QFETCH(int, status);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("cruiseData.sqlite"));
    QCOMPARE(make_database({target, sql_source(QStringLiteral("cruiseData.sql"))}), 0);
    {
        // The record marks the file as used, so keeping and replacing can be told apart. The block
        // closes the connection before the file is read below and before the generator works on
        // it.
        const Database db(target, false);
        QVERIFY(db.exec(QStringLiteral("INSERT INTO CRUISE_DATA (PACKAGE_ID) VALUES ('USER_RECORD')")));
    }
    const QByteArray before = read_file(target);
    QVERIFY(!before.isEmpty());
    if (!QFileInfo(sql).isAbsolute()) {
        QFile broken(dir.filePath(sql));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The first statement is valid and the second names a table that does not exist, so the
        // build fails after it has begun. The block's end closes the file, which writes it out
        // before the generator reads it.
        broken.write("CREATE TABLE CRUISE_DATA (ID INTEGER);\nINSERT INTO NO_SUCH_TABLE VALUES (1);\n");
        sql = broken.fileName();
    }

    // Options come first, then the target, then the script.
    QCOMPARE(make_database(options + QStringList{target, sql}), status);
    // This works in both directions: with kept false the bytes must differ, so a generator that
    // did nothing would fail the last row.
    QCOMPARE(read_file(target) == before, kept);
    // Holds for all three outcomes, the failed build included: no file with this suffix may stay
    // next to the target.
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".building")));
    const Database db(target);
    QVERIFY(db.ok());
    QCOMPARE(db.count(QStringLiteral("SELECT COUNT(*) FROM CRUISE_DATA WHERE PACKAGE_ID = 'USER_RECORD'")),
             kept ? 1 : 0);
}

void TestResources::workbooks_are_valid_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("import template") << QStringLiteral("cruise_import.xlsx") << import_headers;
    QTest::newRow("sonar calibration") << QStringLiteral("sonar_calibration_information.xlsx")
                                       << QStringList{"Water Column Sonar Calibration Information",
                                                      "Calibration date",
                                                      "Sphere diameter",
                                                      "Water temperature at sphere depth",
                                                      "Salinity",
                                                      "Sound speed at sphere depth",
                                                      "Frequency (nominal)",
                                                      "Transducer serial number",
                                                      "Transducer gain after calibration",
                                                      "Sa correction after calibration",
                                                      "Beam width alongship (-3 dB)",
                                                      "Absorption coefficient",
                                                      "Pulse duration"};
}

void TestResources::workbooks_are_valid() {
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    const QString path = delivered(QStringLiteral("help"), file);
    QVERIFY2(read_file(path).startsWith("PK"), qPrintable(path));
    // The blank after the word matters: it matches a sheet entry but not the enclosing sheets
    // element, so at least one worksheet has to be listed.
    QVERIFY(zip_entry(path, "xl/workbook.xml").contains("<sheet "));
    QVERIFY(!zip_entry(path, "[Content_Types].xml").isEmpty());
    const QStringList strings = shared_strings(zip_entry(path, "xl/sharedStrings.xml"));
    // Each text must equal a whole shared string; its cell does not matter. A workbook that stored
    // its texts inside the cells would fail here.
    for (const QString& text : texts)
        QVERIFY2(strings.contains(text), qPrintable(text));
}

void TestResources::import_template_layout() {
    const QString path = delivered(QStringLiteral("help"), QStringLiteral("cruise_import.xlsx"));
    const Sheet sheet = first_sheet(path);
    QVERIFY(!sheet.value(1).value(1).value.isEmpty()); // the title
    QStringList headers;
    // size() counts the cells present, not the last column. With cells in columns 1, 2 and 4 the
    // loop reads 1 to 3, finds an empty third header, and the comparison fails, so a gap cannot go
    // unnoticed.
    for (int column = 1; column <= sheet.value(2).size(); ++column)
        headers.append(sheet.value(2).value(column).value);
    QCOMPARE(headers, import_headers);

    // One example package in row 3, with real date cells under the two date headers.
    const QHash<int, Cell> example = sheet.value(3);
    // The row must have a cell for each header, since cells missing from the XML are not in the
    // hash.
    QCOMPARE(example.size(), import_headers.size());
    QVERIFY(!sheet.contains(4));
    const QByteArray styles = zip_entry(path, "xl/styles.xml");
    for (const QString& header : {QStringLiteral("Start Date"), QStringLiteral("End Date")}) {
        // indexOf() counts from 0 and sheet columns from 1, hence the added one: the header at
        // index 3 stands in column 4.
        const Cell cell = example.value(import_headers.indexOf(header) + 1);
        // A date typed as text would have type "s" here, while a real date is a plain number that
        // only its format shows as a date.
        QVERIFY2(cell.type.isEmpty() || cell.type == QLatin1String("n"), qPrintable(header));
        // The format must be declared in the workbook itself, because number_format() returns an
        // empty string for a built-in one.
        QVERIFY2(number_format(styles, cell.style).contains(QLatin1String("yy")), qPrintable(header));
    }
    // toInt() gives 0 for a value with a fraction, so a date with a time of day fails the range
    // check below. The start must lie after 2000-01-01, serial 36526, and before today.
    const int start = example.value(import_headers.indexOf(QStringLiteral("Start Date")) + 1).value.toInt();
    const int end = example.value(import_headers.indexOf(QStringLiteral("End Date")) + 1).value.toInt();
    QVERIFY(start > serial(QDate(2000, 1, 1)) && start < serial(QDate::currentDate()));
    QVERIFY(end > start);
}

// The example must import cleanly: its ship, ports, sea area and instruments are names of the reference
// lists, each instrument under the data type of its column.
void TestResources::import_example_matches_reference_lists() {
    const Sheet sheet = first_sheet(delivered(QStringLiteral("help"), QStringLiteral("cruise_import.xlsx")));
    const Database db(delivered(QStringLiteral("database"), QStringLiteral("sourceData.sqlite")));
    QVERIFY(db.ok());
    // Looks up the example's cell in row 3 by header text, so the checks below don't depend on the
    // order of the columns.
    const auto cell = [&](const char* header) {
        return sheet.value(3).value(import_headers.indexOf(QLatin1String(header)) + 1).value;
    };
    // Exactly one match is required: zero means an unknown or hidden ship, and more than one would
    // make the name ambiguous.
    QVERIFY(db.count(QStringLiteral("SELECT COUNT(*) FROM SHIPS WHERE USE = 'Y' AND NAME = ?"),
                     {cell("Ship Name")}) == 1);
    for (const char* port : {"Departure Port", "Arrival Port"})
        QVERIFY2(db.count(QStringLiteral("SELECT COUNT(*) FROM PORTS WHERE USE = 'Y' AND NAME = ?"),
                          {cell(port)}) == 1,
                 port);
    QVERIFY(db.count(QStringLiteral("SELECT COUNT(*) FROM SEAS WHERE USE = 'Y' AND NAME = ?"),
                     {cell("IHO Sea Area")}) == 1);
    const QList<QPair<const char*, const char*>> columns = {
        {"Water Column Instrument(s)", "Water Column Sonar"},
        {"MBES Instrument(s)", "Multibeam Bathymetry"},
        {"SBES Instrument(s)", "Singlebeam Bathymetry"},
        {"CTD Instrument(s)", "CTD"},
        {"ADCP Instrument(s)", "ADCP"}};
    for (const auto& [header, data_type] : columns) {
        // Several instruments are separated by semicolons, and blanks around a name are trimmed
        // before the lookup. A semicolon at the end would give an empty name, which no instrument
        // matches.
        const QStringList names = cell(header).split(QLatin1Char(';'));
        // An empty cell would fail in the loop as well, but with a blank message; this check
        // reports the header instead.
        QVERIFY2(!cell(header).isEmpty(), header);
        for (const QString& name : names)
            QVERIFY2(
                db.count(
                    QStringLiteral(
                        "SELECT COUNT(*) FROM INSTRUMENTS WHERE USE = 'Y' AND NAME = ? AND DATA_TYPE = ?"),
                    {name.trimmed(), QString::fromLatin1(data_type)}) == 1,
                qPrintable(name));
    }
    QVERIFY(!cell("Cruise ID").contains(QLatin1Char('_')) && !cell("Cruise ID").contains(QLatin1Char(' ')));
}

void TestResources::manual_is_a_pdf() {
    const QByteArray pdf = read_file(delivered(QStringLiteral("help"), QStringLiteral("Orvelle_manual.pdf")));
    QVERIFY(pdf.startsWith("%PDF-"));
    // The trim allows for a line break after the end marker.
    QVERIFY(pdf.trimmed().endsWith("%%EOF"));
    // The shorter text is also found inside "/Type /Pages", the nodes of the page tree, so those
    // are subtracted: 12 hits with 2 tree nodes mean 10 pages. Only page objects stored
    // uncompressed and with this spacing are counted, which a manual exported by another tool may
    // not have.
    QVERIFY(pdf.count("/Type /Page") - pdf.count("/Type /Pages") >= 5);
}

void TestResources::icons_data() {
    QTest::addColumn<QString>("file");
    for (const char* icon : {"help.png", "add.png", "remove.png"})
        QTest::newRow(icon) << QString::fromLatin1(icon);
}

void TestResources::icons() {
    QFETCH(QString, file);
    const QImage image(delivered(QStringLiteral("icons"), file));
    QVERIFY(!image.isNull());
    // The pixel positions below are meant for this size; a failed comparison ends the test before
    // they are read.
    QCOMPARE(image.size(), QSize(64, 64));
    QVERIFY(image.hasAlphaChannel());
    // Transparent corners, an opaque coloured disc, and a white glyph on it.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // This point lies near the left edge at half height, inside the disc but away from the glyph,
    // so it must be opaque and not white.
    QCOMPARE(qAlpha(image.pixel(10, 32)), 255);
    QVERIFY(image.pixel(10, 32) != qRgb(255, 255, 255));
    // qRgb() has full alpha, so only fully opaque, pure white pixels count; blended pixels at the
    // edge of the glyph do not.
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += image.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
    QVERIFY2(white >= 100, qPrintable(QString::number(white)));
}

void TestResources::style_sheets_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("ui.css") << QStringLiteral("ui.css");
    QTest::newRow("windows-ui.css") << QStringLiteral("windows-ui.css");
}

namespace {
// A Qt message handler is a plain function without a context argument, so the messages it collects
// need a variable outside the test class.
QStringList style_warnings;
void record_style_warning(QtMsgType, const QMessageLogContext&, const QString& message) {
    style_warnings.append(message);
}
} // namespace

void TestResources::style_sheets() {
    QFETCH(QString, file);
    const QString sheet = QString::fromUtf8(read_file(delivered(QStringLiteral("style"), file)));
    QVERIFY(!sheet.isEmpty());
    // The names are ids that the sheet must style. The pattern demands the end of the name:
    // "#main_buttons" does not count as "#main", because an underscore is a word character, and
    // the lookahead also rejects "#main-x".
    for (const char* name : {"Packager", "main", "main_buttons", "hide_button", "io_button", "clear_button",
                             "finish_later", "create_package", "status_container", "bar_status", "status"})
        QVERIFY2(QRegularExpression(QStringLiteral("#%1\\b(?!-)").arg(QLatin1String(name)))
                     .match(sheet)
                     .hasMatch(),
                 name);

    // Qt parses the sheet when a widget is polished and only warns about what it cannot parse.
    style_warnings.clear();
    // While this handler is installed, messages are collected and not printed, so the steps up to
    // its removal are kept few.
    const QtMessageHandler previous = qInstallMessageHandler(record_style_warning);
    qApp->setStyleSheet(sheet);
    {
        QPushButton button;
        // The object name makes the sheet's id rules apply to the button, and ensurePolished()
        // applies the style without showing it.
        button.setObjectName(QStringLiteral("create_package"));
        button.ensurePolished();
    }
    qApp->setStyleSheet(QString());
    // The old handler must be back before the check below, since a failing QVERIFY2 returns at
    // once and would leave the recording one in place for the following tests.
    qInstallMessageHandler(previous);
    // Only messages that mention parsing fail the test, but the failure text shows every message
    // that was collected.
    QVERIFY2(style_warnings.filter(QStringLiteral("parse"), Qt::CaseInsensitive).isEmpty(),
             qPrintable(style_warnings.join(QLatin1Char('\n'))));
}

// Supplies main() with a QApplication, which the button and the application-wide style sheet need.
// The moc output is included because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestResources)
#include "test_resources.moc"
