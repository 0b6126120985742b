#pragma once
// What one spreadsheet import did: the records it created and updated, the rows it left out and why, the rows
// it could not write and what is wrong in them, and the names it stored as typed although no list offers
// them. The status line tells it in one line, the closing message in short lists, the import window in full.

#include <QString>
#include <QVector>

// One line of the summary: a row of the sheet, the package it names and, where one cell is meant, its column.
struct ImportNote {
    int row = 0;        // the sheet row
    QString package_id; // empty while the row names no package
    QString column;     // the column header; empty when the whole row is meant
    QString text;

    // "X1_2 (row 4), Start Date: holds text "next week", not a date"; "Row 4: ..." without a package ID.
    QString line() const;
};

class ImportSummary {
public:
    int rows = 0; // the rows with a cruise ID
    int created = 0;
    int updated = 0;
    QVector<ImportNote> skipped;  // rows left out on purpose, with why
    QVector<ImportNote> problems; // rows not written, with what is wrong
    QVector<ImportNote> warnings; // names stored as typed that no list offers

    void clear() { *this = ImportSummary(); }
    // The rows that have at least one problem.
    int problem_rows() const;
    // "Imported 3 of 4 rows; 1 row has a problem".
    QString status() const;
    // The counts and the lists, in sheet order; with `shown` >= 0 each list shows at most that many lines
    // and then tells how many more the import window lists.
    QString text(int shown = -1) const;
};
