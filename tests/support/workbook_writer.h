#pragma once
// Workbooks for the spreadsheet tests: an import sheet written as the template lays it out, archives put
// together part by part for what the writing library never produces, and a worksheet read whole.

#include "sheets/xlsx_reader.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <map>

// The nineteen column headers of the import sheet, in the template's order.
extern const QStringList import_headers;

// Writes an import workbook: a title in row 1, `headers` in row 2 and one row per map from row 3, each value
// under the header of its key. Values: a text, a number, a QDate (a date cell shown as yyyy-mm-dd); keys
// without a value and null values leave the cell empty. A second worksheet follows the first. False on
// failure.
bool write_import_workbook(const QString& path, const QVector<QVariantMap>& rows,
                           const QStringList& headers = import_headers);

// Writes a zip archive holding exactly the given parts (name, content). False on failure.
bool write_zip(const QString& path, const QVector<QPair<QString, QByteArray>>& parts);

// Makes the archive's headers claim `size` bytes for the part once it is uncompressed, whatever it holds.
bool claim_size(const QString& path, const QByteArray& part, quint32 size);

// Every cell that holds something in one worksheet, by row and column (both counted from 1).
class Worksheet {
public:
    // The cell's value; an empty value for a cell the sheet does not hold.
    CellValue cell(int row, int column) const;
    // The numbers of the rows that hold at least one cell, ascending.
    QVector<int> rows() const;
    int max_row() const { return cells_.empty() ? 0 : cells_.rbegin()->first; }
    int max_column() const { return max_column_; }

private:
    friend Worksheet read_worksheet(const XlsxReader& reader, int index);
    std::map<int, std::map<int, CellValue>> cells_;
    int max_column_ = 0;
};

// Reads the worksheet at `index` whole. Throws XlsxError.
Worksheet read_worksheet(const XlsxReader& reader, int index);
