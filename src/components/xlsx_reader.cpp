/*
 * Opens an .xlsx workbook as a zip archive and turns the XML of its parts into typed cells.
 * Constructing an XlsxReader runs Impl::open, which follows the relationships to the workbook
 * part, lists the worksheets, and loads the shared strings and cell styles. read_sheet then parses
 * one worksheet part on each call and hands its rows to read_row, where cell_value resolves every
 * cell against those tables; they must therefore be filled first and stay unchanged afterwards.
 * Errors found on the way go through fail, which throws XlsxError.
 */
#include "components/xlsx_reader.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>

namespace {

// The largest sheet a workbook can hold.
constexpr int max_rows = 1048576;
constexpr int max_columns = 16384;
// A part larger than this is refused rather than read into memory.
constexpr zip_uint64_t max_part_size = zip_uint64_t(1) << 30;

[[noreturn]] void fail(const QString& message) {
    throw XlsxError(message.toStdString());
}

// The target is the name of an archive entry, already resolved and without a leading slash, so it
// can be passed to read_part as it is.
struct Relationship {
    QString type;
    QString target;
};

// Compares the local name, so <x:row> matches "row" just as <row> does, whatever prefix the
// writing program chose.
bool is_name(const QXmlStreamReader& xml, const char* name) {
    return xml.name() == QLatin1String(name);
}

QString attribute(const QXmlStreamReader& xml, const char* name) {
    return xml.attributes().value(QLatin1String(name)).toString();
}

// The relationship ID of a <sheet> element: the "id" attribute of the relationships namespace, whatever its
// prefix.
QString relationship_id(const QXmlStreamReader& xml) {
    for (const QXmlStreamAttribute& item : xml.attributes()) {
        // An attribute without a prefix has no namespace, so a plain id attribute is passed over.
        if (item.name() == QLatin1String("id") && !item.namespaceUri().isEmpty())
            return item.value().toString();
    }
    return QString();
}

// The stream reader reports atEnd() after an error too, so a parsing loop simply stops there.
// Calling this after the loop is what keeps half-read data from passing for the whole part.
void check_xml(const QXmlStreamReader& xml, const QString& part) {
    if (xml.hasError())
        fail(QStringLiteral("Malformed XML in %1: %2 (line %3)")
                 .arg(part, xml.errorString())
                 .arg(xml.lineNumber()));
}

// The text of a string item (<si> or <is>) whose start element has just been read: every <t> of the item,
// rich-text runs included, without the phonetic guides. Reads up to the item's end element.
QString read_string_item(QXmlStreamReader& xml) {
    QString text;
    // Counts the elements open inside the item. An end element met at depth 0 is the item's own,
    // which ends the loop.
    int depth = 0;
    // The depth at which an <rPh> was opened, or -1 outside one. For an <rPh> directly in the item
    // it becomes 0 while depth goes to 1; the inner <t> moves depth to 2 and back, and the end of
    // <rPh> brings it to 0 again, which resets this to -1.
    int phonetic_depth = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (is_name(xml, "t") && phonetic_depth < 0) {
                // This also consumes the </t>, so depth must not be raised for the element.
                text += xml.readElementText();
                continue;
            }
            if (is_name(xml, "rPh") && phonetic_depth < 0)
                phonetic_depth = depth;
            ++depth;
        } else if (xml.isEndElement()) {
            if (depth == 0)
                break;
            --depth;
            if (depth == phonetic_depth)
                phonetic_depth = -1;
        }
    }
    return text;
}

// "B12" -> column 2, row 12. False for a reference outside the sheet's limits.
bool parse_reference(const QString& reference, int* row, int* column) {
    int i = 0;
    int col = 0;
    // Reading at most three letters keeps the sum small: "ZZZ" gives 18278, which the column limit
    // then refuses. A fourth letter stays in the rest and makes the number conversion fail.
    while (i < reference.size() && reference.at(i).isLetter() && i < 3) {
        const QChar letter = reference.at(i).toUpper();
        if (letter < QLatin1Char('A') || letter > QLatin1Char('Z'))
            return false;
        // Base 26 with digits from 1 to 26: "AB" gives 1 * 26 + 2 = 28, and "XFD" gives 16384, the
        // last column allowed.
        col = col * 26 + (letter.unicode() - 'A' + 1);
        ++i;
    }
    if (i == 0)
        return false;
    bool ok = false;
    const int number = reference.mid(i).toInt(&ok);
    // The outputs are written after this check, so a refused reference leaves the caller's row and
    // column as they were.
    if (!ok || number < 1 || number > max_rows || col > max_columns)
        return false;
    *row = number;
    *column = col;
    return true;
}

