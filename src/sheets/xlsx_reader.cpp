/*
 * Opens an .xlsx workbook as a zip archive and delivers the cells of its worksheets row by row.
 * Construction does everything except read the sheets: it checks the archive directory, opens the
 * archive, follows the relationships to the workbook part and on to its worksheets, styles and
 * shared strings, and keeps the results in Impl. read_rows then streams one worksheet, read_row
 * collects the raw pieces of each cell, and cell_value turns them into typed values using the
 * shared strings, the date styles and two workbook settings, so those have to be loaded first.
 * Malformed input and exceeded limits are reported by throwing, through fail and refuse.
 */
#include "sheets/xlsx_reader.h"

#include "sheets/xlsx_part_stream.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <cstring>
#include <vector>

namespace {

// The largest sheet a workbook can hold.
constexpr int max_rows = 1048576;
// Also the bound for columns that a cell without a reference gets by counting on from its
// neighbour, which parse_reference never sees.
constexpr int max_columns = 16384;

// Builds the number from the last byte down to the first: the bytes 34 12 (hex) give 0x12, then
// 0x1234. The cast matters where char is signed, since a byte of 0x80 or more would otherwise set
// all the higher bits. The caller makes sure that `bytes`, at most 8, can be read.
quint64 little_endian(const char* data, int bytes) {
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(data[i]);
    return value;
}

// The archive's directory is read whole when it is opened, once for every end record found near the end of
// the file. Before that happens, the end records are checked against the limits on entries and directory
// size (a 64-bit end record included).
void check_archive_directory(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return; // opening the archive reports it
    // Size of an end record without its comment. Just ahead of it may stand the 20-byte locator
    // that leads to the 64-bit end record.
    constexpr qint64 end_record = 22;
    constexpr qint64 locator = 20;
    // The comment after an end record has a 16-bit length, so the record starts at most 65535 + 22
    // bytes before the end of the file; 20 more bytes take in its locator. A shorter file is read
    // whole.
    const qint64 tail_size = qMin(file.size(), qint64(65535) + end_record + locator);
    if (!file.seek(file.size() - tail_size))
        return;
    const QByteArray tail = file.read(tail_size);
    int records = 0;
    // A match may also be chance bytes inside a comment or a part, so every one is checked rather
    // than just the last. The search stops at a match with fewer than 22 bytes left, which keeps
    // the reads at offsets 10 and 12 inside the buffer.
    for (int at = tail.indexOf("PK\x05\x06"); at >= 0 && at + end_record <= tail.size();
         at = tail.indexOf("PK\x05\x06", at + 1)) {
        // Limits the work spent on a file stuffed with signatures: the 17th match ends the
        // reading.
        if (++records > 16)
            xlsx::fail(
                QStringLiteral("The file is not a valid Excel workbook: its archive directory is damaged"));
        quint64 entries = little_endian(tail.constData() + at + 10, 2);
        quint64 size = little_endian(tail.constData() + at + 12, 4);
        // The test on `at` comes first because a match within the first 20 bytes of the tail has
        // no room for a locator before it.
        if (at >= locator && std::memcmp(tail.constData() + at - locator, "PK\x06\x07", 4) == 0) {
            // The offset comes from the file and can be any 64-bit number. Capping it at the file
            // size keeps the conversion to qint64 from turning negative; a capped offset then
            // yields an empty record, which the size test below discards.
            const qint64 offset = qint64(
                qMin<quint64>(little_endian(tail.constData() + at - locator + 8, 8), quint64(file.size())));
            QByteArray record;
            if (file.seek(offset))
                record = file.read(56);
            if (record.size() == 56 && record.startsWith("PK\x06\x06")) {
                // The larger figure of the two records counts, so a small number in one cannot
                // hide a large one in the other.
                entries = qMax(entries, little_endian(record.constData() + 32, 8));
                size = qMax(size, little_endian(record.constData() + 40, 8));
            }
        }
        if (entries > quint64(xlsx_limits::archive_entries))
            xlsx::refuse(
                QStringLiteral("its archive lists more than %1 parts").arg(xlsx_limits::archive_entries));
        if (size > quint64(xlsx_limits::directory_bytes))
            xlsx::refuse(QStringLiteral("its archive directory is larger than %1")
                             .arg(xlsx::mib(xlsx_limits::directory_bytes)));
    }
}

// Accepts the two spellings of true in XML Schema booleans, case-sensitively; other text, the
// empty string included, is false.
bool is_true(const QString& value) {
    return value == QLatin1String("1") || value == QLatin1String("true");
}

// The relationship ID of a <sheet> element: the "id" attribute of the relationships namespace, whatever its
// prefix.
QString relationship_id(const QXmlStreamReader& xml) {
    for (const QXmlStreamAttribute& item : xml.attributes()) {
        // An attribute without a prefix belongs to no namespace, so a plain "id" is passed over;
        // name() is the local name, which makes "r:id" match whatever prefix stands in place of
        // "r".
        if (item.name() == QLatin1String("id") && !item.namespaceUri().isEmpty())
            return item.value().toString();
    }
    return QString();
}

// "B12" -> column 2, row 12. False for a reference outside the sheet's limits.
bool parse_reference(const QString& reference, int* row, int* column) {
    // Reads up to three letters as a base-26 number whose digits run from 1 to 26, and the
    // remainder as the row. The outputs are written only on success, so a caller's defaults
    // survive a failure.
    int i = 0;
    int col = 0;
    // A fourth letter is left for the row number, where toInt rejects it.
    while (i < reference.size() && reference.at(i).isLetter() && i < 3) {
        const QChar letter = reference.at(i).toUpper();
        // isLetter also accepts letters outside the Latin alphabet, which have no column value.
        if (letter < QLatin1Char('A') || letter > QLatin1Char('Z'))
            return false;
        // "XFD" gives 24, then 24 * 26 + 6 = 630, then 630 * 26 + 4 = 16384, the last column
        // allowed.
        col = col * 26 + (letter.unicode() - 'A' + 1);
        ++i;
    }
    if (i == 0)
        return false;
    bool ok = false;
    const int number = reference.mid(i).toInt(&ok);
    if (!ok || number < 1 || number > max_rows || col > max_columns)
        return false;
    *row = number;
    *column = col;
    return true;
}

} // namespace

