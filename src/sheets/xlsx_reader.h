#pragma once
// A reader for Office Open XML workbooks (.xlsx): opens the file read-only, lists the worksheets in workbook
// order and reads a worksheet row by row as a stream. Formula cells give the result stored in the file;
// numbers shown through a date or time number format become date-times.
//
// Memory and time stay bounded whatever the file holds: parts are decompressed and parsed piece by piece,
// and a workbook that passes one of the limits below (far beyond any sheet a person fills in) is refused
// with an XlsxError that names the limit.

#include "sheets/xlsx_cell.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <stdexcept>

// Raised for a file that is no workbook, a missing part, malformed XML or a passed limit; what() says which.
class XlsxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace xlsx_limits {
// Entries in the archive, and the size of its central directory.
constexpr int archive_entries = 10000;
constexpr qint64 directory_bytes = 4LL << 20;
// Uncompressed size of the worksheet read, of the shared strings, and of any other part read.
constexpr qint64 worksheet_bytes = 64LL << 20;
constexpr qint64 shared_strings_bytes = 32LL << 20;
constexpr qint64 other_part_bytes = 16LL << 20;
// One XML token (a tag with its attributes, a text, a comment): far more than a cell can hold.
constexpr qint64 token_bytes = 1LL << 20;
// Shared strings, and the characters of all of them together.
constexpr int shared_strings = 1000000;
constexpr qint64 shared_string_chars = 16LL << 20;
// Worksheets listed by the workbook.
constexpr int worksheets = 1000;
// Characters of one cell (the most a spreadsheet program lets a cell hold), and of the cells one row hands
// on.
constexpr int cell_chars = 32767;
constexpr int row_chars = 1 << 20;
} // namespace xlsx_limits

class XlsxReader {
public:
    // Opens the workbook and reads its list of worksheets, shared strings and cell styles. Throws XlsxError.
    explicit XlsxReader(const QString& path);
    ~XlsxReader();
    XlsxReader(const XlsxReader&) = delete;
    XlsxReader& operator=(const XlsxReader&) = delete;

    // Worksheet names in workbook order.
    QStringList sheet_names() const;

    // Decides, cell by cell, whether a cell of the given row and column is handed on.
    using CellFilter = std::function<bool(int row, int column)>;
    // Receives a row's number (counted from 1) and its cells that hold something and pass the filter, in
    // column order; rows come in ascending order, each as soon as it has been read.
    using RowHandler = std::function<void(int row, const QVector<SheetCell>& cells)>;

    // Reads the worksheet at `index` (workbook order) as a stream: only the row being read is held. Rows
    // without any cell to hand on are skipped. Throws XlsxError (also for rows or cells out of order).
    void read_rows(int index, const RowHandler& on_row, const CellFilter& wanted = CellFilter()) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
