#pragma once
// A reader for Office Open XML workbooks (.xlsx): opens the file read-only, lists the worksheets in workbook
// order and reads a worksheet's cell values. Formula cells give the result stored in the file; numbers shown
// through a date or time number format become date-times.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <map>
#include <memory>
#include <stdexcept>

// Raised for a file that is no workbook, a missing part or malformed XML; what() says which.
class XlsxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CellValue {
    enum Type { Empty, Text, Number, Boolean, DateTime };
    Type type = Empty;
    QString text;        // Text
    double number = 0;   // Number, and Boolean as 0 or 1
    QDateTime date_time; // DateTime, as a UTC date-time: the workbook holds no time zone

    // Empty cells and cells holding an empty text.
    bool is_empty() const { return type == Empty || (type == Text && text.isEmpty()); }
    // The plain text form: the text itself; a whole number without a fraction ("2", not "2.0"), other numbers
    // with up to 15 significant digits; "TRUE" or "FALSE"; a date as "yyyy-MM-dd", with
    // " hh:mm:ss" when it has a time of day; an empty text for an empty cell.
    QString to_text() const;
};

// The used cells of one worksheet by row and column, both counted from 1 as the sheet shows them.
class Worksheet {
public:
    // The cell's value; an empty value for a cell the sheet does not hold.
    CellValue cell(int row, int column) const;
    // The numbers of the rows that hold at least one cell, ascending.
    QVector<int> rows() const;
    int max_row() const { return max_row_; }
    int max_column() const { return max_column_; }

    void set(int row, int column, const CellValue& value);

private:
    std::map<int, std::map<int, CellValue>> cells_;
    int max_row_ = 0;
    int max_column_ = 0;
};

// Converts a serial day number of a workbook into a date-time: days since 1899-12-30 (with the 1900 system's
// phantom 29 February counted below serial 61) or, for `date1904` workbooks, since 1904-01-01. Invalid for a
// negative or non-finite serial.
QDateTime serial_to_date_time(double serial, bool date1904);

// True when a number format code shows a date or a time: it holds d, m, y, h or s outside quoted texts,
// bracketed sections and escaped characters.
bool is_date_format(const QString& code);

class XlsxReader {
public:
    // Opens the workbook and reads its list of worksheets, shared strings and cell styles. Throws XlsxError.
    explicit XlsxReader(const QString& path);
    ~XlsxReader();
    XlsxReader(const XlsxReader&) = delete;
    XlsxReader& operator=(const XlsxReader&) = delete;

    // Worksheet names in workbook order.
    QStringList sheet_names() const;
    // Reads the worksheet at `index` (workbook order). Throws XlsxError.
    Worksheet read_sheet(int index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