namespace xlsx {

// Shared strings held compactly: all texts in blocks of one allocation each (a text never spans two blocks,
// so the blocks never move), and the place of each text.
class StringTable {
public:
    // Starts a new block when the text does not fit into what is left of the last one. A text
    // longer than a block still gets a block of its own, which grows to hold it.
    void append(const QString& text) {
        if (blocks_.empty() || blocks_.back().size() + text.size() > block_chars) {
            blocks_.emplace_back();
            blocks_.back().reserve(block_chars);
        }
        // Has to come before the append: the block's size at this point is where the text will
        // start.
        places_.push_back(
            {quint32(blocks_.size() - 1), quint32(blocks_.back().size()), quint32(text.size())});
        blocks_.back().append(text);
        chars_ += text.size();
    }
    int size() const { return int(places_.size()); }
    qint64 chars() const { return chars_; }
    // Returns a copy of the text. The index is not checked here; cell_value compares it with
    // size() before the call.
    QString at(int index) const {
        const Place& place = places_[std::size_t(index)];
        return blocks_[place.block].mid(int(place.start), int(place.length));
    }

private:
    // In UTF-16 code units, so a block reserves 2 MiB.
    static constexpr int block_chars = 1 << 20;
    struct Place {
        quint32 block;
        quint32 start;
        quint32 length;
    };
    std::vector<QString> blocks_;
    std::vector<Place> places_;
    qint64 chars_ = 0;
};

} // namespace xlsx

// The state behind a reader. open() fills it once, and the methods that read worksheets afterwards
// are const and only look things up in it.
struct XlsxReader::Impl {
    zip_t* archive = nullptr;
    QString path;
    // `part` is the archive name of the worksheet. It stays empty from the reading of the workbook
    // part until the relationships supply it.
    struct Sheet {
        QString name;
        QString part;
    };
    QVector<Sheet> sheets;
    xlsx::StringTable shared_strings;
    QVector<bool> date_styles; // by cell style index: the style shows a date or time
    // Selects the date system in which cell_value converts serial numbers to dates.
    bool date1904 = false;
    // The workbook asks to calculate every formula when it is opened: the results it stores were put there
    // by a program that does not calculate (as a placeholder such as 0 or an empty value) and are not used.
    bool results_unreliable = false;

    ~Impl() {
        // The archive is null when opening it failed. zip_discard closes without writing anything
        // back, which suits an archive opened read-only.
        if (archive)
            zip_discard(archive);
    }