// These IDs have a fixed meaning and need no format code in the file. read_styles asks here just
// for IDs the workbook does not define itself.
bool is_builtin_date_format(int id) {
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

} // namespace

QString CellValue::to_text() const {
    switch (type) {
    case Empty:
        return QString();
    case Text:
        return text;
    case Boolean:
        return number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case DateTime:
        // A time of exactly midnight is taken as a date without a time and is left out.
        return date_time.time() == QTime(0, 0) ? date_time.toString(QStringLiteral("yyyy-MM-dd"))
                                               : date_time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case Number:
        // The bound keeps the cast within the range of qint64, since converting a double outside
        // it is undefined.
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        // Fifteen digits hide binary rounding: 0.1 + 0.2 is shown as 0.3, not 0.30000000000000004.
        return QString::number(number, 'g', 15);
    }
    return QString();
}

CellValue Worksheet::cell(int row, int column) const {
    // Looked up with find, so that asking for an absent cell gives an empty value and adds nothing
    // to the sheet.
    const auto row_it = cells_.find(row);
    if (row_it == cells_.end())
        return CellValue();
    const auto cell_it = row_it->second.find(column);
    return cell_it == row_it->second.end() ? CellValue() : cell_it->second;
}

QVector<int> Worksheet::rows() const {
    QVector<int> numbers;
    numbers.reserve(static_cast<int>(cells_.size()));
    for (const auto& entry : cells_)
        numbers.append(entry.first);
    return numbers;
}

// A cell set twice keeps the later value. Empty values are stored too, so a blank cell present in
// the file also extends the maximum row and column.
void Worksheet::set(int row, int column, const CellValue& value) {
    cells_[row][column] = value;
    max_row_ = qMax(max_row_, row);
    max_column_ = qMax(max_column_, column);
}

QDateTime serial_to_date_time(double serial, bool date1904) {
    constexpr double ms_per_day = 86400000.0;
    // 9999-12-31 is the last day a workbook can show.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0)
        return QDateTime();
    // Rounded to whole milliseconds before the split, so that a fraction just short of midnight
    // moves on to the next day instead of giving a time of 24:00. Serial 1.5 becomes 129600000 ms:
    // day 1 and 43200000 ms, which is 12:00.
    const qint64 ms = std::llround(serial * ms_per_day);
    const qint64 days = ms / qint64(ms_per_day);
    const int rest = static_cast<int>(ms % qint64(ms_per_day));
    // The two bases of the 1900 system differ by a day to step over the date that never existed:
    // serial 59 gives 1900-02-28 from the first, and serial 61 gives 1900-03-01 from the second.
    // Serial 60, the phantom day itself, also gives 1900-03-01.
    QDate base;
    if (date1904)
        base = QDate(1904, 1, 1);
    else if (days < 61)
        base = QDate(1899, 12, 31); // serial 1 is 1900-01-01; the 1900 system counts a 29 February 1900
    else
        base = QDate(1899, 12, 30);
    return QDateTime(base.addDays(days), QTime::fromMSecsSinceStartOfDay(rest), Qt::UTC);
}

bool is_date_format(const QString& code) {
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != QLatin1Char('"');
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i; // the next character is shown as it is (or is padding)
        } else if (c == QLatin1Char('[')) {
            // Bracketed parts are skipped whole, otherwise the "d" of "[Red]0.00" would make a
            // plain number a date. A bracket that is never closed ends the search with no date.
            const int close = code.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                return false;
            i = close;
        } else if (QStringLiteral("dmyhs").contains(c.toLower())) {
            return true;
        }
    }
    return false;
}

// Holds the open archive and the tables that open() fills. The methods used for reading a sheet
// are const and rely on those tables being complete.
struct XlsxReader::Impl {
    zip_t* archive = nullptr;
    QString path;
    struct Sheet {
        QString name;
        QString part;
    };
    QVector<Sheet> sheets;
    // A cell refers to a string by its position here, so the order of the <si> elements must be
    // kept and empty ones must be added too.
    QStringList shared_strings;
    QVector<bool> date_styles; // by cell style index: the style shows a date or time
    bool date1904 = false;

    // The archive is owned here; zip_discard closes it without writing anything back.
    ~Impl() {
        if (archive)
            zip_discard(archive);
    }

