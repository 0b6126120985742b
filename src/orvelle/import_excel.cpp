#include "orvelle/import_excel.h"

#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/path_chooser.h"
#include "gui/validators.h"
#include "orvelle/packaging.h"
#include "records/database.h"
#include "records/placeholders.h"
#include "records/reference_data.h"
#include "sheets/import_example.h"
#include "sheets/sheet_table.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <tuple>

namespace {

const QString cruise_header = QStringLiteral("Cruise ID");
const QString leg_header = QStringLiteral("Transit / Leg #");

// The instrument columns in the order their dataset records are made, with the data type of each.
const QVector<QPair<QString, QString>> instrument_columns = {
    {QStringLiteral("Water Column Instrument(s)"), QStringLiteral("Water Column Sonar")},
    {QStringLiteral("MBES Instrument(s)"), QStringLiteral("Multibeam Bathymetry")},
    {QStringLiteral("SBES Instrument(s)"), QStringLiteral("Singlebeam Bathymetry")},
    {QStringLiteral("CTD Instrument(s)"), QStringLiteral("CTD")},
    {QStringLiteral("ADCP Instrument(s)"), QStringLiteral("ADCP")},
};

// Every header the import reads; the columns under other headers are not read.
const QStringList imported_headers = {
    cruise_header,
    leg_header,
    QStringLiteral("Cruise Title"),
    QStringLiteral("Cruise Purpose"),
    QStringLiteral("Ship Name"),
    QStringLiteral("Departure Port"),
    QStringLiteral("Start Date"),
    QStringLiteral("Arrival Port"),
    QStringLiteral("End Date"),
    QStringLiteral("IHO Sea Area"),
    QStringLiteral("Chief Scientist"),
    QStringLiteral("Funding Organization"),
    QStringLiteral("Sponsor Organization"),
    QStringLiteral("Project Name"),
    instrument_columns[0].first,
    instrument_columns[1].first,
    instrument_columns[2].first,
    instrument_columns[3].first,
    instrument_columns[4].first,
};

using CellNote = ImportExcel::CellNote;

// A row that cannot be written as it stands: each cell at fault with what is wrong in it.
class RowError : public std::runtime_error {
public:
    explicit RowError(QVector<CellNote> faults)
        : std::runtime_error("the row cannot be written"), cells(std::move(faults)) {}
    QVector<CellNote> cells;
};

QString today() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Never a null text, so that an empty value is stored as an empty text rather than as null.
QString stored_text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

const CellValue& cell_of(const ImportExcel::Row& row, const QString& header) {
    const auto found = row.find(header);
    if (found == row.end())
        throw RowError({{header, QStringLiteral("the column is missing from the header row (row 2)")}});
    return found.value();
}

// A text column's value as it is stored: null for an empty cell, otherwise its plain text.
QVariant text_or_null(const ImportExcel::Row& row, const QString& header) {
    const CellValue& cell = cell_of(row, header);
    return cell.is_empty() ? QVariant() : QVariant(cell.to_text());
}

// A date cell's text as a message quotes it: on one line, and shortened when it is long.
QString quoted(const QString& text) {
    QString line = text.simplified();
    if (line.size() > 40) {
        line.truncate(40);
        const int blank = line.lastIndexOf(QLatin1Char(' '));
        if (blank > 20)
            line.truncate(blank);
        line += QChar(0x2026);
    }
    return QLatin1Char('"') + line + QLatin1Char('"');
}

// A date column's day as stored; an empty text, with the fault noted, when the cell holds no date.
QString date_of(const ImportExcel::Row& row, const QString& header, QVector<CellNote>& faults) {
    const CellValue& cell = cell_of(row, header);
    if (cell.type == CellValue::DateTime && cell.date_time.isValid())
        return cell.date_time.date().toString(QStringLiteral("yyyy-MM-dd"));
    QString fault;
    switch (cell.type) {
    case CellValue::Number:
        fault = QStringLiteral("holds the number %1, not a date").arg(cell.to_text());
        break;
    case CellValue::Boolean:
        fault = QStringLiteral("holds %1, not a date").arg(cell.to_text());
        break;
    case CellValue::Text:
        if (!cell.is_empty()) {
            fault = QStringLiteral("holds text %1, not a date").arg(quoted(cell.text));
            break;
        }
        [[fallthrough]];
    default:
        fault = QStringLiteral("is empty; a date is required");
    }
    faults.append({header, fault});
    return QString();
}

// A title or purpose cell through sanitize; a text that cannot be stored is noted as a fault.
QVariant sanitized(const ImportExcel::Row& row, const QString& header, QVector<CellNote>& faults) {
    try {
        return sanitize(cell_of(row, header).to_text());
    } catch (const EncodingError& failure) {
        faults.append(
            {header,
             QStringLiteral("holds text that cannot be stored: %1").arg(QString::fromUtf8(failure.what()))});
        return QVariant();
    }
}

// The names of a list cell: its pieces between ";", trimmed, empty ones left out.
QStringList names_of(const CellValue& cell) {
    QStringList names;
    for (const QString& piece : cell.to_text().split(QLatin1Char(';')))
        if (!piece.trimmed().isEmpty())
            names.append(piece.trimmed());
    return names;
}

// A row equal to the template's example package, cell for cell (a date by its day, texts without the blanks
// around them), is the example still standing in a filled-in template.
bool is_template_example(const ImportExcel::Row& row) {
    for (const import_example::Cell& example : import_example::row) {
        if (row.value(QString::fromUtf8(example.header)).to_text().trimmed() != QLatin1String(example.value))
            return false;
    }
    return true;
}

// The cruise ID, segment and package ID a row names.
struct PackageName {
    QString cruise_id;
    QVariant segment;
    QString package_id;
};

PackageName package_name(const ImportExcel::Row& row) {
    // Numbers and dates in the two naming columns count with their plain text form ("2", not "2.0").
    PackageName name;
    name.cruise_id = stored_text(row.value(cruise_header).to_text().trimmed());
    name.package_id = name.cruise_id;
    const CellValue leg = row.value(leg_header);
    if (!leg.is_empty()) {
        const QString segment = stored_text(leg.to_text().trimmed());
        name.segment = segment;
        if (segment == QLatin1String("Transit"))
            name.cruise_id += QLatin1Char('T');
        else
            name.package_id = name.cruise_id + QLatin1Char('_') + segment;
    }
    return name;
}

// The columns a package ID is made of in this row.
QString naming_columns(const ImportExcel::Row& row) {
    return row.value(leg_header).is_empty() ? cruise_header
                                            : cruise_header + QStringLiteral(", ") + leg_header;
}

ordered_json json_text_or_null(const QVariant& value) {
    return value.isNull() ? ordered_json(nullptr) : ordered_json(to_std(value.toString()));
}

QWidget* labelled_row(QWidget* parent, const QString& label, QLineEdit** field, QPushButton** button,
                      const QString& button_text) {
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new QLabel(label, group));
    auto* line = new QHBoxLayout();
    line->setSpacing(20);
    *field = new QLineEdit(group);
    *button = new QPushButton(button_text, group);
    line->addWidget(*field);
    line->addWidget(*button);
    column->addLayout(line);
    return group;
}

} // namespace

