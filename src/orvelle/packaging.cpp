#include "orvelle/packaging.h"

#include "bagger/bagit.h"
#include "bagger/exceptions.h"
#include "components/package_log.h"
#include "components/packer.h"
#include "components/packing_plan.h"
#include "components/tools.h"
#include "gui/base_data_widget.h"
#include "gui/dataset_widget_factory.h"
#include "gui/details_table.h"
#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/path_chooser.h"
#include "gui/people_org_widget.h"
#include "gui/placeholders.h"
#include "gui/project_widget.h"
#include "gui/validators.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

constexpr int startup_failure = 667;

Packaging::ExitHandler& exit_handler() {
    static Packaging::ExitHandler handler;
    return handler;
}

const char* const connect_failure_text =
    "The Packager can not connect to one or more of its back-end database files. Most likely the packager "
    "executable has been moved from the packager directory. Check that the packager is in the proper "
    "location "
    "and that the  Sqlite files are in the database directory.";

QString unreadable_text(const QString& file, const QString& error) {
    return QStringLiteral(
               "The Packager can not read its back-end database file %1. The file exists but could not "
               "be read because of the error \"%2\". Check that the file is a valid Orvelle database "
               "and that you are allowed to read it.")
        .arg(file, error);
}

} // namespace

Packaging::Packaging(QWidget* parent) : QMainWindow(parent) {
    if (!open_databases()) {
        startup_status_ = startup_failure;
        return;
    }
    try {
        setupUi(this);
    } catch (const DatabaseError& error) {
        // Building the omics tab reads the reference vocabulary.
        close_databases();
        dialogs::critical(
            this, QStringLiteral("Cannot Read SQLite File"),
            unreadable_text(QStringLiteral("sourceData.sqlite"), QString::fromUtf8(error.what())));
        startup_status_ = startup_failure;
        return;
    }
    version = QString::fromLatin1(orvelle_version);
    setWindowTitle(QStringLiteral("Orvelle v.") + version);
    components = {{QStringLiteral("Gravity"), QStringLiteral("GRAVWidget")},
                  {QStringLiteral("Magnetics"), QStringLiteral("MAGWidget")},
                  {QStringLiteral("Navigation"), QStringLiteral("NAVWidget")},
                  {QStringLiteral("Singlebeam Bathymetry"), QStringLiteral("BATHWidget")},
                  {QStringLiteral("Water Column Sonar"), QStringLiteral("WCSDWidget")},
                  {QStringLiteral("Ancillary Data"), QStringLiteral("AncillaryWidget")}};

    db_update();
    if (startup_status_ != 0)
        return;

    master_release_date->setDate(QDate::currentDate());
    // One moment for both editors: their hidden times must agree, or equal dates would not compare equal
    // when the clock passes a second between the two calls.
    const QDateTime now = QDateTime::currentDateTime();
    departure_date_time->setDateTime(now);
    arrival_date_time->setDateTime(now);

    if (!fill_lists()) {
        startup_status_ = startup_failure;
        return;
    }
    scientists->initialize_list(local_curs, QStringLiteral("PEOPLE"));
    sponsors->initialize_list(local_curs, QStringLiteral("ORGANIZATIONS"));
    funders->initialize_list(local_curs, QStringLiteral("ORGANIZATIONS"));
    projects->initialize_list(local_curs, QStringLiteral("PROJECTS"));
    connect_signals();
    stop->setEnabled(false);
    add_dataset();
    center_on_screen();
}

Packaging::~Packaging() {
    close_databases();
}

void Packaging::set_exit_handler(ExitHandler handler) {
    exit_handler() = std::move(handler);
}

bool Packaging::open_databases() {
    struct Target {
        const char* file;
        QSqlDatabase* connection;
    };
    const Target targets[] = {{"cruiseData.sqlite", &cruise_curs},
                              {"sourceData.sqlite", &source_curs},
                              {"localData.sqlite", &local_curs}};
    for (const Target& target : targets) {
        try {
            *target.connection = database_connect(QString::fromLatin1(target.file));
        } catch (const std::exception& error) {
            std::cerr << error.what() << std::endl;
            close_databases();
            dialogs::critical(this, QStringLiteral("Cannot Connect to SQLite File"),
                              QString::fromLatin1(connect_failure_text));
            return false;
        }
    }
    // The reference and local lists must be readable; the package records are checked by the upgrade.
    for (const Target& target : {targets[1], targets[2]}) {
        try {
            QSqlQuery probe =
                run_query(*target.connection, QStringLiteral("SELECT count(*) FROM sqlite_master"));
            probe.next();
        } catch (const DatabaseError& error) {
            close_databases();
            dialogs::critical(
                this, QStringLiteral("Cannot Read SQLite File"),
                unreadable_text(QString::fromLatin1(target.file), QString::fromUtf8(error.what())));
            return false;
        }
    }
    return true;
}

void Packaging::close_databases() {
    database_close(cruise_curs);
    database_close(source_curs);
    database_close(local_curs);
}

void Packaging::db_update() {
    QStringList errors;
    bool has_omics = false;
    bool listed = false;
    try {
        QSqlQuery columns = run_query(cruise_curs, QStringLiteral("PRAGMA table_info(CRUISE_DATA)"));
        while (columns.next())
            has_omics = has_omics || columns.value(1).toString() == QLatin1String("OMICS");
        listed = true;
    } catch (const DatabaseError& error) {
        std::cout << error.what() << std::endl;
        errors.append(QString::fromUtf8(error.what()));
    }
    if (listed && !has_omics) {
        try {
            // The connection runs in autocommit mode, so the new column is permanent once the statement ran.
            run_query(cruise_curs, QStringLiteral("ALTER TABLE CRUISE_DATA ADD COLUMN OMICS TEXT"));
        } catch (const DatabaseError& error) {
            std::cout << error.what() << std::endl;
            errors.append(QString::fromUtf8(error.what()));
        }
    }
    if (errors.isEmpty())
        return;
    QString text = QStringLiteral("The Packager could not update the backend SQLite files due to errors:");
    for (const QString& error_text : errors)
        text += QStringLiteral("\n\n• ") + error_text;
    text += QStringLiteral("\n\nPlease contact Velmar for assistance.");
    dialogs::critical(this, QStringLiteral("Cannot Update SQLite File"), text);
    startup_status_ = startup_failure;
}

