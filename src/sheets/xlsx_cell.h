#pragma once
// The cells of a workbook as the reader hands them on, and the conversions of what a workbook stores into
// what a sheet shows: column letters, serial day numbers, date formats and escaped characters.

#include <QDateTime>
#include <QString>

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

// Decodes the "_xHHHH_" escapes alone, leaving line breaks as they are.
QString decode_escape_codes(const QString& text);