    // The content of a part; `found` tells whether the archive holds it. Names are matched without regard
    // to case, as Office itself does.
    QByteArray read_part(const QString& part, bool* found) const {
        const QByteArray name = part.toUtf8();
        zip_stat_t info;
        zip_stat_init(&info);
        *found = zip_stat(archive, name.constData(), ZIP_FL_NOCASE, &info) == 0;
        if (!*found)
            return QByteArray();
        // Checked before any memory is reserved. The limit of 2^30 bytes also keeps the size
        // within an int for the resize below.
        if (!(info.valid & ZIP_STAT_SIZE) || info.size > max_part_size)
            fail(QStringLiteral("The part %1 of the workbook is too large to read").arg(part));
        // Opened by the index the lookup found, so the entry read is the one whose size was just
        // checked.
        zip_file_t* file = zip_fopen_index(archive, info.index, 0);
        if (!file)
            fail(QStringLiteral("Cannot read the part %1 of the workbook: %2")
                     .arg(part, QString::fromUtf8(zip_strerror(archive))));
        QByteArray data;
        data.resize(static_cast<int>(info.size));
        const zip_int64_t read = zip_fread(file, data.data(), info.size);
        // Closed before the result is judged, because fail throws and would leave the file handle
        // open.
        zip_fclose(file);
        if (read < 0 || static_cast<zip_uint64_t>(read) != info.size)
            fail(QStringLiteral("Cannot read the part %1 of the workbook: the archive is damaged").arg(part));
        return data;
    }

    QByteArray required_part(const QString& part) const {
        bool found = false;
        QByteArray data = read_part(part, &found);
        if (!found)
            fail(QStringLiteral("The file is not a valid Excel workbook: its part %1 is missing").arg(part));
        return data;
    }

