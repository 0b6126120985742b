/*
 * Produces spreadsheet files for tests and loads a worksheet into a map. Ordinary workbooks come
 * from libxlsxwriter; write_zip assembles an archive from raw parts, and claim_size then alters
 * the sizes stated in its headers without touching the data. read_worksheet collects the rows that
 * the reader hands over one by one.
 */
#include "support/workbook_writer.h"

#include <QDate>
#include <QFile>

#include <xlsxwriter.h>
#include <zip.h>

const QStringList import_headers = {
    QStringLiteral("Cruise ID"),
    QStringLiteral("Transit / Leg #"),
    QStringLiteral("Cruise Title"),
    QStringLiteral("Cruise Purpose"),
    QStringLiteral("Ship Name"),
    QStringLiteral("Departure Port"),
    QStringLiteral("Start Date"),
    QStringLiteral("Arrival Port"),
    QStringLiteral("End Date"),
    QStringLiteral("IHO Sea Area"),
    QStringLiteral("Chief Scientist"),
    QStringLiteral("Funding Organization"),
    QStringLiteral("Sponsor Organization"),
    QStringLiteral("Project Name"),
    QStringLiteral("Water Column Instrument(s)"),
    QStringLiteral("MBES Instrument(s)"),
    QStringLiteral("SBES Instrument(s)"),
    QStringLiteral("CTD Instrument(s)"),
    QStringLiteral("ADCP Instrument(s)"),
};

bool write_import_workbook(const QString& path, const QVector<QVariantMap>& rows,
                           const QStringList& headers) {
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    if (book == nullptr)
        return false;
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Cruises");
    workbook_add_worksheet(book, "Notes");
    // The library counts rows and columns from 0, so row 0 here is row 1 of the sheet, row 1 holds
    // the headers and row_number starts at 2.
    worksheet_write_string(sheet, 0, 0, "Cruise import", nullptr);
    for (int column = 0; column < headers.size(); ++column)
        worksheet_write_string(sheet, 1, lxw_col_t(column), headers[column].toUtf8().constData(), nullptr);
    lxw_row_t row_number = 2;
    for (const QVariantMap& row : rows) {
        for (int column = 0; column < headers.size(); ++column) {
            // A header without a key in the map gives an invalid QVariant, which counts as null
            // and leaves the cell empty. A key that is not among the headers is not written.
            const QVariant value = row.value(headers[column]);
            const auto col = lxw_col_t(column);
            if (value.isNull())
                continue;
            if (value.userType() == QMetaType::QDate) {
                const QDate day = value.toDate();
                // The date goes in as a number with the yyyy-mm-dd format; without the format the
                // cell would show the bare day number.
                lxw_datetime when = {day.year(), day.month(), day.day(), 0, 0, 0.0};
                worksheet_write_datetime(sheet, row_number, col, &when, date);
            } else if (value.userType() == QMetaType::QString) {
                worksheet_write_string(sheet, row_number, col, value.toString().toUtf8().constData(),
                                       nullptr);
            } else {
                // Whatever is neither a date nor a text is converted to double, so a value that
                // cannot be converted is written as 0.
                worksheet_write_number(sheet, row_number, col, value.toDouble(), nullptr);
            }
        }
        ++row_number;
    }
    // The file is written here, so an unwritable path shows up at this point and not in
    // workbook_new.
    return workbook_close(book) == LXW_NO_ERROR;
}

bool write_zip(const QString& path, const QVector<QPair<QString, QByteArray>>& parts) {
    int error = 0;
    // ZIP_TRUNCATE drops the entries of an archive already at this path, so just the given parts
    // remain.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return false;
    for (const auto& part : parts) {
        // The archive copies the content when it is closed; the buffers outlive that.
        zip_source_t* source =
            zip_source_buffer(archive, part.second.constData(), zip_uint64_t(part.second.size()), 0);
        if (source == nullptr ||
            zip_file_add(archive, part.first.toUtf8().constData(), source, ZIP_FL_OVERWRITE) < 0) {
            // The archive takes over the source when the part is added; after a failure it still
            // belongs to the caller and must be freed here. Freeing a null source does nothing.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

bool claim_size(const QString& path, const QByteArray& part, quint32 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // The local header holds the name 30 bytes in, the directory entry 46 bytes in; the sizes are at 22
    // and 24.
    const int local = bytes.indexOf(part) - 30;
    const int central = bytes.lastIndexOf(part) - 46;
    if (local < 0 || central <= local || !bytes.mid(local, 4).startsWith("PK\x03\x04") ||
        !bytes.mid(central, 4).startsWith("PK\x01\x02"))
        return false;
    for (int i = 0; i < 4; ++i) {
        // Zip headers store numbers with the lowest byte first: a size of 0x01020304 is written as
        // 04 03 02 01.
        bytes[local + 22 + i] = char((size >> (8 * i)) & 0xff);
        bytes[central + 24 + i] = char((size >> (8 * i)) & 0xff);
    }
    // The bytes change in place and the length stays the same, so writing from the start replaces
    // the whole file.
    return file.seek(0) && file.write(bytes) == bytes.size();
}

CellValue Worksheet::cell(int row, int column) const {
    // Uses find rather than operator[], which would add empty entries and so change rows() and
    // max_row().
    const auto row_it = cells_.find(row);
    if (row_it == cells_.end())
        return CellValue();
    const auto cell_it = row_it->second.find(column);
    return cell_it == row_it->second.end() ? CellValue() : cell_it->second;
}

QVector<int> Worksheet::rows() const {
    QVector<int> numbers;
    for (const auto& entry : cells_)
        numbers.append(entry.first);
    return numbers;
}

Worksheet read_worksheet(const XlsxReader& reader, int index) {
    Worksheet sheet;
    reader.read_rows(index, [&sheet](int row, const QVector<SheetCell>& cells) {
        for (const SheetCell& cell : cells) {
            // A row enters the map with its first cell, so a row reported without cells does not
            // count in rows().
            sheet.cells_[row][cell.column] = cell.value;
            sheet.max_column_ = qMax(sheet.max_column_, cell.column);
        }
    });
    return sheet;
}
