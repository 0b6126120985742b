#pragma once
// Workbooks for the spreadsheet tests: an import sheet written as the template lays it out, and archives
// put together part by part for what the writing library never produces.

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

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
