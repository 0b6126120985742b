/*
 * Converts stored workbook values into what a sheet shows, and tells by format ID or format code
 * whether a number is meant as a date. Each function works on its input alone and keeps no state
 * beyond constant patterns. None of them throws on odd input: a serial out of range gives an
 * invalid date-time, a broken format code counts as no date, and an incomplete escape stays as
 * text.
 */
#include "sheets/xlsx_cell.h"

#include <QRegularExpression>

#include <cmath>

QString CellValue::to_text() const {
    switch (type) {
    case Empty:
    case NoResult:
        return QString();
    case Text:
        return text;
    case Boolean:
        return number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case DateTime:
        return date_time.time() == QTime(0, 0) ? date_time.toString(QStringLiteral("yyyy-MM-dd"))
                                               : date_time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case Number:
        // The bound keeps the cast within qint64. From 1e15 on, and for fractions, the 15-digit
        // form applies, which also hides binary rounding: 0.1 + 0.2 shows as "0.3".
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 15);
    }
    return QString();
}

QString column_name(int column) {
    QString name;
    // Works from the last letter to the first. The letters have no zero, hence the minus one: 28
    // gives 27 % 26 = 1, "B", then goes on with 27 / 26 = 1, "A". Zero or a negative column gives
    // an empty text.
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar(ushort('A' + (column - 1) % 26)));
    return name;
}

QDateTime serial_to_date_time(double serial, bool date1904) {
    constexpr double ms_per_day = 86400000.0;
    // 9999-12-31 is the last day a workbook can show.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0)
        return QDateTime();
    // Rounds to whole milliseconds before splitting, so a time a hair before midnight carries into
    // the next day instead of giving a time of 24:00. Serial 1.5 is 129600000 ms: day 1 and a rest
    // of 43200000 ms, which is noon.
    const qint64 ms = std::llround(serial * ms_per_day);
    const qint64 days = ms / qint64(ms_per_day);
    const int rest = static_cast<int>(ms % qint64(ms_per_day));
    QDate base;
    if (date1904)
        base = QDate(1904, 1, 1);
    else if (days < 61)
        base = QDate(1899, 12, 31); // serial 1 is 1900-01-01; the 1900 system counts a 29 February 1900
    else
        base = QDate(1899, 12, 30);
    return QDateTime(base.addDays(days), QTime::fromMSecsSinceStartOfDay(rest), Qt::UTC);
}

bool is_builtin_date_format(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

bool is_date_format(const QString& code) {
    // Day, month, year, hour, minute and second in the Thai codes.
    static const QString thai_parts = QStringLiteral("\u0e27\u0e14\u0e1b\u0e0a\u0e19\u0e17");
    static const QRegularExpression elapsed(QStringLiteral("^(h+|m+|s+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Looks for the first date letter that is really a part of the format. "[Red]0.00" and
    // "0.00E+00" give false, "[h]:mm" is decided at its bracket, and "yyyy" at its first letter.
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        const QChar lower = c.toLower();
        if (c == QLatin1Char('"')) {
            const int close = code.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0)
                return false;
            // Jumps to the closing quote; otherwise the letters of a quoted unit such as "days"
            // would count as date parts.
            i = close;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('!') || c == QLatin1Char('_') ||
                   c == QLatin1Char('*')) {
            ++i; // the next character is shown as it is (or is padding)
        } else if (c == QLatin1Char('[')) {
            // Colours, conditions and locales are no date parts; elapsed hours, minutes and seconds are.
            const int close = code.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                return false;
            if (elapsed.match(code.mid(i + 1, close - i - 1)).hasMatch())
                return true;
            i = close;
        } else if (code.mid(i, 7).compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
            // "General" contains e, g and a, which would pass for date parts; with the loop's own
            // step all seven letters are skipped.
            i += 6;
        } else if (lower == QLatin1Char('e')) {
            // "E+" and "E-" are exponents; otherwise "e" is the year of an era.
            const QChar sign = i + 1 < code.size() ? code.at(i + 1) : QChar();
            if (sign != QLatin1Char('+') && sign != QLatin1Char('-'))
                return true;
            ++i;
        } else if (QStringLiteral("ymdhsgba").contains(lower) || thai_parts.contains(c)) {
            return true;
        }
    }
    return false;
}

QString decode_escape_codes(const QString& text) {
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // An escape is seven characters long, so its closing underscore at i + 6 has to lie within
        // the text.
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x') &&
            text.at(i + 6) == QLatin1Char('_')) {
            // The digits are checked first because toUShort gives 0 on failure: "_xabcz_" would
            // turn into a null character instead of staying as it is.
            const auto is_hex = [](QChar c) {
                return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                       (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                       (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
            };
            if (is_hex(text.at(i + 2)) && is_hex(text.at(i + 3)) && is_hex(text.at(i + 4)) &&
                is_hex(text.at(i + 5))) {
                result += QChar(text.mid(i + 2, 4).toUShort(nullptr, 16));
                // Goes on behind the escape without reading the decoded character again:
                // "_x005F_x0041_" becomes the literal "_x0041_", not "A".
                i += 6;
                continue;
            }
        }
        result += text.at(i);
    }
    return result;
}

QString decode_escapes(const QString& text) {
    // Escapes come first, so that a carriage return written as "_x000D_" before a line feed is
    // dropped as well.
    return decode_escape_codes(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}
