#pragma once
// The spreadsheet import window: creates or updates package records from the first worksheet of an .xlsx
// workbook, one package per row (headers in row 2, packages from row 3), and hands out the template workbook
// that shows the expected layout.

#include "components/json_text.h"
#include "components/package_store.h"
#include "components/xlsx_reader.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class MyComboBox;
class Packaging;
class QLineEdit;
class QPushButton;

class ImportExcel : public QMainWindow {
    Q_OBJECT

public:
    // Builds and shows the window and fills the author list.
    ImportExcel(Packaging* parent, const QSqlDatabase& cruise_db, const QSqlDatabase& source_db,
                const QSqlDatabase& local_db);

    // The cells of one data row by header text (cells under empty headers are left out).
    using Row = QMap<QString, CellValue>;

    void copy_template();
    void select_source(QLineEdit* field, bool file);
    void import_records();

    // Collects the settings that prevent an import and shows them; true when there are none.
    bool validate();
    // Reads the workbook named in the path field into headers, data and filename; shows its own message and
    // leaves data empty when the file cannot be read.
    void load_file();
    // Writes one row's package record; failures are collected in `errors`.
    void process_row(const Row& row);
    // The dataset records of the row's five instrument columns, in column order. Throws when a column is
    // missing.
    ordered_json process_datasets(const Row& row, const QString& package_id) const;
    ordered_json process_instruments(const QString& cell, const QString& data_type) const;
    // A contact list as JSON text: one entry with "name" and "uuid" per trimmed piece of the cell.
    QString parse_contacts(const QString& cell, const QString& table) const;

    Packaging* cp;
    QSqlDatabase cruise_curs;
    QSqlDatabase source_curs;
    QSqlDatabase local_curs;
    PackageStore store;
    QStringList batch_rows;    // package IDs of the rows written since the last commit
    QElapsedTimer batch_clock; // time since the last commit

    // The header cells of the columns the import reads, and the data rows' cells under them.
    QVector<CellValue> headers;
    QVector<QVector<CellValue>> data;
    QVector<int> header_columns; // the sheet column of each header
    QVector<int> data_rows;      // the sheet row of each data row
    QString filename;
    QStringList errors;
    QString duplicates; // null, "skip" or "update"

    QLineEdit* sheet_path = nullptr;
    QLineEdit* destination_path = nullptr;
    MyComboBox* metadata_author = nullptr;
    QPushButton* template_button = nullptr;
    QPushButton* sheet_button = nullptr;
    QPushButton* destination_button = nullptr;
    QPushButton* import_button = nullptr;

private:
    void build_form();
    // How a duplicate package record is handled: true to write it.
    bool write_duplicate(const QString& package_id);
    // The record a row describes (its ID is set by the caller); adds the row's new project names to the
    // local list. Throws a row error naming the package and the cell.
    PackageRecord row_record(const Row& row, const QString& cruise_id, const QVariant& segment,
                             const QString& package_id);
    void report_errors();
    // Commits the rows written since the last commit; a failure is reported with their package IDs.
    void commit_rows();
};