bool Packaging::fill_lists() {
    struct Fill {
        const QSqlDatabase& connection;
        const char* table;
        const char* column;
        QComboBox* widget;
        const char* order;
    };
    const Fill fills[] = {
        {cruise_curs, "CRUISE_DATA", "PACKAGE_ID", package_id, "ID DESC"},
        {source_curs, "SHIPS", "NAME", ship, "NAME"},
        {source_curs, "PORTS", "NAME", departure_port, "NAME"},
        {source_curs, "PORTS", "NAME", arrival_port, "NAME"},
        {source_curs, "SEAS", "NAME", sea_area, "NAME"},
        {local_curs, "PEOPLE", "NAME", metadata_author, "NAME COLLATE NOCASE ASC"},
        {local_curs, "PEOPLE", "NAME", omics->omics_poc, "NAME COLLATE NOCASE ASC"},
    };
    for (const Fill& fill : fills) {
        try {
            add_items(fill.connection, QString::fromLatin1(fill.table), QString::fromLatin1(fill.column),
                      fill.widget, false, QString::fromLatin1(fill.order));
        } catch (const DatabaseError& error) {
            const QString file = QFileInfo(fill.connection.databaseName()).fileName();
            dialogs::critical(this, QStringLiteral("Cannot Read SQLite File"),
                              unreadable_text(file, QString::fromUtf8(error.what())));
            return false;
        }
    }
    return true;
}

void Packaging::connect_signals() {
    connect(add_dataset_button, &QPushButton::clicked, this, &Packaging::add_dataset);
    connect(cruise_id, &QLineEdit::textEdited, this, &Packaging::package_id_populate);
    connect(segment_id, &QLineEdit::textEdited, this, &Packaging::package_id_populate);
    connect(package_id, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Packaging::populate_widgets);
    connect(clear_button, &QPushButton::clicked, this, &Packaging::clear_form);
    connect(finish_later, &QPushButton::clicked, this, [this] { save_data(QStringLiteral("saving")); });
    connect(destination_select, &QPushButton::clicked, this,
            [this] { select_source(destination_path, QStringLiteral("Package Destination")); });
    connect(docs_select, &QPushButton::clicked, this,
            [this] { select_source(docs_path, QStringLiteral("Cruise Documentation")); });
    connect(create_package, &QPushButton::clicked, this, &Packaging::pack_data);
    connect(stop, &QPushButton::clicked, this, &Packaging::stop_packing);
    connect(help_button, &QToolButton::clicked, this, &Packaging::open_help);
    connect(departure_date_time, &QDateEdit::dateChanged, this, &Packaging::update_arrival);
    connect(create_new_person, &QPushButton::clicked, this, [this] { edit_pers_org(true); });
    connect(omics->create_new_person, &QPushButton::clicked, this, [this] { edit_pers_org(true); });
    connect(create_new_organization, &QPushButton::clicked, this, [this] { edit_pers_org(false); });
    connect(hide_button, &QPushButton::clicked, this, &Packaging::hide_record);
    connect(io_button, &QPushButton::clicked, this, &Packaging::import_export);
}

void Packaging::center_on_screen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    move(screen->availableGeometry().center() - frameGeometry().center());
}

void Packaging::update_status(const QString& message) {
    status_line->setText(message);
    status_line->repaint();
    if (message.contains(QLatin1String("COPYING:")) || message.contains(QLatin1String("SKIPPING:"))) {
        ++copied_files;
        bar_status->setText(QStringLiteral("%1 of %2").arg(copied_files).arg(total_files));
        bar_status->repaint();
        pbar->setValue(copied_files);
    }
}

void Packaging::open_help() {
    const QString manual = relative_path(QStringLiteral("help"), QStringLiteral("Orvelle_manual.pdf"));
    if (QFileInfo(manual).isFile() &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(manual).absoluteFilePath())))
        return;
    update_status(
        QStringLiteral("Error while opening manual. The manual .pdf file is in the help directory in the "
                       "packager's main directory."));
}

void Packaging::update_arrival() {
    arrival_date_time->setDate(departure_date_time->date());
}

void Packaging::end_process(int status) {
    for (const std::string& name : {product_logger_name, packing_logger_name, packer_logger_name})
        get_logger(name)->flush();
    if (exit_handler()) {
        exit_handler()(status);
        return;
    }
    std::fflush(nullptr);
    // A running worker is not waited for: a file it was writing is copied again by the next run.
    std::_Exit(status);
}

