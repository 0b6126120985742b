#pragma once
// The cells of a worksheet under chosen column headers, read as a stream: only the header row and, for each
// data row below it, the cells under those headers are kept.

#include "sheets/xlsx_reader.h"

#include <QStringList>
#include <QVector>

namespace sheet_table_limits {
// Data rows holding something under the chosen headers, and the characters of all their cells together.
constexpr int data_rows = 10000;
constexpr qint64 kept_chars = 8LL << 20;
} // namespace sheet_table_limits

struct HeaderTable {
    QVector<int> columns;             // the sheet column of each header kept, ascending
    QVector<CellValue> headers;       // the header cell of each of these columns
    QVector<int> row_numbers;         // the sheet row of each data row
    QVector<QVector<CellValue>> rows; // each data row's cells, one under each header kept
};

// Reads worksheet `sheet` of the workbook: in row `header_row`, the cells whose plain text is one of
// `wanted_headers` (the rightmost one where a header stands twice); below it, the rows that hold something
// under them. Rows above the header row are not read. Throws XlsxError, also when the rows or their texts
// pass the limits above.
HeaderTable read_header_table(const XlsxReader& reader, int sheet, int header_row,
                              const QStringList& wanted_headers);