ImportExcel::ImportExcel(Packaging* parent, const QSqlDatabase& cruise_db, const QSqlDatabase& source_db,
                         const QSqlDatabase& local_db)
    : QMainWindow(parent), cp(parent), cruise_curs(cruise_db), source_curs(source_db), local_curs(local_db),
      store(cruise_db, local_db) {
    setAttribute(Qt::WA_DeleteOnClose);
    build_form();
    connect(template_button, &QPushButton::clicked, this, &ImportExcel::copy_template);
    connect(sheet_button, &QPushButton::clicked, this, [this] { select_source(sheet_path, true); });
    connect(destination_button, &QPushButton::clicked, this,
            [this] { select_source(destination_path, false); });
    connect(import_button, &QPushButton::clicked, this, &ImportExcel::import_records);
    try {
        Packaging::add_items(local_curs, QStringLiteral("PEOPLE"), QStringLiteral("NAME"), metadata_author,
                             false, QStringLiteral("NAME COLLATE NOCASE ASC"));
    } catch (const DatabaseError& failure) {
        cp->update_status(QStringLiteral("The metadata author list could not be filled: %1")
                              .arg(QString::fromUtf8(failure.what())));
    }
    const QSize hint = sizeHint();
    move(parent->frameGeometry().center() - QPoint(hint.width() / 2, hint.height() / 2));
    show();
}