void Packaging::closeEvent(QCloseEvent* event) {
    if (closing) {
        event->accept();
        return;
    }
    const bool running = packing.load();
    const int reply = dialogs::information(
        this, running ? QStringLiteral("Still Packing Data") : QStringLiteral("Possible Information Loss"),
        running
            ? QStringLiteral(
                  "Packaging is still in progress. You can stop now and relaunch Orvelle later and "
                  "pick up packing where you left off without data loss. Do you want to save current "
                  "user entered information before exiting Orvelle?")
            : QStringLiteral("The current information might not be saved. Do you want to save before exiting "
                             "Orvelle?"),
        QMessageBox::No | QMessageBox::Yes | QMessageBox::Cancel);
    if (reply == QMessageBox::Yes) {
        if (packer)
            packer->requestInterruption();
        save_data(QStringLiteral("closing"));
        close_databases();
        event->accept();
        end_process(0);
    } else if (reply == QMessageBox::No) {
        close_databases();
        event->accept();
        end_process(0);
    } else {
        event->ignore();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Dataset rows

void Packaging::connect_replace(BaseDataWidget* widget) {
    connect(widget->data_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, widget] { replace_dataset(widget); });
}

void Packaging::add_dataset() {
    BaseDataWidget* widget = create_dataset();
    connect_replace(widget);
    datasets_table->add_last(widget);
}

BaseDataWidget* Packaging::create_dataset(const QString& class_name) {
    BaseDataWidget* widget =
        create_dataset_widget(class_name, master_release_date->dateTime(), remove_icon, this, nullptr);
    add_items(source_curs, QStringLiteral("INSTRUMENTS"), QStringLiteral("DATA_TYPE"), widget->data_type,
              true, QStringLiteral("DATA_TYPE"));
    connect(widget->remove_button, &QToolButton::clicked, datasets_table, &DetailsTable::remove_row);
    return widget;
}

void Packaging::populate_instruments(BaseDataWidget* widget, const QString& data_type) {
    const QString type = data_type.isNull() ? widget->data_type->currentText() : data_type;
    while (widget->instrument->count() > 1)
        widget->instrument->removeItem(1);
    QSqlQuery query = run_query(
        source_curs,
        QStringLiteral("SELECT NAME FROM INSTRUMENTS WHERE USE = 'Y' AND DATA_TYPE = ? ORDER BY NAME"),
        {type});
    QStringList names;
    while (query.next())
        names.append(query.value(0).toString());
    widget->instrument->addItems(names);
}

void Packaging::replace_dataset(BaseDataWidget* widget) {
    int row = -1;
    for (int r = 0; r < datasets_table->rowCount() && row < 0; ++r)
        if (datasets_table->cellWidget(r, 0) == widget)
            row = r;
    const QString type = widget->data_type->currentText();
    if (row < 0 || type == placeholder::data_type)
        return;
    BaseDataWidget* replacement = create_dataset(components.value(type, QStringLiteral("BaseDataWidget")));
    replacement->data_type->setCurrentIndex(replacement->data_type->findText(type));
    connect_replace(replacement);
    populate_instruments(replacement, type);
    // The old widget is deleted by the table once its signal has returned.
    datasets_table->setCellWidget(row, 0, replacement);
    datasets_table->resize_contents();
}

ordered_json Packaging::get_instruments(bool return_uuid) const {
    ordered_json records = ordered_json::array();
    for (int row = 0; row < datasets_table->rowCount(); ++row) {
        auto* widget = qobject_cast<BaseDataWidget*>(datasets_table->cellWidget(row, 0));
        if (!widget)
            continue;
        ordered_json record = widget->get_data();
        if (record.is_null())
            continue;
        if (return_uuid) {
            QSqlQuery query =
                run_query(source_curs, QStringLiteral("SELECT UUID FROM INSTRUMENTS WHERE NAME = ?"),
                          {json_string(record, "instrument")});
            if (query.next()) {
                const QVariant uuid = query.value(0);
                if (uuid.toString() != QLatin1String("None"))
                    record["uuid"] =
                        uuid.isNull() ? ordered_json(nullptr) : ordered_json(to_std(uuid.toString()));
            }
        }
        records.push_back(std::move(record));
    }
    return records.empty() ? ordered_json(nullptr) : records;
}

void Packaging::validate_instruments(QStringList& critical_errors, QStringList& warnings) {
    for (int row = 0; row < datasets_table->rowCount(); ++row) {
        auto* widget = qobject_cast<BaseDataWidget*>(datasets_table->cellWidget(row, 0));
        if (widget && !widget->get_data().is_null())
            widget->validate(critical_errors, warnings);
    }
}

int Packaging::file_count() const {
    QStringList paths;
    if (!docs_path->text().isEmpty())
        paths.append(docs_path->text());
    const ordered_json records = get_instruments();
    if (records.is_null())
        return 0;
    int additional = 0;
    for (const ordered_json& record : records) {
        paths.append(json_string(record, "data_path"));
        const auto it = record.find("additional_data");
        if (it != record.end() && it->is_array())
            additional += static_cast<int>(it->size());
    }
    return ::file_count(paths) + additional;
}

// ---------------------------------------------------------------------------------------------------------------
// Package records

namespace {

QString name_conflict_text(const QString& package) {
    return QStringLiteral(
               "The package name \"%1\" already exists in the cruiseData SQLite file. Please modify the "
               "Cruise ID or Segment or Leg value to create a unique package ID.")
        .arg(package);
}

QVariant json_column(const ordered_json& value) {
    if (value.is_null() || (value.is_array() && value.empty()))
        return QVariant();
    return dump_json_text(value);
}

void select_text(QComboBox* box, const QString& text) {
    box->setCurrentIndex(box->findText(text));
}

// A record is saved under a package ID only when that ID can be the name of the package directory: the run
// joins it onto the destination path. Shows why when it cannot; true when refused.
bool package_id_refused(QWidget* parent, QLineEdit* cruise, QLineEdit* segment, const QString& package) {
    const std::optional<QString> message = validate_package_id(cruise, segment, package);
    if (!message)
        return false;
    dialogs::critical(parent, QStringLiteral("Invalid Package ID"), *message);
    return true;
}

} // namespace

void Packaging::package_id_populate() {
    const QString segment = segment_id->text();
    package_id->setItemText(0, segment.isEmpty() ? cruise_id->text()
                                                 : cruise_id->text() + QLatin1Char('_') + segment);
}

QString Packaging::new_package() {
    const QString cruise = cruise_id->text();
    const QString segment = segment_id->text();
    QString new_id;
    if (!segment.isEmpty())
        new_id = cruise + QLatin1Char('_') + segment;
    else if (!cruise.isEmpty())
        new_id = cruise;
    if (new_id.isEmpty()) {
        dialogs::critical(
            this, QStringLiteral("Cruise ID Required"),
            QStringLiteral("The cruise ID field is empty. Please enter a cruise ID and other details "
                           "before packaging."));
        return QStringLiteral("empty id");
    }
    packageID = new_id;
    const std::optional<QString> message = validate_cruise_id(cruise_id);
    if (message) {
        dialogs::critical(this, QStringLiteral("Underscores in Cruise ID"), *message);
        return QStringLiteral("underscores");
    }
    if (package_id_refused(this, cruise_id, segment_id, new_id))
        return QStringLiteral("invalid id");
    if (name_conflict_check(new_id) != QLatin1String("valid"))
        return QStringLiteral("name conflict");
    try {
        run_query(cruise_curs,
                  QStringLiteral("INSERT INTO CRUISE_DATA (CRUISE_ID, SEGMENT_ID, PACKAGE_ID, CREATION_TIME) "
                                 "VALUES (?, ?, ?, ?)"),
                  {cruise, segment, new_id, now_stamp()});
        QSqlQuery query = run_query(
            cruise_curs, QStringLiteral("SELECT ID FROM CRUISE_DATA WHERE PACKAGE_ID = ?"), {new_id});
        if (query.next())
            id = query.value(0);
        add_items(cruise_curs, QStringLiteral("CRUISE_DATA"), QStringLiteral("PACKAGE_ID"), package_id);
    } catch (const DatabaseError& error) {
        report_save_error(QString::fromUtf8(error.what()));
        return QStringLiteral("save error");
    }
    return QStringLiteral("valid");
}

QString Packaging::name_conflict_check(const QString& package_id_text) {
    QSqlQuery query =
        run_query(cruise_curs, QStringLiteral("SELECT PACKAGE_ID FROM CRUISE_DATA WHERE PACKAGE_ID = ?"),
                  {package_id_text});
    if (query.next()) {
        dialogs::warning(this, QStringLiteral("Name Conflict"), name_conflict_text(package_id_text));
        return QStringLiteral("name conflict");
    }
    return QStringLiteral("valid");
}

QString Packaging::overwrite_check() {
    if (id.isNull())
        return new_package() == QLatin1String("valid") ? QStringLiteral("valid") : QStringLiteral("conflict");
    QSqlQuery query =
        run_query(cruise_curs, QStringLiteral("SELECT PACKAGE_ID FROM CRUISE_DATA WHERE ID = ?"), {id});
    if (query.next() && query.value(0).toString() == package_id->currentText())
        return QStringLiteral("valid");
    MessageSpec spec;
    spec.parent = this;
    spec.icon = QMessageBox::Warning;
    spec.title = QStringLiteral("Overwrite Danger");
    spec.text = QStringLiteral(
        "The current package ID is different than the saved value. Click \"Update\" to update "
        "current record. Click \"Create New\" to create a new record for this new package ID.");
    spec.custom_buttons = {{QStringLiteral("Update"), QMessageBox::YesRole},
                           {QStringLiteral("Create New"), QMessageBox::NoRole}};
    if (dialogs::ask(spec) == 0) {
        // "Update" saves the current record under the package ID shown.
        if (package_id_refused(this, cruise_id, segment_id, package_id->currentText()))
            return QStringLiteral("conflict");
        return name_conflict_check(package_id->currentText()) == QLatin1String("valid")
                   ? QStringLiteral("valid")
                   : QStringLiteral("conflict");
    }
    return new_package() == QLatin1String("valid") ? QStringLiteral("valid") : QStringLiteral("conflict");
}

QVariant Packaging::lookup_uuid(const QSqlDatabase& db, const QString& table, const QString& name) const {
    try {
        QSqlQuery query =
            run_query(db, QStringLiteral("SELECT UUID FROM %1 WHERE NAME = ?").arg(table), {name});
        if (query.next())
            return query.value(0);
    } catch (const DatabaseError&) {
        // A failed lookup gives the empty text and never stops a save.
    }
    return QStringLiteral("");
}

void Packaging::write_record() {
    auto update = [this](const QString& assignments, QVariantList values) {
        values.append(id);
        run_query(cruise_curs, QStringLiteral("UPDATE CRUISE_DATA SET %1 WHERE ID = ?").arg(assignments),
                  values);
    };
    const ordered_json datasets_list = get_instruments();
    ordered_json omics_record = omics->get_data();

    update(
        QStringLiteral(
            "CRUISE_ID = ?, SEGMENT_ID = ?, PACKAGE_ID = ?, MASTER_RELEASE_DATE = ?, DESTINATION_PATH = ?"),
        {cruise_id->text(), segment_id->text(), package_id->currentText(),
         master_release_date->date().toString(QStringLiteral("yyyy-MM-dd")), destination_path->text()});
    update(QStringLiteral("CRUISE_TITLE = ?, PURPOSE_TEXT = ?, ABSTRACT_TEXT = ?, DOCS_PATH = ?"),
           {sanitize(cruise_title->text()), sanitize(purpose->toPlainText()),
            sanitize(cruise_description->toPlainText()), docs_path->text()});
    update(QStringLiteral(
               "DEPARTURE_PORT = ?, DEPARTURE_TIME = ?, ARRIVAL_PORT = ?, ARRIVAL_TIME = ?, SHIP = ?, "
               "SHIP_UUID = ?, SEA_AREA = ?"),
           {departure_port->currentText(), departure_date_time->date().toString(QStringLiteral("yyyy-MM-dd")),
            arrival_port->currentText(), arrival_date_time->date().toString(QStringLiteral("yyyy-MM-dd")),
            ship->currentText(), lookup_uuid(source_curs, QStringLiteral("SHIPS"), ship->currentText()),
            sea_area->currentText()});
    update(QStringLiteral("METADATA_AUTHOR = ?, META_AUTHOR_UUID = ?"),
           {metadata_author->currentText(),
            lookup_uuid(local_curs, QStringLiteral("PEOPLE"), metadata_author->currentText())});
    update(QStringLiteral("FUNDERS = ?, SPONSORS = ?, SCIENTISTS = ?"),
           {json_column(funders->get_data()), json_column(sponsors->get_data()),
            json_column(scientists->get_data())});
    update(QStringLiteral("DATASETS = ?"), {json_column(datasets_list)});
    if (!omics_record.empty()) {
        const QVariant uuid =
            lookup_uuid(local_curs, QStringLiteral("PEOPLE"), json_string(omics_record, "omics_poc"));
        omics_record["omics_poc_uuid"] =
            uuid.isNull() ? ordered_json(nullptr) : ordered_json(to_std(uuid.toString()));
    }
    update(QStringLiteral("OMICS = ?"),
           {dump_json_text(omics_record.is_null() ? ordered_json::object() : omics_record)});
    const ordered_json project_list = projects->get_data();
    if (project_list.is_array() && !project_list.empty())
        update(QStringLiteral("PROJECTS = ?"), {dump_json_text(project_list)});
    update(QStringLiteral("UPDATE_TIME = ?"), {now_stamp()});
}

void Packaging::report_save_error(const QString& error_text) {
    const QString text =
        error_text.contains(QLatin1String("locked"))
            ? QStringLiteral(
                  "cruiseData.sqlite file is locked, Check if another application is using the file.\n\n"
                  "Sorry but if you are trying to run multiple Orvelle instances, Windows only allows you "
                  "to run one at a time.")
            : QStringLiteral(
                  "The error \"%1\" occurred while saving to the database file. This often occurs due to "
                  "issues with hidden characters in text pasted into fields, but can have other causes. "
                  "Contact Velmar is issue persists")
                  .arg(error_text);
    dialogs::critical(this, QStringLiteral("Error While Writing to Database"), text);
    update_status(QStringLiteral("Error saving data. please check you entries and try again."));
}

QString Packaging::save_data(const QString& task) {
    try {
        if (task != QLatin1String("packaging") && overwrite_check() != QLatin1String("valid"))
            return QStringLiteral("conflict");
    } catch (const DatabaseError& error) {
        report_save_error(QString::fromUtf8(error.what()));
        return QStringLiteral("save error");
    }
    // The record is saved under the package ID shown; the placeholder's text never becomes a record's name.
    if (package_id->currentText() == placeholder::record && !packageID.isNull())
        package_id->setItemText(0, packageID.toString());
    // A save writes the whole record or nothing: a failure part-way rolls back what it wrote, so the stored
    // record is the old one and no later commit can make a mixture permanent.
    const bool cruise_tx = cruise_curs.transaction();
    const bool local_tx = local_curs.transaction();
    try {
        write_record();
        if (local_tx && !local_curs.commit())
            throw DatabaseError(local_curs.lastError().databaseText().toStdString());
        if (cruise_tx && !cruise_curs.commit())
            throw DatabaseError(cruise_curs.lastError().databaseText().toStdString());
    } catch (const std::exception& error) {
        if (cruise_tx)
            cruise_curs.rollback();
        if (local_tx)
            local_curs.rollback();
        report_save_error(QString::fromUtf8(error.what()));
        return QStringLiteral("save error");
    }
    entries_unsaved_ = false;
    update_status(QStringLiteral("Metadata saved."));
    update_ui();
    if (task == QLatin1String("saving")) {
        const int reply =
            dialogs::information(this, QStringLiteral("Data Updated"),
                                 QStringLiteral("%1 data has been updated. Do you want to exit editor?")
                                     .arg(package_id->currentText()),
                                 QMessageBox::No | QMessageBox::Yes, QMessageBox::Yes);
        if (reply == QMessageBox::Yes) {
            closing = true;
            close_databases();
            close();
        }
    }
    return QString();
}

void Packaging::populate_widgets() {
    entries_unsaved_ = false;
    try {
        load_record();
    } catch (const DatabaseError& error) {
        dialogs::critical(
            this, QStringLiteral("Error While Reading from Database"),
            QStringLiteral("The error \"%1\" occurred while reading the package record. The form may "
                           "show only part of it; check the database file and load the record again.")
                .arg(QString::fromUtf8(error.what())));
    }
}

void Packaging::load_record() {
    const QString wanted = package_id->currentText();
    QSqlQuery query =
        run_query(cruise_curs, QStringLiteral("SELECT * FROM CRUISE_DATA WHERE PACKAGE_ID = ?"), {wanted});
    if (!query.next()) {
        // A package ID that was typed but never saved names no record: the form keeps its entries, and the
        // next save creates the record.
        id = QVariant();
        packageID = QVariant();
        return;
    }
    auto text = [&query](const char* column) { return query.value(QLatin1String(column)).toString(); };
    auto date = [&query](const char* column) {
        return QDate::fromString(query.value(QLatin1String(column)).toString(), QStringLiteral("yyyy-MM-dd"));
    };
    const QString stored_id = text("PACKAGE_ID");
    const bool blank_form = stored_id == placeholder::record;
    if (blank_form) {
        id = QVariant();
        packageID = QVariant();
    } else {
        id = query.value(QStringLiteral("ID"));
        packageID = stored_id;
    }
    cruise_id->setText(text("CRUISE_ID"));
    cruise_id->setStyleSheet(QString());
    segment_id->setText(text("SEGMENT_ID"));
    package_id->setItemText(0, stored_id);
    {
        const QSignalBlocker blocker(package_id);
        package_id->setCurrentIndex(0);
    }
    if (!text("SHIP").isEmpty())
        select_text(ship, text("SHIP"));
    ship->setStyleSheet(QString());
    if (!text("SEA_AREA").isEmpty())
        select_text(sea_area, text("SEA_AREA"));
    sea_area->setStyleSheet(QString());
    destination_path->setText(text("DESTINATION_PATH"));
    destination_path->setStyleSheet(QString());
    cruise_title->setText(text("CRUISE_TITLE"));
    cruise_title->setStyleSheet(QString());
    purpose->setPlainText(text("PURPOSE_TEXT"));
    cruise_description->setPlainText(text("ABSTRACT_TEXT"));
    docs_path->setText(text("DOCS_PATH"));
    select_text(departure_port, text("DEPARTURE_PORT"));
    departure_date_time->setDate(date("DEPARTURE_TIME"));
    departure_port->setStyleSheet(QString());
    departure_date_time->setStyleSheet(QString());
    select_text(arrival_port, text("ARRIVAL_PORT"));
    arrival_date_time->setDate(date("ARRIVAL_TIME"));
    arrival_port->setStyleSheet(QString());
    arrival_date_time->setStyleSheet(QString());
    if (!text("METADATA_AUTHOR").isEmpty())
        select_text(metadata_author, text("METADATA_AUTHOR"));
    master_release_date->setDate(date("MASTER_RELEASE_DATE"));

    scientists->populate(query.value(QStringLiteral("SCIENTISTS")));
    scientists->people_orgs->setStyleSheet(QString());
    sponsors->populate(query.value(QStringLiteral("SPONSORS")));
    sponsors->people_orgs->setStyleSheet(QString());
    funders->populate(query.value(QStringLiteral("FUNDERS")));
    funders->people_orgs->setStyleSheet(QString());
    projects->populate(query.value(QStringLiteral("PROJECTS")));

    if (blank_form) {
        // The blank form's empty texts name no item: show the placeholders, as Clear Form does.
        for (QComboBox* box :
             {static_cast<QComboBox*>(ship), static_cast<QComboBox*>(sea_area),
              static_cast<QComboBox*>(departure_port), static_cast<QComboBox*>(arrival_port)})
            box->setCurrentIndex(0);
    }

    datasets_table->setRowCount(0);
    const QString stored_datasets = text("DATASETS");
    ordered_json records = ordered_json::array();
    if (!stored_datasets.isEmpty()) {
        try {
            records = parse_json(stored_datasets);
        } catch (const std::exception&) {
            records = ordered_json::array();
        }
    }
    if (records.is_array() && !records.empty()) {
        for (const ordered_json& record : records) {
            const QString type = json_string(record, "type");
            BaseDataWidget* widget = create_dataset(components.value(type, QStringLiteral("BaseDataWidget")));
            datasets_table->add_last(widget);
            populate_instruments(widget, type);
            widget->populate_widget(record);
            connect_replace(widget);
        }
    } else {
        add_dataset();
    }
    datasets_table->setStyleSheet(QString());

    add_items(local_curs, QStringLiteral("PEOPLE"), QStringLiteral("NAME"), omics->omics_poc, false,
              QStringLiteral("NAME COLLATE NOCASE ASC"));
    const QString stored_omics = text("OMICS");
    if (!stored_omics.isEmpty()) {
        try {
            omics->populate_widget(parse_json(stored_omics));
        } catch (const std::exception&) {
            omics->clear_form();
        }
    }
}

void Packaging::clear_form() {
    package_id->setItemText(0, placeholder::record);
    if (package_id->currentIndex() == 0)
        populate_widgets();
    else
        package_id->setCurrentIndex(0);
    for (QComboBox* box : {static_cast<QComboBox*>(ship), static_cast<QComboBox*>(sea_area),
                           static_cast<QComboBox*>(departure_port), static_cast<QComboBox*>(arrival_port)})
        box->setCurrentIndex(0);
    omics->clear_form();
}

void Packaging::update_ui() {
    try {
        add_items(local_curs, QStringLiteral("PEOPLE"), QStringLiteral("NAME"), metadata_author, false,
                  QStringLiteral("NAME"));
        add_items(cruise_curs, QStringLiteral("CRUISE_DATA"), QStringLiteral("PACKAGE_ID"), package_id);
    } catch (const DatabaseError& error) {
        update_status(
            QStringLiteral("The lists could not be refreshed: %1").arg(QString::fromUtf8(error.what())));
    }
    // Entries whose save was refused before a secondary window opened are not in any record: reloading
    // would put a stored record over them. The lists are refreshed; the form keeps what was typed.
    if (entries_unsaved_)
        return;
    populate_widgets();
}

void Packaging::select_source(QLineEdit* widget, const QString& text) {
    ChooserSpec spec;
    spec.kind = ChooserSpec::Directory;
    spec.parent = this;
    spec.title = QStringLiteral("Select %1 Directory").arg(text);
    spec.start = default_directory;
    const QString chosen = dialogs::choose(spec);
    widget->setText(chosen);
    default_directory = path_head(chosen);
}

// ---------------------------------------------------------------------------------------------------------------
// Validation before a run

QPair<QStringList, QStringList> Packaging::validate() {
    QStringList critical_errors;
    QStringList warnings;
    validate_cruise_id(cruise_id, &critical_errors);
    // The package directory is named by the package ID shown, which the run joins onto the destination.
    validate_package_id(cruise_id, segment_id, package_id->currentText(), &critical_errors);
    validate_line(destination_path, QStringLiteral("package destination"), critical_errors, warnings, true,
                  QStringLiteral("dir"));
    // The bag-info files written at the end of the run need the metadata author, so a stored author who is
    // no longer listed (the selector then shows nothing) is refused here, before anything is copied; the
    // same for a ship no longer listed. Source organizations no longer listed drop out of the sponsor list,
    // which then counts as empty.
    validate_selection(ship, placeholder::ship, critical_errors, true);
    validate_selection(metadata_author, placeholder::metadata_author, critical_errors, true);
    validate_people_org(sponsors, QStringLiteral("Source Organization"), critical_errors, true);
    if (get_instruments().is_null()) {
        critical_errors.append(QStringLiteral("You have not specified any data to package."));
        datasets_table->setStyleSheet(
            QStringLiteral("QTableWidget {border-width: 3px; border-style: solid; border-color: red; }"));
    } else {
        datasets_table->setStyleSheet(QString());
    }
    check_date(departure_date_time, arrival_date_time, start_time, QStringLiteral("Departure"),
               QStringLiteral("Arrival"), critical_errors);
    validate_line(docs_path, QStringLiteral("documents"), critical_errors, warnings, true,
                  QStringLiteral("dir"), true);
    validate_combobox(sea_area, placeholder::sea_area, warnings);
    validate_combobox(arrival_port, placeholder::arrival_port, warnings);
    validate_combobox(departure_port, placeholder::departure_port, warnings);
    validate_people_org(funders, QStringLiteral("funding organization"), warnings);
    validate_people_org(scientists, QStringLiteral("scientist if appropriate"), warnings);
    validate_line(cruise_title, QStringLiteral("cruise title"), critical_errors, warnings);
    validate_instruments(critical_errors, warnings);
    warnings += extension_filter_warnings(get_instruments(), source_curs);
    omics->validate(critical_errors, warnings);
    return {critical_errors, warnings};
}

bool Packaging::confirm_entry_errors(const QStringList& critical_errors, const QStringList& warnings) {
    MessageSpec spec;
    spec.parent = this;
    spec.icon = QMessageBox::Critical;
    spec.title = QStringLiteral("Data Entry Errors");
    spec.custom_buttons = {{QStringLiteral("Fix Data"), QMessageBox::YesRole}};
    const QString bullet = QStringLiteral("\u25aa");
    QString text;
    if (!critical_errors.isEmpty()) {
        update_status(QStringLiteral("Critical errors exist and must be fixed before packaging."));
        text +=
            QStringLiteral("The following critical data entry errors/omissions exist. They must be corrected "
                           "before packaging can proceed.\n\n");
        text += bullet + critical_errors.join(QStringLiteral("\n\n") + bullet + QLatin1Char(' '));
        text += QStringLiteral("\n\n");
    }
    if (!warnings.isEmpty()) {
        update_status(QStringLiteral("metadata omissions exist and should be fixed before packaging."));
        text +=
            QStringLiteral("These non-critical data fields are empty or have invalid content. They should be "
                           "fixed before packaging.\n\n");
        text += bullet + QLatin1Char(' ') + warnings.join(QStringLiteral("\n\n") + bullet + QLatin1Char(' '));
        if (critical_errors.isEmpty()) {
            spec.icon = QMessageBox::Information;
            spec.custom_buttons.append({QStringLiteral("Continue"), QMessageBox::NoRole});
        }
    }
    spec.text = text;
    return dialogs::ask(spec) == 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Metadata document

ordered_json Packaging::person_object(const QString& name) const {
    ordered_json person = ordered_json::object();
    person["name"] = to_std(name);
    // A name without a row in PEOPLE gives empty texts, as every other lookup by name that finds nothing.
    person["uuid"] = "";
    person["phone"] = "";
    person["email"] = "";
    try {
        QSqlQuery query = run_query(
            local_curs, QStringLiteral("SELECT UUID, PHONE, EMAIL FROM PEOPLE WHERE NAME = ?"), {name});
        if (query.next()) {
            int column = 0;
            for (const char* key : {"uuid", "phone", "email"}) {
                const QVariant value = query.value(column++);
                person[key] = value.isNull() ? ordered_json(nullptr) : ordered_json(to_std(value.toString()));
            }
        }
    } catch (const DatabaseError&) {
        // The document is still written; the person keeps the empty texts.
    }
    return person;
}

ordered_json Packaging::get_cruise_metadata() {
    const auto date_text = [](const QDate& date) {
        return to_std(date.toString(QStringLiteral("yyyy-MM-dd")));
    };
    ordered_json doc = ordered_json::object();
    doc["cruise_id"] = to_std(cruise_id->text());
    doc["segment_id"] = to_std(segment_id->text());
    doc["package_id"] = to_std(package_id->currentText());
    doc["master_release_date"] = date_text(master_release_date->date());
    doc["ship"] = to_std(ship->currentText());
    const QVariant ship_uuid = lookup_uuid(source_curs, QStringLiteral("SHIPS"), ship->currentText());
    doc["ship_uuid"] =
        ship_uuid.isNull() ? ordered_json(nullptr) : ordered_json(to_std(ship_uuid.toString()));
    doc["departure_port"] = to_std(departure_port->currentText());
    doc["departure_date"] = date_text(departure_date_time->date());
    doc["arrival_port"] = to_std(arrival_port->currentText());
    doc["arrival_date"] = date_text(arrival_date_time->date());
    doc["sea_area"] = to_std(sea_area->currentText());
    doc["cruise_title"] = to_std(cruise_title->text());
    doc["cruise_purpose"] = to_std(purpose->toPlainText());
    doc["cruise_description"] = to_std(cruise_description->toPlainText());
    const QString author = metadata_author->currentText();
    if (!author.isEmpty() && author != placeholder::metadata_author)
        doc["metadata_author"] = person_object(author);
    for (const auto& [key, selector] : {std::pair<const char*, PeopleOrgWidget*>{"sponsors", sponsors},
                                        {"funders", funders},
                                        {"scientists", scientists}}) {
        ordered_json list = selector->get_data();
        if (list.is_array() && !list.empty())
            doc[key] = std::move(list);
    }
    ordered_json project_list = ordered_json::array();
    try {
        const ordered_json projects_data = projects->get_data();
        if (projects_data.is_array())
            project_list = projects_data;
    } catch (const DatabaseError&) {
        // Remembering a typed project name failed; the document still lists none rather than stopping.
    }
    doc["projects"] = project_list;
    ordered_json omics_record = omics->get_data();
    if (omics_record.is_object() && !omics_record.empty()) {
        const QString poc = json_string(omics_record, "omics_poc");
        if (!poc.isEmpty() && poc != placeholder::omics_poc)
            omics_record["omics_poc"] = person_object(poc);
        doc["omics"] = std::move(omics_record);
    }
    return doc;
}

// ---------------------------------------------------------------------------------------------------------------
// Packaging control

void Packaging::set_running(bool running) {
    finish_later->setEnabled(!running);
    create_package->setEnabled(!running);
    stop->setEnabled(running);
}

void Packaging::pack_data() {
    // The buttons are idle as soon as a run is stopped, but its worker may still be walking the rest of the
    // plan: a second run must not start on the same bags before that thread has ended.
    if (packer && packer->isRunning()) {
        update_status(
            QStringLiteral("The previous packaging run is still finishing. Press Package Data again in a "
                           "moment."));
        return;
    }
    start_time = QDateTime::currentDateTime();
    try {
        if (overwrite_check() != QLatin1String("valid"))
            return;
    } catch (const DatabaseError& error) {
        report_save_error(QString::fromUtf8(error.what()));
        return;
    }
    if (save_data(QStringLiteral("packaging")) == QLatin1String("save error"))
        return;

    bar_status->setText(QString());
    copied_files = 0;
    total_files = 0;
    pbar->setValue(0);
    total_files = file_count();
    pbar->setMaximum(total_files);

    const auto [critical_errors, warnings] = validate();
    if ((!critical_errors.isEmpty() || !warnings.isEmpty()) &&
        !confirm_entry_errors(critical_errors, warnings))
        return;

    cruise_metadata = get_cruise_metadata();
    cruise_metadata["instruments"] = get_instruments(true);
    const QString package = json_string(cruise_metadata, "package_id");
    // The top bag is made only as a direct child of the destination, named by the package ID itself: a
    // package ID that is a path ("../x", "a/b", "/x", ".") would put the package somewhere else, perhaps into
    // another package. Validation refuses such IDs; this holds whatever reaches this point.
    const std::optional<QString> package_path = package_directory(destination_path->text(), package);
    if (!package_path) {
        const QString text =
            QStringLiteral("The package ID %1 does not name a directory directly inside the destination "
                           "directory %2")
                .arg(package, destination_path->text());
        dialogs::critical(
            this, QStringLiteral("Error Creating Package Directory"),
            QStringLiteral("Encountered the error %1. Check the path entered for the destination "
                           "directory.")
                .arg(text));
        update_status(QStringLiteral("Packaging terminated due to %1").arg(text));
        return;
    }
    const QString bag_path = *package_path;

    const bool existed = QFileInfo(bag_path).isDir();
    if (existed &&
        dialogs::warning(
            this, QStringLiteral("Overwrite Danger"),
            QStringLiteral("A package with ID %1 already exists. Do you want to continue?").arg(package),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;

    try {
        auto bag = std::make_unique<BagIt>(bag_path);
        // An existing directory is resumed as a package only when it holds nothing but a package's parts;
        // what a killed earlier run left half-made is completed.
        if (existed) {
            const QStringList foreign = bag->foreign_entries();
            if (!foreign.isEmpty())
                throw std::runtime_error(
                    QStringLiteral("The directory %1 is not a package: it holds %2. Choose another "
                                   "destination directory, or move that directory away")
                        .arg(QDir::toNativeSeparators(bag_path), foreign.join(QStringLiteral(", ")))
                        .toStdString());
        }
        bag->complete();
        main_bag = std::move(bag);
    } catch (const std::exception& error) {
        const QString text = error_text(error);
        dialogs::critical(
            this, QStringLiteral("Error Creating Package Directory"),
            QStringLiteral("Encountered the error %1. Check the path entered for the destination "
                           "directory.")
                .arg(text));
        update_status(existed ? QStringLiteral("Packaging terminated due to \"%1\"").arg(text)
                              : QStringLiteral("Packaging terminated due to %1").arg(text));
        return;
    }

    PackingPlan plan;
    try {
        reset_logging(product_logger_name, main_bag->bag_directory, package);
        get_logger(product_logger_name)->info("Starting packaging {}", to_std(main_bag->bag_directory));
        get_logger(product_logger_name)->info("Orvelle version: {}", to_std(version));
        export_metadata(*main_bag, cruise_metadata);
        plan = get_instruments_dic(get_instruments(), source_curs);
    } catch (const std::exception& error) {
        // The package log, the top document or the plan could not be made: nothing has been copied yet.
        const QString text = error_text(error);
        get_logger(product_logger_name)->critical("{}", to_std(text));
        close_logging(product_logger_name);
        update_status(QStringLiteral("Packaging stopped due to error. Try fixing error and try again."));
        dialogs::critical(
            this, QStringLiteral("Packaging Aborted"),
            QStringLiteral("Packaging aborted due to error \"%1\". Sorry but no additional information "
                           "is available. Please contact Velmar for assistance if this error message "
                           "does not provide enough information.")
                .arg(text));
        return;
    }

    PackerInputs inputs(*main_bag, cruise_metadata, packing, skip);
    inputs.instruments = std::move(plan);
    inputs.docs_path = docs_path->text();
    inputs.tracking_path = omics->omics_yes_button->isChecked() ? omics->tracking_path->text() : QString();
    inputs.version = version;
    inputs.local_data_path = relative_path(QStringLiteral("database"), QStringLiteral("localData.sqlite"));
    inputs.settings = packer_settings;
    packer = std::make_unique<Packer>(std::move(inputs));
    connect(&packer->signals, &PackingSignals::multi_raw, this, &Packaging::multi_raw, Qt::QueuedConnection);
    connect(&packer->signals, &PackingSignals::update, this, &Packaging::update_status, Qt::QueuedConnection);
    connect(packer.get(), &QThread::finished, this, &Packaging::packing_finished, Qt::QueuedConnection);
    connect(&packer->signals, &PackingSignals::packing_error, this, &Packaging::packing_error,
            Qt::QueuedConnection);
    connect(&packer->signals, &PackingSignals::copy_error, this, &Packaging::copy_error,
            Qt::QueuedConnection);

    error.clear();
    run_stopped_ = false;
    skip = false;
    packing = true;
    set_running(true);
    packer->start();
}

void Packaging::multi_raw(const QString& message) {
    const int reply = dialogs::warning(this, QStringLiteral("Multiple Raw Datasets"), message,
                                       QMessageBox::No | QMessageBox::Yes, QMessageBox::No);
    if (reply == QMessageBox::Yes) {
        packing = true;
        return;
    }
    run_stopped_ = true;
    if (packer)
        packer->requestInterruption();
    set_running(false);
    update_status(QStringLiteral("Packaging stopped. Correct issue and restart."));
}

void Packaging::copy_error(const QString& source, const QString& error_message) {
    // A question of a run that was already stopped: the worker's wait ends on the interruption request, and
    // that run's top bag is never finished.
    if (run_stopped_)
        return;
    MessageSpec spec;
    spec.icon = QMessageBox::Critical;
    spec.title = QStringLiteral("File Copy Problem");
    spec.text =
        QStringLiteral(
            "File %1 has failed to copy for 5 minutes because of error \"%2\". Either fix the problem "
            "and press Continue to resume packaging, click Skip File to move on to next file, or "
            "press Abort Packaging to stop packaging.")
            .arg(source, error_message);
    spec.custom_buttons = {{QStringLiteral("Continue"), QMessageBox::YesRole},
                           {QStringLiteral("Skip File"), QMessageBox::RejectRole},
                           {QStringLiteral("Abort Packaging"), QMessageBox::DestructiveRole}};
    const int reply = dialogs::ask(spec);
    if (reply == 0) {
        packing = true;
    } else if (reply == 2) {
        run_stopped_ = true;
        if (packer)
            packer->requestInterruption();
        set_running(false);
        get_logger(product_logger_name)
            ->critical("You aborted packaging because of \"{}\" while copying {}", to_std(error_message),
                       to_std(source));
        update_status(QStringLiteral("You aborted packaging!"));
    } else {
        // "Skip File", Escape and the close control. The run ends with a question that says so.
        error.append(QStringLiteral("%1 was skipped due to copying error \"%2\"").arg(source, error_message));
        skip = true;
        packing = true;
    }
}

void Packaging::packing_error(const QString& error_message) {
    if (packer) {
        packer->quit();
        packer->wait();
    }
    update_status(QStringLiteral("Packaging stopped due to error. Try fixing error and try again."));
    dialogs::critical(
        this, QStringLiteral("Packaging Aborted"),
        QStringLiteral("Packaging aborted due to error \"%1\". Sorry but no additional information is "
                       "available. Please contact Velmar for assistance if this error message does not "
                       "provide enough information.")
            .arg(error_message));
}

void Packaging::stop_packing() {
    packing = false;
    run_stopped_ = true;
    if (packer)
        packer->requestInterruption();
    set_running(false);
    const int reply =
        dialogs::warning(this, QStringLiteral("Stop Packaging"),
                         QStringLiteral("Packaging stopped. Do you want to close Orvelle as well?"),
                         QMessageBox::No | QMessageBox::Yes, QMessageBox::No);
    if (reply == QMessageBox::Yes) {
        close_databases();
        end_process(0);
        return;
    }
    update_status(QStringLiteral("Packaging stopped. Click Package Data to restart."));
}

void Packaging::packing_finished() {
    pbar->setValue(total_files);
    bar_status->setText(QStringLiteral("%1 of %1").arg(total_files));
    set_running(false);
    if (!packing || run_stopped_ || !main_bag) {
        close_logging(product_logger_name);
        return;
    }
    // What the worker left out or found wrong: the run ends with "Problems Packaging", not as a success.
    if (packer)
        error += packer->problems();
    try {
        finish_top_bag(*main_bag, cruise_metadata, start_time);
    } catch (const std::exception& failure) {
        packing = false;
        close_logging(product_logger_name);
        packing_error(error_text(failure));
        return;
    }
    packing = false;
    update_status(QStringLiteral("Packaging completed"));
    int reply;
    if (error.isEmpty()) {
        reply = dialogs::information(this, QStringLiteral("Package Created"),
                                     QStringLiteral("Packaging is complete. Do you want to exit packager?"),
                                     QMessageBox::No | QMessageBox::Yes, QMessageBox::Yes);
    } else {
        reply = dialogs::warning(
            this, QStringLiteral("Problems Packaging"),
            QStringLiteral("The package was successfully created. However, %1 errors occurred. "
                           "Check the package log files for more information.")
                .arg(error.size()),
            QMessageBox::No | QMessageBox::Yes, QMessageBox::Yes);
    }
    if (reply == QMessageBox::Yes) {
        closing = true;
        close_databases();
        close();
    }
}