    // The index of a part in the archive; -1 when there is none. Names are matched without regard to case,
    // as Office itself does. A part that is compressed beyond the part's limit or with a method workbooks
    // never use is refused.
    zip_int64_t locate(const QString& part, qint64 max_bytes) const {
        const zip_int64_t index = zip_name_locate(archive, part.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index < 0)
            return -1;
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive, zip_uint64_t(index), 0, &info) != 0)
            xlsx::fail(QStringLiteral("Cannot read the part %1 of the workbook: %2")
                           .arg(part, QString::fromUtf8(zip_strerror(archive))));
        // These are the sizes the archive states, each used only if libzip marks it as valid.
        // Checking them refuses an oversized part before any of it is decompressed; PartStream is
        // given the same limit for what it reads.
        if (((info.valid & ZIP_STAT_SIZE) && info.size > zip_uint64_t(max_bytes)) ||
            ((info.valid & ZIP_STAT_COMP_SIZE) && info.comp_size > zip_uint64_t(max_bytes)))
            xlsx::refuse(QStringLiteral("its part %1 holds more than %2").arg(part, xlsx::mib(max_bytes)));
        if ((info.valid & ZIP_STAT_COMP_METHOD) && info.comp_method != ZIP_CM_STORE &&
            info.comp_method != ZIP_CM_DEFLATE)
            xlsx::fail(QStringLiteral(
                           "The file is not a valid Excel workbook: its part %1 is compressed with a method "
                           "that workbooks do not use")
                           .arg(part));
        return index;
    }

    // For parts the workbook cannot do without. A missing one throws, so the -1 of locate never
    // reaches the unsigned conversion.
    zip_uint64_t required(const QString& part, qint64 max_bytes) const {
        const zip_int64_t index = locate(part, max_bytes);
        if (index < 0)
            xlsx::fail(
                QStringLiteral("The file is not a valid Excel workbook: its part %1 is missing").arg(part));
        return zip_uint64_t(index);
    }

    // Turns a relationship target into an archive name, which has no leading slash.
    // "/xl/styles.xml" becomes "xl/styles.xml"; with the base "xl", "worksheets/sheet1.xml"
    // becomes "xl/worksheets/sheet1.xml" and "../xl/styles.xml" becomes "xl/styles.xml".
    static QString resolve(const QString& base_dir, const QString& target) {
        if (target.startsWith(QLatin1Char('/')))
            return target.mid(1);
        return QDir::cleanPath(base_dir.isEmpty() ? target : base_dir + QLatin1Char('/') + target);
    }

    // Reads a relationships part and calls `keep(id, type, resolved target)` for each internal relationship.
    void read_relationships(
        zip_uint64_t index, const QString& name, const QString& base_dir,
        const std::function<void(const QString&, const QString&, const QString&)>& keep) const {
        xlsx::PartStream part(archive, index, name, xlsx_limits::other_part_bytes);
        while (part.next()) {
            // An external target points outside the archive, so resolving it to a part name would
            // be meaningless.
            if (!part.is_start("Relationship") ||
                xlsx::attribute(part.xml, "TargetMode") == QLatin1String("External"))
                continue;
            keep(xlsx::attribute(part.xml, "Id"), xlsx::attribute(part.xml, "Type"),
                 resolve(base_dir, xlsx::attribute(part.xml, "Target")));
        }
    }

    void open() {
        // Must run before zip_open, which already reads the whole directory into memory.
        check_archive_directory(path);
        int error_code = 0;
        archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error_code);
        if (!archive) {
            // libzip found no end record. A file that nevertheless starts with the signature of a
            // zip entry was most likely cut short, which deserves a different message from a file
            // that is no archive at all.
            if (error_code == ZIP_ER_NOZIP) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04"))
                    xlsx::fail(
                        QStringLiteral("The workbook is damaged or incomplete: its archive ends before its "
                                       "directory"));
                xlsx::fail(
                    QStringLiteral("The file is not an Excel workbook (.xlsx): it is not a zip archive"));
            }
            zip_error_t error;
            zip_error_init_with_code(&error, error_code);
            // The text is copied out first because the error object has to be released before fail
            // throws.
            const QString text = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            xlsx::fail(QStringLiteral("Cannot open the workbook: %1").arg(text));
        }
        // Checks the count libzip arrived at as well, since check_archive_directory returns
        // silently when it cannot read the file.
        if (zip_get_num_entries(archive, 0) > xlsx_limits::archive_entries)
            xlsx::refuse(
                QStringLiteral("its archive lists more than %1 parts").arg(xlsx_limits::archive_entries));

        // The package relationships name the workbook part; xl/workbook.xml is where it usually is.
        QString workbook = QStringLiteral("xl/workbook.xml");
        const QString package_rels = QStringLiteral("_rels/.rels");
        const zip_int64_t package_index = locate(package_rels, xlsx_limits::other_part_bytes);
        if (package_index >= 0) {
            QString named;
            read_relationships(zip_uint64_t(package_index), package_rels, QString(),
                               [&named](const QString&, const QString& type, const QString& target) {
                                   // The first match wins. Comparing only the end of the type
                                   // accepts both the transitional and the strict form of the
                                   // format, whose type names begin differently.
                                   if (named.isEmpty() && type.endsWith(QLatin1String("/officeDocument")))
                                       named = target;
                               });
            if (!named.isEmpty())
                workbook = named;
        }
        // "xl/workbook.xml" gives the directory "xl" and the relationships part
        // "xl/_rels/workbook.xml.rels". Without a slash, lastIndexOf returns -1, the directory is
        // empty and mid(0) keeps the whole name.
        const int slash = workbook.lastIndexOf(QLatin1Char('/'));
        const QString workbook_dir = slash < 0 ? QString() : workbook.left(slash);
        const QString rels_part = (workbook_dir.isEmpty() ? QString() : workbook_dir + QLatin1Char('/')) +
                                  QStringLiteral("_rels/") + workbook.mid(slash + 1) +
                                  QStringLiteral(".rels");
        const zip_uint64_t workbook_index = required(workbook, xlsx_limits::other_part_bytes);
        const zip_uint64_t rels_index = required(rels_part, xlsx_limits::other_part_bytes);

        // Runs parallel to `sheets`: entry i is the relationship ID of sheet i. Both lists are
        // extended together below and joined when the relationships are read.
        QStringList sheet_ids;
        {
            xlsx::PartStream part(archive, workbook_index, workbook, xlsx_limits::other_part_bytes);
            while (part.next()) {
                if (part.is_start("workbookPr")) {
                    date1904 = is_true(xlsx::attribute(part.xml, "date1904"));
                } else if (part.is_start("calcPr")) {
                    // Makes cell_value disregard stored formula results, error values excepted.
                    results_unreliable = is_true(xlsx::attribute(part.xml, "fullCalcOnLoad"));
                } else if (part.is_start("sheet")) {
                    if (sheets.size() == xlsx_limits::worksheets)
                        xlsx::refuse(
                            QStringLiteral("it lists more than %1 worksheets").arg(xlsx_limits::worksheets));
                    sheets.append({xlsx::attribute(part.xml, "name"), QString()});
                    sheet_ids.append(relationship_id(part.xml));
                }
            }
        }

        QString strings_part;
        QString styles_part;
        read_relationships(rels_index, rels_part, workbook_dir,
                           [&](const QString& id, const QString& type, const QString& target) {
                               // The loop does not stop at the first match, so sheets that share
                               // an ID all receive the part. A sheet that already has one keeps
                               // it.
                               for (int i = 0; i < sheets.size(); ++i)
                                   if (sheet_ids.at(i) == id && sheets.at(i).part.isEmpty())
                                       sheets[i].part = target;
                               if (strings_part.isEmpty() && type.endsWith(QLatin1String("/sharedStrings")))
                                   strings_part = target;
                               if (styles_part.isEmpty() && type.endsWith(QLatin1String("/styles")))
                                   styles_part = target;
                           });
        // Catches sheets whose ID matched no internal relationship, so that read_rows can rely on
        // a part name being there.
        for (const Sheet& sheet : qAsConst(sheets))
            if (sheet.part.isEmpty())
                xlsx::fail(QStringLiteral(
                               "The file is not a valid Excel workbook: the part of worksheet \"%1\" is not "
                               "named")
                               .arg(sheet.name));

        // The styles first: what they need is freed before the shared strings are read.
        if (!styles_part.isEmpty())
            read_styles(styles_part);
        if (!strings_part.isEmpty())
            read_shared_strings(strings_part);
    }

    // A missing part is not an error by itself: the table stays empty, and only a cell that refers
    // to a shared string fails, in cell_value.
    void read_shared_strings(const QString& name) {
        const zip_int64_t index = locate(name, xlsx_limits::shared_strings_bytes);
        if (index < 0)
            return;
        xlsx::PartStream part(archive, zip_uint64_t(index), name, xlsx_limits::shared_strings_bytes);
        while (part.next()) {
            // Cells refer to shared strings by position, counted from 0, so each item is appended,
            // even one without text. Skipping one would shift all later references.
            if (!part.is_start("si"))
                continue;
            if (shared_strings.size() == xlsx_limits::shared_strings)
                xlsx::refuse(
                    QStringLiteral("it holds more than %1 shared strings").arg(xlsx_limits::shared_strings));
            // While an item is being read it is not yet in the table, so size() is exactly its
            // index, and the message names the same number that cells use.
            shared_strings.append(xlsx::read_string_item(
                part, [this] { return QStringLiteral("shared string %1").arg(shared_strings.size()); }));
            if (shared_strings.chars() > xlsx_limits::shared_string_chars)
                xlsx::refuse(QStringLiteral("its shared strings hold more than %1 characters")
                                 .arg(xlsx_limits::shared_string_chars));
        }
    }

    // Fills date_styles with one entry per <xf> of <cellXfs>, in document order, because the "s"
    // attribute of a cell is an index into that list. Without a styles part the list stays empty
    // and numbers remain numbers.
    void read_styles(const QString& name) {
        const zip_int64_t index = locate(name, xlsx_limits::other_part_bytes);
        if (index < 0)
            return;
        QHash<int, bool> custom_formats; // numFmtId -> shows a date
        xlsx::PartStream part(archive, zip_uint64_t(index), name, xlsx_limits::other_part_bytes);
        // <xf> elements also occur in <cellStyleXfs>. Counting those would shift the style
        // indexes, so they are taken only between the start and end of <cellXfs>.
        bool in_cell_formats = false;
        while (part.next()) {
            if (part.xml.isStartElement()) {
                if (xlsx::is_name(part.xml, "numFmt")) {
                    // The lookup below happens as soon as an <xf> is read, so it depends on the
                    // custom formats standing ahead of <cellXfs>, as the format's schema orders
                    // them.
                    custom_formats.insert(xlsx::attribute(part.xml, "numFmtId").toInt(),
                                          is_date_format(xlsx::attribute(part.xml, "formatCode")));
                } else if (xlsx::is_name(part.xml, "cellXfs")) {
                    in_cell_formats = true;
                } else if (in_cell_formats && xlsx::is_name(part.xml, "xf")) {
                    const int id = xlsx::attribute(part.xml, "numFmtId").toInt();
                    const auto custom = custom_formats.constFind(id);
                    // A format defined in the workbook takes precedence over the built-in meaning
                    // of the same ID.
                    date_styles.append(custom != custom_formats.constEnd() ? custom.value()
                                                                           : is_builtin_date_format(id));
                }
            } else if (part.xml.isEndElement() && xlsx::is_name(part.xml, "cellXfs")) {
                in_cell_formats = false;
            }
        }
    }

    // What read_row collects from one <c> element before cell_value interprets it. The defaults
    // stand for what the cell leaves out: an empty type is read as a number and the style is 0.
    // has_value tells an empty <v> from none at all.
    struct RawCell {
        QString type;
        int style = 0;
        bool formula = false;
        bool has_value = false;
        QString value;
        QString inline_text;
    };

    CellValue cell_value(const RawCell& raw, int row, int column, const QString& part) const {
        const auto reference = [row, column] { return column_name(column) + QString::number(row); };
        CellValue cell;
        const QString& type = raw.type;
        const QString& value = raw.value;
        // Decides first whether a formula has a usable result. An error value is kept even when
        // results are unreliable. An empty result counts as missing except for type "str", where a
        // formula may really have produced an empty text: with reliable results that cell goes on
        // to become Empty, not NoResult.
        if (raw.formula && type != QLatin1String("e") &&
            (results_unreliable || !raw.has_value || (value.isEmpty() && type != QLatin1String("str")))) {
            cell.type = CellValue::NoResult;
        } else if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            // toInt also fails on an empty value, so a cell of this type without an index is
            // malformed too.
            if (!ok || index < 0 || index >= shared_strings.size())
                xlsx::fail(
                    QStringLiteral("Malformed worksheet %1: cell %2 refers to a shared string that does not "
                                   "exist")
                        .arg(part, reference()));
            cell.type = CellValue::Text;
            cell.text = shared_strings.at(index);
        } else if (type == QLatin1String("inlineStr")) {
            cell.type = CellValue::Text;
            cell.text = raw.inline_text;
        } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
            // A formula's text result, or an error value such as #N/A.
            cell.type = value.isEmpty() ? CellValue::Empty : CellValue::Text;
            // Only a text result has its escapes decoded; an error value is kept as written.
            cell.text = type == QLatin1String("str") ? decode_escapes(value) : value;
        } else if (type == QLatin1String("b")) {
            cell.type = value.isEmpty() ? CellValue::Empty : CellValue::Boolean;
            cell.number = value.trimmed() == QLatin1String("1") ? 1 : 0;
        } else if (type == QLatin1String("d")) {
            cell.date_time = QDateTime::fromString(value, Qt::ISODate);
            // Relabels the parsed time as UTC without shifting it, so the date and clock time stay
            // as written whatever time zone the machine uses.
            cell.date_time.setTimeSpec(Qt::UTC);
            // A value that is no ISO date is still passed on, as text.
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
            // The style index comes from the file, so one outside the table means an ordinary
            // number. The same goes for a serial number that yields no valid date: the cell stays
            // a Number.
            if (raw.style >= 0 && raw.style < date_styles.size() && date_styles.at(raw.style)) {
                const QDateTime date_time = serial_to_date_time(cell.number, date1904);
                if (date_time.isValid()) {
                    cell.type = CellValue::DateTime;
                    cell.date_time = date_time;
                }
            }
        }
        if (cell.text.size() > xlsx_limits::cell_chars)
            xlsx::refuse(QStringLiteral("its cell %1 holds more than %2 characters")
                             .arg(reference())
                             .arg(xlsx_limits::cell_chars));
        return cell;
    }

    // Reads the cells of the row whose start element has just been read and returns the row's number. `row`
    // is the number the row states, or 0 when it states none: then the first cell reference tells, or else
    // the row follows `previous`.
    int read_row(xlsx::PartStream& part, int row, int previous, const RowHandler& on_row,
                 const CellFilter& wanted) const {
        // Row numbers must strictly increase, so a repeated number fails as well: with `previous`
        // 3, row 3 is refused and row 4 accepted.
        const auto check_order = [&part, previous](int number) {
            if (number <= previous)
                xlsx::fail(QStringLiteral("Malformed worksheet %1: row %2 comes after row %3")
                               .arg(part.name())
                               .arg(number)
                               .arg(previous));
        };
        if (row != 0)
            check_order(row);
        QVector<SheetCell> cells;
        qint64 row_chars = 0;
        // Column of the last cell read, 0 before the first. It advances for cells the filter
        // rejects too, so the order check and the implied positions do not depend on the filter.
        int column = 0;
        while (part.next_child()) {
            if (!part.is_start("c")) {
                part.skip_element();
                continue;
            }
            const QXmlStreamAttributes attributes = part.xml.attributes();
            const QString reference = attributes.value(QLatin1String("r")).toString();
            // Defaults for a cell without a reference: the current row and the next column. After
            // B3, such a cell is taken as C3. parse_reference overwrites both when there is a
            // reference.
            int cell_row = row;
            int cell_column = column + 1;
            if (!reference.isEmpty() && !parse_reference(reference, &cell_row, &cell_column))
                xlsx::fail(QStringLiteral("Malformed worksheet %1: invalid cell reference \"%2\"")
                               .arg(part.name(), reference));
            // Happens at most once per row, at the first cell, since the row is not 0 afterwards.
            // cell_row is still 0 here only if that cell has no reference either.
            if (row == 0) {
                row = cell_row == 0 ? previous + 1 : cell_row;
                check_order(row);
            }
            if (cell_row != 0 && cell_row != row)
                xlsx::fail(QStringLiteral("Malformed worksheet %1: cell %2 stands in row %3")
                               .arg(part.name(), reference)
                               .arg(row));
            // Columns must strictly increase, which also excludes duplicates. The upper bound
            // matters for implied positions: a cell without a reference after column 16384 would
            // get 16385.
            if (cell_column <= column || cell_column > max_columns)
                xlsx::fail(QStringLiteral("Malformed worksheet %1: the cells of row %2 are out of order")
                               .arg(part.name())
                               .arg(row));
            column = cell_column;
            // Without a filter every cell is kept. A rejected cell is still read to its end,
            // because the stream has to move past it, but its texts are not collected.
            const bool keep = !wanted || wanted(row, column);
            RawCell raw;
            if (keep) {
                raw.type = attributes.value(QLatin1String("t")).toString();
                raw.style = attributes.value(QLatin1String("s")).toInt();
            }
            while (part.next_child()) {
                if (xlsx::is_name(part.xml, "f")) {
                    // Only the presence of a formula matters to cell_value; its text is skipped.
                    raw.formula = true;
                    part.skip_element();
                } else if (keep && xlsx::is_name(part.xml, "v")) {
                    raw.has_value = true;
                    raw.value = part.element_text();
                } else if (keep && xlsx::is_name(part.xml, "is")) {
                    raw.inline_text = xlsx::read_string_item(part, [row, column] {
                        return QStringLiteral("its cell %1%2").arg(column_name(column)).arg(row);
                    });
                } else {
                    part.skip_element();
                }
            }
            if (!keep)
                continue;
            const CellValue value = cell_value(raw, row, column, part.name());
            // Empty cells are left out, so the handler may see gaps and must go by the column
            // number of each cell rather than its position in the list.
            if (value.type == CellValue::Empty)
                continue;
            row_chars += value.text.size();
            // Checked before the cell is added, so the texts held for one row stay within the
            // limit, apart from the cell just read.
            if (row_chars > xlsx_limits::row_chars)
                xlsx::refuse(QStringLiteral("its row %1 holds more than %2 characters")
                                 .arg(row)
                                 .arg(xlsx_limits::row_chars));
            cells.append({column, value});
        }
        // A row with neither a number nor any cells still takes up a place in the sheet.
        if (row == 0)
            row = previous + 1;
        // Rows with nothing to deliver are not reported, but their number is still returned for
        // the order check of the next row.
        if (!cells.isEmpty())
            on_row(row, cells);
        return row;
    }
};

