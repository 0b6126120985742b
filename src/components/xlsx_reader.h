#pragma once
// A reader for Office Open XML workbooks (.xlsx): opens the file read-only, lists the worksheets in workbook
// order and reads a worksheet row by row as a stream. Formula cells give the result stored in the file;
// numbers shown through a date or time number format become date-times.
//
// Memory and time stay bounded whatever the file holds: parts are decompressed and parsed piece by piece,
// and a workbook that passes one of the limits below (far beyond any sheet a person fills in) is refused
// with an XlsxError that names the limit.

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

struct CellValue {
    // NoResult: a formula cell whose result is not stored in the file (written by a program that does not
    // compute formulas); its value is unknown until a spreadsheet program calculates and saves it.
    enum Type { Empty, Text, Number, Boolean, DateTime, NoResult };
    Type type = Empty;
    QString text;        // Text
    double number = 0;   // Number, and Boolean as 0 or 1
    QDateTime date_time; // DateTime, as a UTC date-time: the workbook holds no time zone

    // Empty cells and cells holding an empty text.
    bool is_empty() const { return type == Empty || (type == Text && text.isEmpty()); }
    // The plain text form: the text itself; a whole number without a fraction ("2", not "2.0"), other numbers
    // with up to 15 significant digits; "TRUE" or "FALSE"; a date as "yyyy-MM-dd", with
    // " hh:mm:ss" when it has a time of day; an empty text for an empty cell and a formula without result.
    QString to_text() const;
};

// One cell of a row as the reader hands it on; columns count from 1.
struct SheetCell {
    int column = 0;
    CellValue value;
};

// The letters of a column as a sheet shows them: 1 -> "A", 28 -> "AB".
QString column_name(int column);

// Converts a serial day number of a workbook into a date-time: days since 1899-12-30 (with the 1900 system's
// phantom 29 February counted below serial 61) or, for `date1904` workbooks, since 1904-01-01. Invalid for a
// negative or non-finite serial.
QDateTime serial_to_date_time(double serial, bool date1904);

// True for the number format IDs that the format reserves for dates and times: 14-22 and 45-47 everywhere,
// 27-36 and 50-58 in East Asian locales, 71-81 in Thai ones.
bool is_builtin_date_format(int id);

// True when a number format code shows a date or a time: a date or time part (y, m, d, h, s, the era and
// Buddhist year parts e, g and b, the weekday part aaa, AM/PM, elapsed [h], [m] or [s], and the Thai date
// letters) stands in one of its sections outside quoted texts, escaped characters, fill and spacing
// characters and bracketed colours, conditions and locales. "General" and exponents ("E+") are no such part.
bool is_date_format(const QString& code);

// Decodes the escapes a workbook uses for characters XML cannot carry: "_xHHHH_" stands for the UTF-16 unit
// HHHH ("_x005F_" for the underscore that starts a literal "_xHHHH_"). A carriage return before a line feed
// is dropped, so that a line break inside a cell is one line feed.
QString decode_escapes(const QString& text);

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