    // Relationship ID -> type and target (resolved against the directory of the part they belong to).
    QHash<QString, Relationship> read_relationships(const QString& rels_part, const QString& base_dir,
                                                    const QByteArray& data) const {
        QHash<QString, Relationship> relationships;
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && is_name(xml, "Relationship")) {
                // External targets, such as web links, are not entries of the archive.
                if (attribute(xml, "TargetMode") == QLatin1String("External"))
                    continue;
                const QString target = attribute(xml, "Target");
                // Relative targets start from the directory of the owning part: with base "xl",
                // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml" and "../docs/a.xml"
                // becomes "docs/a.xml". Entry names hold no "..", so the path must be cleaned
                // before the lookup.
                const QString resolved =
                    target.startsWith(QLatin1Char('/'))
                        ? target.mid(1)
                        : QDir::cleanPath(base_dir.isEmpty() ? target : base_dir + QLatin1Char('/') + target);
                relationships.insert(attribute(xml, "Id"), {attribute(xml, "Type"), resolved});
            }
        }
        check_xml(xml, rels_part);
        return relationships;
    }

    // Compares the end of the type, since the Transitional and Strict variants of the format use
    // URIs that begin differently. Meant for types that occur once: QHash has no defined order, so
    // among several matches any could be returned.
    static QString part_of_type(const QHash<QString, Relationship>& relationships, const char* type_suffix) {
        for (const Relationship& relationship : relationships)
            if (relationship.type.endsWith(QLatin1String(type_suffix)))
                return relationship.target;
        return QString();
    }

    void open() {
        int error_code = 0;
        archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error_code);
        if (!archive) {
            if (error_code == ZIP_ER_NOZIP)
                fail(QStringLiteral("The file is not an Excel workbook (.xlsx): it is not a zip archive"));
            // Without an archive handle there is nothing to ask for the message, so a temporary
            // error object turns the code into text. The text is copied before that object is
            // released.
            zip_error_t error;
            zip_error_init_with_code(&error, error_code);
            const QString text = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            fail(QStringLiteral("Cannot open the workbook: %1").arg(text));
        }

        // The package relationships name the workbook part; xl/workbook.xml is where it usually is.
        QString workbook = QStringLiteral("xl/workbook.xml");
        bool found = false;
        const QByteArray package_rels = read_part(QStringLiteral("_rels/.rels"), &found);
        if (found) {
            const QString named =
                part_of_type(read_relationships(QStringLiteral("_rels/.rels"), QString(), package_rels),
                             "/officeDocument");
            if (!named.isEmpty())
                workbook = named;
        }
        // The relationships of a part lie in a _rels directory beside it: "xl/workbook.xml" leads
        // to "xl/_rels/workbook.xml.rels". For a name without a slash, slash is -1, the directory
        // is empty and mid(0) keeps the whole name.
        const int slash = workbook.lastIndexOf(QLatin1Char('/'));
        const QString workbook_dir = slash < 0 ? QString() : workbook.left(slash);
        const QString rels_part = (workbook_dir.isEmpty() ? QString() : workbook_dir + QLatin1Char('/')) +
                                  QStringLiteral("_rels/") + workbook.mid(slash + 1) +
                                  QStringLiteral(".rels");
        const QByteArray workbook_data = required_part(workbook);
        const QHash<QString, Relationship> relationships =
            read_relationships(rels_part, workbook_dir, required_part(rels_part));

        QXmlStreamReader xml(workbook_data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (is_name(xml, "workbookPr")) {
                const QString value = attribute(xml, "date1904");
                date1904 = value == QLatin1String("1") || value == QLatin1String("true");
            } else if (is_name(xml, "sheet")) {
                const QString name = attribute(xml, "name");
                const QString id = relationship_id(xml);
                // Tested explicitly, because value() would return an empty target for an unknown
                // ID and the trouble would surface only when the sheet is read.
                if (!relationships.contains(id))
                    fail(
                        QStringLiteral("The file is not a valid Excel workbook: the part of worksheet \"%1\" "
                                       "is not named")
                            .arg(name));
                sheets.append({name, relationships.value(id).target});
            }
        }
        check_xml(xml, workbook);

        // Strings and styles are optional: a workbook holding just numbers may name neither.
        const QString strings_part = part_of_type(relationships, "/sharedStrings");
        if (!strings_part.isEmpty())
            read_shared_strings(strings_part);
        const QString styles_part = part_of_type(relationships, "/styles");
        if (!styles_part.isEmpty())
            read_styles(styles_part);
    }

    void read_shared_strings(const QString& part) {
        bool found = false;
        const QByteArray data = read_part(part, &found);
        // A part that is named but absent counts as an empty table; a cell that refers to a shared
        // string is then refused in cell_value.
        if (!found)
            return;
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && is_name(xml, "si"))
                shared_strings.append(read_string_item(xml));
        }
        check_xml(xml, part);
    }

    void read_styles(const QString& part) {
        bool found = false;
        const QByteArray data = read_part(part, &found);
        if (!found)
            return;
        QHash<int, bool> custom_formats; // numFmtId -> shows a date
        QXmlStreamReader xml(data);
        // <xf> elements also occur in cellStyleXfs, but a cell's style index counts those within
        // cellXfs. Adding the others would shift each index.
        bool in_cell_formats = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (is_name(xml, "numFmt")) {
                    custom_formats.insert(attribute(xml, "numFmtId").toInt(),
                                          is_date_format(attribute(xml, "formatCode")));
                } else if (is_name(xml, "cellXfs")) {
                    in_cell_formats = true;
                } else if (in_cell_formats && is_name(xml, "xf")) {
                    // The custom formats must be known by now, which holds because the schema puts
                    // numFmts before cellXfs. A definition in the workbook takes precedence over
                    // the built-in meaning of the same ID.
                    const int id = attribute(xml, "numFmtId").toInt();
                    date_styles.append(custom_formats.contains(id) ? custom_formats.value(id)
                                                                   : is_builtin_date_format(id));
                }
            } else if (xml.isEndElement() && is_name(xml, "cellXfs")) {
                in_cell_formats = false;
            }
        }
        check_xml(xml, part);
    }

    CellValue cell_value(const QString& type, int style, const QString& value, const QString& inline_text,
                         const QString& reference, const QString& part) const {
        CellValue cell;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= shared_strings.size())
                fail(QStringLiteral("Malformed worksheet %1: cell %2 refers to a shared string that does not "
                                    "exist")
                         .arg(part, reference));
            cell.type = CellValue::Text;
            cell.text = shared_strings.at(index);
        } else if (type == QLatin1String("inlineStr")) {
            cell.type = CellValue::Text;
            cell.text = inline_text;
        } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
            // A formula's text result, or an error value such as #N/A.
            cell.type = value.isEmpty() ? CellValue::Empty : CellValue::Text;
            cell.text = value;
        } else if (type == QLatin1String("b")) {
            cell.type = value.isEmpty() ? CellValue::Empty : CellValue::Boolean;
            cell.number = value.trimmed() == QLatin1String("1") ? 1 : 0;
        } else if (type == QLatin1String("d")) {
            cell.date_time = QDateTime::fromString(value, Qt::ISODate);
            // Text without a zone is parsed as local time. This relabels it as UTC without
            // converting, so 10:00 stays 10:00.
            cell.date_time.setTimeSpec(Qt::UTC);
            cell.type = cell.date_time.isValid() ? CellValue::DateTime : CellValue::Text;
            cell.text = value;
        } else if (!value.isEmpty()) {
            bool ok = false;
            cell.number = value.trimmed().toDouble(&ok);
            if (!ok) {
                cell.type = CellValue::Text;
                cell.text = value;
                return cell;
            }
            cell.type = CellValue::Number;
            // A style index outside the table leaves the cell a plain number.
            if (style >= 0 && style < date_styles.size() && date_styles.at(style)) {
                const QDateTime date_time = serial_to_date_time(cell.number, date1904);
                // A serial that no date stands for, such as a negative one, stays a number even
                // under a date style.
                if (date_time.isValid()) {
                    cell.type = CellValue::DateTime;
                    cell.date_time = date_time;
                }
            }
        }
        return cell;
    }

    void read_row(QXmlStreamReader& xml, int row, Worksheet& sheet, const QString& part) const {
        int column = 0;
        // readNextStartElement returns false at the end of the enclosing element, so each branch
        // must consume its child completely; otherwise this loop would end at the wrong element.
        while (xml.readNextStartElement()) {
            if (!is_name(xml, "c")) {
                xml.skipCurrentElement();
                continue;
            }
            const QString reference = attribute(xml, "r");
            // A cell's own reference decides its row; the number of the enclosing row serves cells
            // without one.
            int cell_row = row;
            if (reference.isEmpty()) {
                // A cell without a reference follows the one before it: after "C5" it lands in
                // column 4.
                ++column;
            } else if (!parse_reference(reference, &cell_row, &column)) {
                fail(QStringLiteral("Malformed worksheet %1: invalid cell reference \"%2\"")
                         .arg(part, reference));
            }
            // parse_reference already limits cells with a reference, so this catches counting past
            // the last column.
            if (column > max_columns)
                fail(QStringLiteral("Malformed worksheet %1: too many columns in row %2").arg(part).arg(row));
            // The attributes belong to the current start element and must be fetched before the
            // reader moves on to the children.
            const QString type = attribute(xml, "t");
            const QString style_text = attribute(xml, "s");
            const int style = style_text.isEmpty() ? 0 : style_text.toInt();
            QString value;
            QString inline_text;
            // A formula's <f> is skipped like other unknown children; the result stored in <v> is
            // what counts.
            while (xml.readNextStartElement()) {
                if (is_name(xml, "v"))
                    value = xml.readElementText();
                else if (is_name(xml, "is"))
                    inline_text = read_string_item(xml);
                else
                    xml.skipCurrentElement();
            }
            const QString name = reference.isEmpty() ? QStringLiteral("in row %1").arg(cell_row) : reference;
            sheet.set(cell_row, column, cell_value(type, style, value, inline_text, name, part));
        }
    }
};

