#include "orvelle/import_excel.h"

#include "components/reference_data.h"
#include "components/sheet_table.h"
#include "components/tools.h"
#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/path_chooser.h"
#include "gui/placeholders.h"
#include "gui/validators.h"
#include "orvelle/packaging.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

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

// A row that cannot be written as it stands: a column missing from the header row, a date column without a
// date.
class RowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString today() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Never a null text, so that an empty value is stored as an empty text rather than as null.
QString stored_text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

const CellValue& cell_of(const ImportExcel::Row& row, const QString& header, const QString& package_id) {
    const auto found = row.find(header);
    if (found == row.end())
        throw RowError(
            QStringLiteral("Package \"%1\": the column \"%2\" is missing from the header row (row 2)")
                .arg(package_id, header)
                .toStdString());
    return found.value();
}

// A text column's value as it is stored: null for an empty cell, otherwise its plain text.
QVariant text_or_null(const ImportExcel::Row& row, const QString& header, const QString& package_id) {
    const CellValue& cell = cell_of(row, header, package_id);
    return cell.is_empty() ? QVariant() : QVariant(cell.to_text());
}

QString date_of(const ImportExcel::Row& row, const QString& header, const QString& package_id) {
    const CellValue& cell = cell_of(row, header, package_id);
    if (cell.type == CellValue::DateTime)
        return cell.date_time.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString problem = cell.is_empty()
                                ? QStringLiteral("is empty")
                                : QStringLiteral("holds \"%1\" instead of a date").arg(cell.to_text());
    throw RowError(
        QStringLiteral("Package \"%1\": the \"%2\" cell %3").arg(package_id, header, problem).toStdString());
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
    template_button = new QPushButton(QStringLiteral("Download Template"), central);
    intro->addWidget(template_button);
    layout->addLayout(intro);

    layout->addWidget(labelled_row(central, QStringLiteral("Path to Excel Spreadsheet"), &sheet_path,
                                   &sheet_button, QStringLiteral("Select Excel File")));
    layout->addWidget(
        labelled_row(central, QStringLiteral("Destination (package directory will be created automatically)"),
                     &destination_path, &destination_button, QStringLiteral("Select Directory")));

    metadata_author = new MyComboBox(central);
    metadata_author->addItem(placeholder::metadata_author);
    layout->addWidget(metadata_author);

    import_button = new QPushButton(QStringLiteral("Import Records"), central);
    layout->addWidget(import_button);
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
    header_columns.clear();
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
        header_columns = table.columns;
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
    QVector<QPair<int, QString>> columns;
    for (int column = 0; column < headers.size(); ++column)
        if (!headers[column].is_empty())
            columns.append({column, headers[column].to_text()});
    // Without these two columns no row can be named: the workbook is refused as a whole.
    QStringList missing;
    for (const QString& header : {cruise_header, leg_header}) {
        if (std::none_of(columns.cbegin(), columns.cend(),
                         [&header](const QPair<int, QString>& column) { return column.second == header; }))
            missing.append(QStringLiteral("\"%1\"").arg(header));
    }
    if (!missing.isEmpty()) {
        dialogs::critical(
            this, QStringLiteral("Missing Column Headers"),
            QStringLiteral("The header row (row 2) of %1 lacks the column %2. Nothing was imported. "
                           "Use the column headers of the template and try again.")
                .arg(filename, missing.join(QStringLiteral(" and "))));
        cp->update_status(
            QStringLiteral("The Excel file lacks required column headers. Nothing was imported."));
        return;
    }

    // Each row is a change of its own (a failing row is rolled back whole), committed in batches: before a
    // question, every quarter second and at the end. The status line counts the rows, and the window is
    // repainted between rows (the import button waits until the import has ended).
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
        // A formula whose result the workbook does not store has no value the row could be written with.
        bool unknown = false;
        for (const auto& column : columns) {
            if (column.first >= cells.size() || cells[column.first].type != CellValue::NoResult)
                continue;
            unknown = true;
            errors.append(
                QStringLiteral("Row %1, column %2 (\"%3\"): the cell holds a formula whose result is "
                               "not stored in the workbook. Open the workbook in a spreadsheet "
                               "program, save it there and import it again.")
                    .arg(data_rows.value(index))
                    .arg(column_name(header_columns.value(column.first)), column.second));
        }
        if (!unknown)
            process_row(row);
    }
    commit_rows();
    import_button->setEnabled(true);
    cp->update_status(QStringLiteral("Import of %1 finished").arg(filename));
    cp->update_ui();
    if (!errors.isEmpty()) {
        report_errors();
        return;
    }
    duplicates = QString();
    const int reply = dialogs::information(
        this, QStringLiteral("Metadata Imported"),
        QStringLiteral("Metadata imported from %1 Do you want to exit import tool?").arg(filename),
        QMessageBox::No | QMessageBox::Yes, QMessageBox::Yes);
    if (reply == QMessageBox::Yes)
        close();
}

void ImportExcel::report_errors() {
    const bool locked = std::any_of(errors.cbegin(), errors.cend(), [](const QString& error) {
        return error.contains(QLatin1String("locked"));
    });
    const QString text =
        locked ? QStringLiteral("cruiseData.sqlite file is locked, Check if another application is using the "
                                "file.\n\nSorry but if you are trying to run multiple Orvelle instances, "
                                "Windows only allows you to run one at a time.")
               : QStringLiteral("The errors \"[%1]\" occurred while importing records. Some records might be "
                                "missing or incomplete.")
                     .arg(errors.join(QStringLiteral(", ")));
    dialogs::critical(this, QStringLiteral("Error While Writing to Database"), text);
    cp->update_status(
        QStringLiteral("Error importing records. Please check your spreadsheet and try again."));
}