// impl_ is complete before open() runs. If open() throws, impl_ is destroyed with the half-built
// reader and its destructor closes the archive.
XlsxReader::XlsxReader(const QString& path) : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    impl_->open();
}

// Defined in this file because Impl is a complete type only here, and destroying impl_ needs that.
XlsxReader::~XlsxReader() = default;

// The names come in workbook order, and a name's position is the index that read_rows expects.
QStringList XlsxReader::sheet_names() const {
    QStringList names;
    for (const Impl::Sheet& sheet : impl_->sheets)
        names.append(sheet.name);
    return names;
}

// `index` counts from 0, while the message counts from 1. Each call opens its own stream on the
// worksheet part, so sheets can be read in any order and more than once.
void XlsxReader::read_rows(int index, const RowHandler& on_row, const CellFilter& wanted) const {
    if (index < 0 || index >= impl_->sheets.size())
        xlsx::fail(QStringLiteral("The workbook has no worksheet number %1").arg(index + 1));
    const QString name = impl_->sheets.at(index).part;
    xlsx::PartStream part(impl_->archive, impl_->required(name, xlsx_limits::worksheet_bytes), name,
                          xlsx_limits::worksheet_bytes);
    while (part.next()) {
        if (!part.is_start("sheetData"))
            continue;
        int previous = 0;
        while (part.next_child()) {
            if (!part.is_start("row")) {
                part.skip_element();
                continue;
            }
            const QString number = xlsx::attribute(part.xml, "r");
            // 0 tells read_row that the row states no number. A stated "0" must therefore be
            // refused below, or it would pass for a missing one.
            int row = 0;
            if (!number.isEmpty()) {
                bool ok = false;
                row = number.toInt(&ok);
                if (!ok || row < 1 || row > max_rows)
                    xlsx::fail(QStringLiteral("Malformed worksheet %1: invalid row number \"%2\"")
                                   .arg(name, number));
            }
            // The returned number carries the order check from row to row. With a row 3, a row
            // without number or references and a row stating 4, the second is taken as 4, so the
            // third fails.
            previous = impl_->read_row(part, row, previous, on_row, wanted);
        }
    }
}