XlsxReader::XlsxReader(const QString& path) : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    // If this throws, the destructor of XlsxReader does not run, but the finished impl_ member is
    // still destroyed and closes the archive.
    impl_->open();
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
XlsxReader::~XlsxReader() = default;

QStringList XlsxReader::sheet_names() const {
    QStringList names;
    for (const Impl::Sheet& sheet : impl_->sheets)
        names.append(sheet.name);
    return names;
}

Worksheet XlsxReader::read_sheet(int index) const {
    // The index counts from 0, while the message counts worksheets from 1.
    if (index < 0 || index >= impl_->sheets.size())
        fail(QStringLiteral("The workbook has no worksheet number %1").arg(index + 1));
    const QString part = impl_->sheets.at(index).part;
    const QByteArray data = impl_->required_part(part);
    Worksheet sheet;
    QXmlStreamReader xml(data);
    int row = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || !is_name(xml, "sheetData"))
            continue;
        while (xml.readNextStartElement()) {
            if (!is_name(xml, "row")) {
                xml.skipCurrentElement();
                continue;
            }
            const QString number = attribute(xml, "r");
            // A row without a number follows the previous one. Text that is not a number converts
            // to 0 and is refused by the range check below.
            row = number.isEmpty() ? row + 1 : number.toInt();
            if (row < 1 || row > max_rows)
                fail(QStringLiteral("Malformed worksheet %1: invalid row number \"%2\"").arg(part, number));
            impl_->read_row(xml, row, sheet, part);
        }
    }
    check_xml(xml, part);
    return sheet;
}
