/*
 * Turns the row stream of XlsxReader into a HeaderTable with two callbacks: `wanted` chooses the
 * cells to read and `on_row` stores them. Both share `place`, which the header row fills and the
 * data rows use, so the header row has to arrive before the rows below it. Until then `place` is
 * empty and no cell below is wanted.
 */
#include "sheets/sheet_table.h"

#include <QMap>

#include <algorithm>

namespace {

[[noreturn]] void refuse(const QString& what) {
    throw XlsxError(
        QStringLiteral("The workbook is too large to read: %1 (a cruise sheet stays far below this limit)")
            .arg(what)
            .toStdString());
}

} // namespace

HeaderTable read_header_table(const XlsxReader& reader, int sheet, int header_row,
                              const QStringList& wanted_headers) {
    HeaderTable table;
    // The place of each kept column in a data row, by sheet column; -1 for the columns not read.
    std::vector<int> place;
    qint64 kept_chars = 0;
    const auto on_row = [&](int row, const QVector<SheetCell>& cells) {
        if (row == header_row) {
            QMap<int, CellValue> kept; // by column
            QMap<QString, int> column_of;
            for (const SheetCell& cell : cells) {
                const QString text = cell.value.to_text();
                if (cell.value.is_empty() || !wanted_headers.contains(text))
                    continue;
                // For a header seen before, this drops its earlier column: "Ship Name" in columns
                // 3 and 7 keeps only 7. For a new header value() gives 0, which no column has, as
                // they count from 1.
                kept.remove(column_of.value(text));
                column_of.insert(text, cell.column);
                kept.insert(cell.column, cell.value);
            }
            for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
                table.columns.append(it.key());
                table.headers.append(it.value());
            }
            // Headers in columns 2 and 5 give six entries: -1, -1, 0, -1, -1, 1. The map was
            // walked in ascending order, so the last column is the greatest.
            place.assign(std::size_t(table.columns.isEmpty() ? 0 : table.columns.last() + 1), -1);
            for (int i = 0; i < table.columns.size(); ++i)
                place[std::size_t(table.columns[i])] = i;
            return;
        }
        QVector<CellValue> values(table.columns.size());
        bool holds_something = false;
        for (const SheetCell& cell : cells) {
            // Indexed without a check: `wanted` has already turned down columns beyond `place` or
            // marked -1.
            values[place[std::size_t(cell.column)]] = cell.value;
            holds_something = holds_something || !cell.value.is_empty();
            kept_chars += cell.value.text.size();
        }
        if (!holds_something)
            return;
        // Tested before the row is added, so exactly `data_rows` rows are allowed; rows with
        // nothing under the headers have already been left out and do not count.
        if (table.rows.size() == sheet_table_limits::data_rows)
            refuse(
                QStringLiteral("its worksheet holds more than %1 rows").arg(sheet_table_limits::data_rows));
        if (kept_chars > sheet_table_limits::kept_chars)
            refuse(QStringLiteral("its rows hold more than %1 characters in the columns read")
                       .arg(sheet_table_limits::kept_chars));
        table.row_numbers.append(row);
        table.rows.append(values);
    };
    const auto wanted = [&](int row, int column) {
        if (row == header_row)
            return true;
        return row > header_row && std::size_t(column) < place.size() && place[std::size_t(column)] >= 0;
    };
    reader.read_rows(sheet, on_row, wanted);
    return table;
}
