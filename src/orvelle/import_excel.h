#pragma once
// The spreadsheet import window: creates or updates package records from the first worksheet of an .xlsx
// workbook, one package per row (headers in row 2, packages from row 3), and hands out the template workbook
// that shows the expected layout. An import ends with a summary of what it did (records created and updated,
// rows skipped, rows with problems, names not in the lists), shown in the closing message and in full in the
// window.

#include "bagger/json_text.h"
#include "orvelle/import_summary.h"
#include "records/package_store.h"
#include "sheets/xlsx_reader.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class MyComboBox;
class Packaging;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class ImportExcel : public QMainWindow {
    Q_OBJECT

public:
    // Builds and shows the window and fills the author list.
    ImportExcel(Packaging* parent, const QSqlDatabase& cruise_db, const QSqlDatabase& source_db,
                const QSqlDatabase& local_db);

    // The cells of one data row by header text (cells under empty headers are left out).
    using Row = QMap<QString, CellValue>;
    // A note about one cell of a row: its column header and the text.
    using CellNote = QPair<QString, QString>;

    void copy_template();
    void select_source(QLineEdit* field, bool file);
    void import_records();

    // Collects the settings that prevent an import and shows them; true when there are none.
    bool validate();
    // Reads the workbook named in the path field into headers, data and filename; shows its own message and
    // leaves data empty when the file cannot be read.
    void load_file();
    // Writes one row's package record (`sheet_row` is its row in the sheet). What becomes of it goes into the
    // summary; database failures are also collected in `errors`.
    void process_row(const Row& row, int sheet_row);
    // The dataset records of the row's five instrument columns, in column order. Throws when a column is
    // missing.
    ordered_json process_datasets(const Row& row) const;
    ordered_json process_instruments(const QString& cell, const QString& data_type) const;
    // A contact list as JSON text: one entry with "name" and "uuid" per trimmed piece of the cell.
    QString parse_contacts(const QString& cell, const QString& table) const;

    Packaging* cp;
    QSqlDatabase cruise_curs;
    QSqlDatabase source_curs;
    QSqlDatabase local_curs;
    PackageStore store;
    QElapsedTimer batch_clock; // time since the last commit

    // The header cells of the columns the import reads, and the data rows' cells under them.
    QVector<CellValue> headers;
    QVector<QVector<CellValue>> data;
    QVector<int> data_rows; // the sheet row of each data row
    QString filename;
    QStringList errors;    // the settings that prevent an import; then the database failures of the import
    QString duplicates;    // null, "skip" or "update"
    ImportSummary summary; // what the last import did

    QLineEdit* sheet_path = nullptr;
    QLineEdit* destination_path = nullptr;
    MyComboBox* metadata_author = nullptr;
    QPushButton* template_button = nullptr;
    QPushButton* sheet_button = nullptr;
    QPushButton* destination_button = nullptr;
    QPushButton* import_button = nullptr;
    QGroupBox* summary_box = nullptr;       // hidden until an import has run
    QPlainTextEdit* summary_view = nullptr; // the whole summary of the last import

private:
    // A row written since the last commit; it counts, and its notes join the summary, once committed.
    struct WrittenRow {
        int row;
        QString package_id;
        bool created;
        QVector<CellNote> unlisted;
    };

    void build_form();
    // How a duplicate package record is handled: true to write it.
    bool write_duplicate(const QString& package_id);
    // The record a row describes (its ID is set by the caller); adds the row's new project names to the
    // local list and notes the names that no list offers in `unlisted`. Throws a row error naming each cell
    // that cannot be written.
    PackageRecord row_record(const Row& row, const QString& cruise_id, const QVariant& segment,
                             const QString& package_id, QVector<CellNote>& unlisted);
    // Notes the names that the list (a key of `offered`) does not offer; `list_name` says which list it is.
    void note_unlisted(QVector<CellNote>& unlisted, const QString& column, const QStringList& names,
                       const QString& list_key, const QString& list_name) const;
    // Reads the names the form offers into `offered`; a list that cannot be read is left out.
    void read_offered_names();
    // True when the header row has every column the import reads; otherwise says which are missing.
    bool check_headers();
    // The closing message and the status line.
    void report();
    // Commits the rows written since the last commit; a failure is reported with their package IDs.
    void commit_rows();

    QVector<WrittenRow> pending;
    // The names each list of the form offers: "SHIPS", "PORTS", "SEAS", "PEOPLE", "ORGANIZATIONS", and the
    // instruments by data type.
    QHash<QString, QSet<QString>> offered;
};