void ImportExcel::process_row(const Row& row) {
    // Numbers and dates in the two naming columns count with their plain text form ("2", not "2.0").
    QString cruise_id = stored_text(row.value(cruise_header).to_text().trimmed());
    QString package_id = cruise_id;
    QVariant segment;
    const CellValue leg = row.value(leg_header);
    if (!leg.is_empty()) {
        const QString segment_text = stored_text(leg.to_text().trimmed());
        segment = segment_text;
        if (segment_text == QLatin1String("Transit"))
            cruise_id += QLatin1Char('T');
        else
            package_id = cruise_id + QLatin1Char('_') + segment_text;
    }
    // The package ID names the package directory that a run creates in the destination: a row whose package
    // ID cannot be such a name is reported and creates no record.
    const QStringList faults = package_id_faults(package_id);
    if (!faults.isEmpty()) {
        errors.append(package_id_message(package_id, faults));
        return;
    }
    // The placeholder record holds the values of a blank form: a row must never write over it.
    if (package_id == placeholder::record) {
        errors.append(QStringLiteral("Package \"%1\": the name is reserved for the blank form and cannot be "
                                     "imported")
                          .arg(package_id));
        return;
    }
    try {
        // The question about a duplicate is asked before the row's transaction begins, so that no lock is
        // held while it waits for the user.
        const std::optional<QVariant> existing = store.id_of(package_id);
        if (existing && duplicates.isNull())
            commit_rows();
        if (existing && !write_duplicate(package_id))
            return;
        // The row is written whole or not at all: a failure rolls back its record, its new record and its
        // project names, and the row is reported.
        if (!store.in_batch()) {
            store.begin_batch();
            batch_clock.restart();
        }
        store.change([&] {
            PackageRecord record = row_record(row, cruise_id, segment, package_id);
            record.id = existing ? *existing : store.create(package_id, package_id);
            store.write(record);
        });
        batch_rows.append(package_id);
    } catch (const std::exception& failure) {
        errors.append(QString::fromUtf8(failure.what()));
    }
}

void ImportExcel::commit_rows() {
    const QStringList rows = batch_rows;
    batch_rows.clear();
    batch_clock.restart();
    try {
        store.commit_batch();
    } catch (const DatabaseError& failure) {
        errors.append(QStringLiteral("The records %1 could not be written: %2")
                          .arg(rows.join(QStringLiteral(", ")), QString::fromUtf8(failure.what())));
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
                                      const QString& package_id) {
    PackageRecord record;
    record.cruise_id = cruise_id;
    record.segment_id = segment;
    record.package_id = package_id;
    record.master_release_date = today();
    record.destination_path = stored_text(destination_path->text());

    record.cruise_title = sanitize(cell_of(row, QStringLiteral("Cruise Title"), package_id).to_text());
    record.purpose_text = sanitize(cell_of(row, QStringLiteral("Cruise Purpose"), package_id).to_text());
    record.abstract_text = record.purpose_text;

    record.ship = text_or_null(row, QStringLiteral("Ship Name"), package_id);
    record.ship_uuid = uuid_or_empty(source_curs, QStringLiteral("SHIPS"), record.ship.toString());
    record.departure_port = text_or_null(row, QStringLiteral("Departure Port"), package_id);
    record.departure_time = date_of(row, QStringLiteral("Start Date"), package_id);
    record.arrival_port = text_or_null(row, QStringLiteral("Arrival Port"), package_id);
    record.arrival_time = date_of(row, QStringLiteral("End Date"), package_id);
    record.sea_area = text_or_null(row, QStringLiteral("IHO Sea Area"), package_id);

    const QString author = metadata_author->currentText();
    record.metadata_author = author;
    record.meta_author_uuid = uuid_or_empty(local_curs, QStringLiteral("PEOPLE"), author);

    const std::tuple<const char*, const char*, QVariant PackageRecord::*> contact_columns[] = {
        {"Funding Organization", "ORGANIZATIONS", &PackageRecord::funders},
        {"Sponsor Organization", "ORGANIZATIONS", &PackageRecord::sponsors},
        {"Chief Scientist", "PEOPLE", &PackageRecord::scientists}};
    for (const auto& [header, table, member] : contact_columns) {
        const CellValue& cell = cell_of(row, QString::fromLatin1(header), package_id);
        record.*member = cell.is_empty()
                             ? QVariant()
                             : QVariant(parse_contacts(cell.to_text(), QString::fromLatin1(table)));
    }

    const ordered_json datasets = process_datasets(row, package_id);
    if (!datasets.empty())
        record.datasets = QVariant(dump_json_text(datasets));

    QStringList projects;
    for (const QString& piece :
         cell_of(row, QStringLiteral("Project Name"), package_id).to_text().split(QLatin1Char(';')))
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

ordered_json ImportExcel::process_datasets(const Row& row, const QString& package_id) const {
    ordered_json datasets = ordered_json::array();
    for (const auto& column : instrument_columns) {
        const CellValue& cell = cell_of(row, column.first, package_id);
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