void ImportExcel::build_form() {
    setWindowTitle(QStringLiteral("Import Excel Spreadsheet"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(20);
    layout->setContentsMargins(16, 10, 16, 10);

    auto* intro = new QHBoxLayout();
    intro->setSpacing(20);
    intro->addWidget(new QLabel(QStringLiteral("Import cruise metadata using an Excel spreadsheet.\n"
                                               "The file must be in the proper format.\n"
                                               "Download template if needed."),
                                central));
    template_button = new QPushButton(QStringLiteral("&Download Template"), central);
    intro->addWidget(template_button);
    layout->addLayout(intro);

    layout->addWidget(labelled_row(central, QStringLiteral("Path to Excel Spreadsheet"), &sheet_path,
                                   &sheet_button, QStringLiteral("Select &Excel File")));
    layout->addWidget(
        labelled_row(central, QStringLiteral("Destination (package directory will be created automatically)"),
                     &destination_path, &destination_button, QStringLiteral("Select Director&y")));

    metadata_author = new MyComboBox(central);
    metadata_author->addItem(placeholder::metadata_author);
    layout->addWidget(metadata_author);

    import_button = new QPushButton(QStringLiteral("&Import Records"), central);
    layout->addWidget(import_button);

    // The whole summary of the last import stays here, however long, to be read, scrolled and copied after
    // the closing message has gone.
    summary_box = new QGroupBox(QStringLiteral("Summary of the Last Import"), central);
    auto* summary_layout = new QVBoxLayout(summary_box);
    summary_view = new QPlainTextEdit(summary_box);
    summary_view->setReadOnly(true);
    summary_view->setMinimumHeight(160);
    summary_layout->addWidget(summary_view);
    summary_box->hide();
    layout->addWidget(summary_box);
    setCentralWidget(central);
}

void ImportExcel::copy_template() {
    save_template(this, QStringLiteral("cruise_import.xlsx"), QStringLiteral("Save Excel Import Template"),
                  QStringLiteral("Import"), QStringLiteral("spreadsheet import"));
}

void ImportExcel::select_source(QLineEdit* field, bool file) {
    if (file)
        choose_source_path(this, cp, field, QStringLiteral("Excel File"), true,
                           QStringLiteral("Excel files (*.xlsx *.xls)"));
    else
        choose_source_path(this, cp, field, QStringLiteral("Destination Directory"), false);
}

bool ImportExcel::validate() {
    errors.clear();
    if (metadata_author->currentText() == placeholder::metadata_author)
        errors.append(QStringLiteral("You must specify a metadata author"));
    if (errors.isEmpty())
        return true;
    dialogs::critical(this, QStringLiteral("Errors Preventing Import"),
                      QStringLiteral("The following errors are preventing import. Please fix errors and try "
                                     "again\n\n") +
                          errors.join(QStringLiteral("\n*")));
    cp->update_status(QStringLiteral("Double check import settings"));
    return false;
}

void ImportExcel::load_file() {
    headers.clear();
    data.clear();
    data_rows.clear();
    filename.clear();
    const QString path = sheet_path->text();
    if (!QFileInfo(path).isFile()) {
        dialogs::critical(this, QStringLiteral("Bad File Path"),
                          QStringLiteral("%1 is not a valid file path. Please try again").arg(path));
        return;
    }
    try {
        const XlsxReader reader(path);
        if (reader.sheet_names().isEmpty())
            throw XlsxError("The workbook has no worksheet");
        // Only the columns the import reads are kept, and rows that hold nothing there are left out: such a
        // row would be skipped for its empty "Cruise ID".
        const HeaderTable table = read_header_table(reader, 0, 2, imported_headers);
        headers = table.headers;
        data = table.rows;
        data_rows = table.row_numbers;
        filename = QFileInfo(path).fileName();
    } catch (const std::exception& failure) {
        dialogs::critical(
            this, QStringLiteral("File Parsing Error"),
            QStringLiteral("Error \"%1\" occurred Parsing the Excel file. Double check the file and "
                           "try again")
                .arg(QString::fromUtf8(failure.what())));
    }
}

void ImportExcel::import_records() {
    if (!validate())
        return;
    // The import ends by reloading the main window's form: unsaved entries there are saved or discarded
    // first, as the user answers, or the import does not run.
    if (!cp->settle_changes()) {
        cp->update_status(QStringLiteral("Import not started: the main window's entries are kept unsaved."));
        return;
    }
    load_file();
    if (data.isEmpty()) {
        cp->update_status(QStringLiteral("The Excel file has no data to import"));
        return;
    }
    if (!check_headers())
        return;
    QVector<QPair<int, QString>> columns;
    for (int column = 0; column < headers.size(); ++column)
        if (!headers[column].is_empty())
            columns.append({column, headers[column].to_text()});

    // Each row is a change of its own (a failing row is rolled back whole), committed in batches: before a
    // question, every quarter second and at the end. The status line counts the rows, and the window is
    // repainted between rows (the import button waits until the import has ended).
    summary.clear();
    read_offered_names();
    import_button->setEnabled(false);
    batch_clock.start();
    for (int index = 0; index < data.size(); ++index) {
        if (batch_clock.elapsed() >= 250)
            commit_rows();
        cp->update_status(QStringLiteral("Importing row %1 of %2").arg(index + 1).arg(data.size()));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const QVector<CellValue>& cells = data[index];
        Row row;
        for (const auto& column : columns)
            row.insert(column.second, column.first < cells.size() ? cells[column.first] : CellValue());
        if (row.value(cruise_header).is_empty())
            continue;
        ++summary.rows;
        const int sheet_row = data_rows.value(index);
        // A formula whose result the workbook does not store has no value the row could be written with.
        ImportNote note;
        note.row = sheet_row;
        if (row.value(cruise_header).type != CellValue::NoResult &&
            row.value(leg_header).type != CellValue::NoResult)
            note.package_id = package_name(row).package_id;
        bool unknown = false;
        for (const auto& column : columns) {
            if (column.first >= cells.size() || cells[column.first].type != CellValue::NoResult)
                continue;
            unknown = true;
            note.column = column.second;
            note.text =
                QStringLiteral("holds a formula whose result is not stored in the workbook. Open the "
                               "workbook in a spreadsheet program, save it there and import it again.");
            summary.problems.append(note);
        }
        if (!unknown)
            process_row(row, sheet_row);
    }
    commit_rows();
    import_button->setEnabled(true);
    cp->update_ui();
    report();
}

bool ImportExcel::check_headers() {
    // Without any of its columns no row could be written: the workbook is refused as a whole.
    QStringList missing;
    for (const QString& header : imported_headers) {
        if (std::none_of(headers.cbegin(), headers.cend(),
                         [&header](const CellValue& cell) { return cell.to_text() == header; }))
            missing.append(QStringLiteral("\"%1\"").arg(header));
    }
    if (missing.isEmpty())
        return true;
    QString list = missing.takeLast();
    if (!missing.isEmpty())
        list = missing.join(QStringLiteral(", ")) + QStringLiteral(" and ") + list;
    dialogs::critical(this, QStringLiteral("Missing Column Headers"),
                      QStringLiteral("The header row (row 2) of %1 lacks the %2 %3. Nothing was imported. "
                                     "Use the column headers of the template and try again.")
                          .arg(filename, QLatin1String(missing.isEmpty() ? "column" : "columns"), list));
    cp->update_status(QStringLiteral("The Excel file lacks required column headers. Nothing was imported."));
    return false;
}

void ImportExcel::read_offered_names() {
    offered.clear();
    const auto read = [this](const QString& key, const std::function<QStringList()>& names) {
        try {
            const QStringList list = names();
            offered.insert(key, QSet<QString>(list.cbegin(), list.cend()));
        } catch (const DatabaseError&) {
            // Without the list its names are not checked; the row is written all the same.
        }
    };
    for (const char* table : {"SHIPS", "PORTS", "SEAS"})
        read(QLatin1String(table),
             [this, table] { return list_items(source_curs, QLatin1String(table), QStringLiteral("NAME")); });
    for (const char* table : {"PEOPLE", "ORGANIZATIONS"})
        read(QLatin1String(table),
             [this, table] { return list_items(local_curs, QLatin1String(table), QStringLiteral("NAME")); });
    for (const auto& column : instrument_columns)
        read(column.second, [this, &column] { return instrument_names(source_curs, column.second); });
}

void ImportExcel::report() {
    summary_view->setPlainText(summary.text());
    if (summary_box->isHidden()) {
        // The window grows by the summary; it moves up as far as it must to stay on the screen.
        summary_box->show();
        centralWidget()->layout()->activate();
        layout()->activate();
        const QRect area = screen()->availableGeometry();
        const int overflow = frameGeometry().bottom() - area.bottom();
        if (overflow > 0)
            move(x(), std::max(area.top(), y() - overflow));
    }
    cp->update_status(summary.status());
    // The closing message lists a few lines of each kind; the window keeps them all.
    const QString summary_text = QStringLiteral("\n\n") + summary.text(6);
    if (!errors.isEmpty()) {
        const bool locked = std::any_of(errors.cbegin(), errors.cend(), [](const QString& error) {
            return error.contains(QLatin1String("locked"));
        });
        const QString text =
            locked ? QStringLiteral("cruiseData.sqlite file is locked, Check if another application is using "
                                    "the file.\n\nSorry but if you are trying to run multiple Orvelle "
                                    "instances, Windows only allows you to run one at a time.")
                   : QStringLiteral("The errors \"[%1]\" occurred while importing records. Some records "
                                    "might be missing or incomplete.")
                         .arg(errors.join(QStringLiteral(", ")));
        dialogs::critical(this, QStringLiteral("Error While Writing to Database"), text + summary_text);
        return;
    }
    if (!summary.problems.isEmpty()) {
        const int failed = summary.problem_rows();
        dialogs::warning(this, QStringLiteral("Rows Not Imported"),
                         QStringLiteral("%1 of %2 rows of %3 could not be imported. Correct %4 in the "
                                        "workbook and import it again.")
                                 .arg(failed)
                                 .arg(summary.rows)
                                 .arg(filename, QLatin1String(failed == 1 ? "it" : "them")) +
                             summary_text);
        return;
    }
    duplicates = QString();
    const int reply = dialogs::information(
        this, QStringLiteral("Metadata Imported"),
        QStringLiteral("Metadata imported from %1 Do you want to exit import tool?").arg(filename) +
            summary_text,
        QMessageBox::No | QMessageBox::Yes, QMessageBox::Yes);
    if (reply == QMessageBox::Yes)
        close();
}

void ImportExcel::process_row(const Row& row, int sheet_row) {
    const PackageName name = package_name(row);
    const QString& package_id = name.package_id;
    const auto note = [&](const QString& column, const QString& text) {
        return ImportNote{sheet_row, package_id, column, text};
    };
    // The template's example left in place above the user's rows is not a cruise of theirs.
    if (is_template_example(row)) {
        summary.skipped.append(note(QString(), QStringLiteral("the example row of the template")));
        return;
    }
    // The package ID names the package directory that a run creates in the destination: a row whose package
    // ID cannot be such a name is reported and creates no record.
    const QStringList faults = package_id_faults(package_id);
    if (!faults.isEmpty()) {
        summary.problems.append(note(naming_columns(row), package_id_message(package_id, faults)));
        return;
    }
    // The placeholder record holds the values of a blank form: a row must never write over it.
    if (package_id == placeholder::record) {
        summary.problems.append(
            note(naming_columns(row),
                 QStringLiteral("the name is reserved for the blank form and cannot be imported")));
        return;
    }
    try {
        // The question about a duplicate is asked before the row's transaction begins, so that no lock is
        // held while it waits for the user.
        const std::optional<QVariant> existing = store.id_of(package_id);
        if (existing && duplicates.isNull())
            commit_rows();
        if (existing && !write_duplicate(package_id)) {
            summary.skipped.append(note(
                QString(), QStringLiteral("the record exists already and was not updated (\"%1\" was chosen)")
                               .arg(QLatin1String(duplicates.isNull() ? "Skip" : "Skip All"))));
            return;
        }
        // The row is written whole or not at all: a failure rolls back its record, its new record and its
        // project names, and the row is reported.
        if (!store.in_batch()) {
            store.begin_batch();
            batch_clock.restart();
        }
        QVector<CellNote> unlisted;
        store.change([&] {
            unlisted.clear();
            PackageRecord record = row_record(row, name.cruise_id, name.segment, package_id, unlisted);
            record.id = existing ? *existing : store.create(package_id, package_id);
            store.write(record);
        });
        pending.append({sheet_row, package_id, !existing, unlisted});
    } catch (const RowError& failure) {
        for (const CellNote& cell : failure.cells)
            summary.problems.append(note(cell.first, cell.second));
    } catch (const DatabaseError& failure) {
        const QString error = QString::fromUtf8(failure.what());
        errors.append(error);
        summary.problems.append(
            note(QString(), QStringLiteral("not written to the database: %1").arg(error)));
    } catch (const std::exception& failure) {
        summary.problems.append(
            note(QString(), QStringLiteral("not written: %1").arg(QString::fromUtf8(failure.what()))));
    }
}

void ImportExcel::commit_rows() {
    const QVector<WrittenRow> rows = pending;
    pending.clear();
    batch_clock.restart();
    try {
        store.commit_batch();
    } catch (const DatabaseError& failure) {
        const QString error = QString::fromUtf8(failure.what());
        QStringList package_ids;
        for (const WrittenRow& row : rows) {
            package_ids.append(row.package_id);
            summary.problems.append({row.row, row.package_id, QString(),
                                     QStringLiteral("not written to the database: %1").arg(error)});
        }
        errors.append(QStringLiteral("The records %1 could not be written: %2")
                          .arg(package_ids.join(QStringLiteral(", ")), error));
        return;
    }
    for (const WrittenRow& row : rows) {
        ++(row.created ? summary.created : summary.updated);
        for (const CellNote& cell : row.unlisted)
            summary.warnings.append({row.row, row.package_id, cell.first, cell.second});
    }
}

bool ImportExcel::write_duplicate(const QString& package_id) {
    if (duplicates.isNull()) {
        MessageSpec spec;
        spec.parent = this;
        spec.icon = QMessageBox::Critical;
        spec.title = QStringLiteral("Record Already Exists");
        spec.text =
            QStringLiteral("\"%1\" already exists. You can re-import or skip this record. You can also "
                           "update all or skip all future duplicate records.")
                .arg(package_id);
        for (const char* text : {"Update", "Skip", "Update All", "Skip All"})
            spec.custom_buttons.append({QString::fromLatin1(text), QMessageBox::ActionRole});
        switch (dialogs::ask(spec)) {
        case 0:
            return true;
        case 2:
            duplicates = QStringLiteral("update");
            return true;
        case 3:
            duplicates = QStringLiteral("skip");
            return false;
        default: // "Skip"; a box closed some other way writes nothing either
            return false;
        }
    }
    return duplicates == QLatin1String("update");
}

PackageRecord ImportExcel::row_record(const Row& row, const QString& cruise_id, const QVariant& segment,
                                      const QString& package_id, QVector<CellNote>& unlisted) {
    // Every cell that cannot be written is named before the row is given up.
    QVector<CellNote> faults;
    PackageRecord record;
    record.cruise_id = cruise_id;
    record.segment_id = segment;
    record.package_id = package_id;
    record.master_release_date = today();
    record.destination_path = stored_text(destination_path->text());

    record.cruise_title = sanitized(row, QStringLiteral("Cruise Title"), faults);
    record.purpose_text = sanitized(row, QStringLiteral("Cruise Purpose"), faults);
    record.abstract_text = record.purpose_text;
    record.departure_time = date_of(row, QStringLiteral("Start Date"), faults);
    record.arrival_time = date_of(row, QStringLiteral("End Date"), faults);
    if (!faults.isEmpty())
        throw RowError(faults);

    // Names the lists do not offer are stored as typed (the form shows them marked) and noted.
    const std::tuple<const char*, const char*, const char*, QVariant PackageRecord::*> place_columns[] = {
        {"Ship Name", "SHIPS", "ship list", &PackageRecord::ship},
        {"Departure Port", "PORTS", "port list", &PackageRecord::departure_port},
        {"Arrival Port", "PORTS", "port list", &PackageRecord::arrival_port},
        {"IHO Sea Area", "SEAS", "sea area list", &PackageRecord::sea_area}};
    for (const auto& [header, list, list_name, member] : place_columns) {
        const QString column = QString::fromLatin1(header);
        record.*member = text_or_null(row, column);
        if (!(record.*member).isNull())
            note_unlisted(unlisted, column, {(record.*member).toString()}, QLatin1String(list),
                          QLatin1String(list_name));
    }
    record.ship_uuid = uuid_or_empty(source_curs, QStringLiteral("SHIPS"), record.ship.toString());

    const QString author = metadata_author->currentText();
    record.metadata_author = author;
    record.meta_author_uuid = uuid_or_empty(local_curs, QStringLiteral("PEOPLE"), author);

    const std::tuple<const char*, const char*, const char*, QVariant PackageRecord::*> contact_columns[] = {
        {"Funding Organization", "ORGANIZATIONS", "organization list", &PackageRecord::funders},
        {"Sponsor Organization", "ORGANIZATIONS", "organization list", &PackageRecord::sponsors},
        {"Chief Scientist", "PEOPLE", "people list", &PackageRecord::scientists}};
    for (const auto& [header, table, list_name, member] : contact_columns) {
        const QString column = QString::fromLatin1(header);
        const CellValue& cell = cell_of(row, column);
        record.*member = cell.is_empty()
                             ? QVariant()
                             : QVariant(parse_contacts(cell.to_text(), QString::fromLatin1(table)));
        note_unlisted(unlisted, column, names_of(cell), QLatin1String(table), QLatin1String(list_name));
    }

    const ordered_json datasets = process_datasets(row);
    if (!datasets.empty())
        record.datasets = QVariant(dump_json_text(datasets));
    for (const auto& column : instrument_columns)
        note_unlisted(unlisted, column.first, names_of(cell_of(row, column.first)), column.second,
                      QStringLiteral("list of %1 instruments").arg(column.second));

    QStringList projects;
    for (const QString& piece :
         cell_of(row, QStringLiteral("Project Name")).to_text().split(QLatin1Char(';')))
        if (!piece.isEmpty())
            projects.append(stored_text(piece.trimmed()));
    if (!projects.isEmpty()) {
        ordered_json list = ordered_json::array();
        for (const QString& name : qAsConst(projects))
            list.push_back(to_std(name));
        record.projects = QVariant(dump_json_text(list));
        // New project names join the local list inside the row's transaction.
        for (const QString& name : qAsConst(projects))
            remember_name(local_curs, QStringLiteral("PROJECTS"), name, true);
    }
    return record;
}

void ImportExcel::note_unlisted(QVector<CellNote>& unlisted, const QString& column, const QStringList& names,
                                const QString& list_key, const QString& list_name) const {
    const auto list = offered.constFind(list_key);
    if (list == offered.cend())
        return;
    for (const QString& name : names)
        if (!name.isEmpty() && !list->contains(name))
            unlisted.append({column, QStringLiteral("\"%1\" is not in the %2").arg(name, list_name)});
}

ordered_json ImportExcel::process_datasets(const Row& row) const {
    ordered_json datasets = ordered_json::array();
    for (const auto& column : instrument_columns) {
        const CellValue& cell = cell_of(row, column.first);
        if (cell.is_empty())
            continue;
        for (const ordered_json& record : process_instruments(cell.to_text(), column.second))
            datasets.push_back(record);
    }
    return datasets;
}

ordered_json ImportExcel::process_instruments(const QString& cell, const QString& data_type) const {
    ordered_json records = ordered_json::array();
    const bool sonar = data_type == QLatin1String("Water Column Sonar");
    for (const QString& piece : cell.split(QLatin1Char(';'))) {
        const QString instrument = piece.trimmed();
        ordered_json record = ordered_json::object();
        record["type"] = to_std(data_type);
        record["instrument"] = to_std(instrument);
        record["additional_data"] = ordered_json::array();
        record["data_comment"] = "";
        record["data_path"] = "";
        record["release_date"] = to_std(today());
        record["status"] = "Raw";
        record["uuid"] =
            json_text_or_null(uuid_or_empty(source_curs, QStringLiteral("INSTRUMENTS"), instrument));
        if (sonar) {
            record["cal_file_path"] = "";
            record["cal_report_path"] = "";
            record["calibration_date"] = "";
            record["calibration_state"] = "Unknown";
        }
        records.push_back(std::move(record));
    }
    return records;
}

QString ImportExcel::parse_contacts(const QString& cell, const QString& table) const {
    ordered_json contacts = ordered_json::array();
    for (const QString& piece : cell.split(QLatin1Char(';'))) {
        const QString name = piece.trimmed();
        ordered_json entry = ordered_json::object();
        entry["name"] = to_std(name);
        entry["uuid"] = json_text_or_null(uuid_or_empty(local_curs, table, name));
        contacts.push_back(std::move(entry));
    }
    return dump_json_text(contacts);
}
