// The main window's package records: creating, checking, saving, loading and clearing the record the form
// shows.

#include "orvelle/packaging.h"

#include "engine/dataset_record.h"
#include "gui/base_data_widget.h"
#include "gui/dataset_widget_factory.h"
#include "gui/details_table.h"
#include "gui/dialogs.h"
#include "gui/listed_value.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/path_chooser.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "gui/validators.h"
#include "records/database.h"
#include "records/package_store.h"
#include "records/placeholders.h"
#include "records/reference_data.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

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
        id = store->create(new_id, cruise, segment);
        add_items(cruise_curs, QStringLiteral("CRUISE_DATA"), QStringLiteral("PACKAGE_ID"), package_id);
    } catch (const DatabaseError& error) {
        report_save_error(QString::fromUtf8(error.what()));
        return QStringLiteral("save error");
    }
    return QStringLiteral("valid");
}

QString Packaging::name_conflict_check(const QString& package_id_text) {
    if (store->id_of(package_id_text)) {
        dialogs::warning(this, QStringLiteral("Name Conflict"), name_conflict_text(package_id_text));
        return QStringLiteral("name conflict");
    }
    return QStringLiteral("valid");
}

QString Packaging::overwrite_check() {
    if (id.isNull())
        return new_package() == QLatin1String("valid") ? QStringLiteral("valid") : QStringLiteral("conflict");
    if (store->package_id_of(id) == package_id->currentText())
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

PackageRecord Packaging::form_record(bool for_checks) {
    const auto date_text = [](const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); };
    const auto clean = [for_checks](const QString& text) {
        return for_checks ? (text.isEmpty() ? QVariant() : QVariant(text)) : sanitize(text);
    };
    PackageRecord record;
    record.id = id;
    record.cruise_id = cruise_id->text();
    record.segment_id = segment_id->text();
    record.package_id = package_id->currentText();
    record.master_release_date = date_text(master_release_date->date());
    record.destination_path = destination_path->text();
    record.cruise_title = clean(cruise_title->text());
    record.purpose_text = clean(purpose->toPlainText());
    record.abstract_text = clean(cruise_description->toPlainText());
    record.docs_path = QVariant(docs_path->text());
    record.departure_port = departure_port->currentText();
    record.departure_time = date_text(departure_date_time->date());
    record.arrival_port = arrival_port->currentText();
    record.arrival_time = date_text(arrival_date_time->date());
    record.ship = ship->currentText();
    record.ship_uuid = uuid_or_empty(source_curs, QStringLiteral("SHIPS"), ship->currentText());
    record.sea_area = sea_area->currentText();
    record.metadata_author = metadata_author->currentText();
    record.meta_author_uuid =
        uuid_or_empty(local_curs, QStringLiteral("PEOPLE"), metadata_author->currentText());
    record.funders = json_column(funders->get_data());
    record.sponsors = json_column(sponsors->get_data());
    record.scientists = json_column(scientists->get_data());
    record.datasets = json_column(get_instruments());
    ordered_json omics_record = omics->get_data();
    if (!omics_record.empty()) {
        const QVariant uuid =
            uuid_or_empty(local_curs, QStringLiteral("PEOPLE"), json_string(omics_record, "omics_poc"));
        omics_record["omics_poc_uuid"] =
            uuid.isNull() ? ordered_json(nullptr) : ordered_json(to_std(uuid.toString()));
    }
    record.omics = QVariant(dump_json_text(omics_record.is_null() ? ordered_json::object() : omics_record));
    // Typed project names are remembered in the local list as they are read, inside the save's transaction.
    // The list is written as the form shows it: the selectors show every stored name, so an empty list means
    // the user took the projects away.
    if (for_checks) {
        ordered_json names = ordered_json::array();
        for (const QString& name : projects->names())
            names.push_back(to_std(name));
        record.projects = json_column(names);
    } else {
        record.projects = json_column(projects->get_data());
    }
    return record;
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
    try {
        store->transaction([this] { store->write(form_record()); });
    } catch (const std::exception& error) {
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
    const std::optional<PackageRecord> stored = store->load(package_id->currentText());
    if (!stored) {
        // A package ID that was typed but never saved names no record: the form keeps its entries, and the
        // next save creates the record.
        id = QVariant();
        packageID = QVariant();
        return;
    }
    show_record(*stored);
}

void Packaging::show_record(const PackageRecord& record) {
    const QString stored_id = record.package_id.toString();
    if (stored_id == placeholder::record) {
        id = QVariant();
        packageID = QVariant();
    } else {
        id = record.id;
        packageID = stored_id;
    }
    package_id->setItemText(0, stored_id);
    {
        const QSignalBlocker blocker(package_id);
        package_id->setCurrentIndex(0);
    }

    // Every field is set from the record; an empty or null column gives the field's blank state, so that
    // nothing of the record shown before stays on screen to be saved into this one.
    const std::pair<QLineEdit*, const QVariant*> lines[] = {
        {cruise_id, &record.cruise_id},
        {segment_id, &record.segment_id},
        {destination_path, &record.destination_path},
        {cruise_title, &record.cruise_title},
    };
    for (const auto& [line, value] : lines) {
        line->setText(value->toString());
        line->setStyleSheet(QString());
    }
    docs_path->setText(record.docs_path.value_or(QVariant()).toString());
    docs_path->setStyleSheet(QString());
    purpose->setPlainText(record.purpose_text.toString());
    cruise_description->setPlainText(record.abstract_text.toString());

    const std::pair<QComboBox*, const QVariant*> boxes[] = {
        {ship, &record.ship},
        {sea_area, &record.sea_area},
        {departure_port, &record.departure_port},
        {arrival_port, &record.arrival_port},
        {metadata_author, &record.metadata_author},
    };
    for (const auto& [box, value] : boxes) {
        show_value(box, value->toString());
        box->setStyleSheet(QString());
    }

    // Dates: the stored date, or today's. Both cruise dates start from one moment, as in a new window, so
    // that equal dates compare equal; the departure date moves the arrival date with it, so it comes first.
    const auto date = [](const QVariant& value) {
        const QDate stored = QDate::fromString(value.toString(), QStringLiteral("yyyy-MM-dd"));
        return stored.isValid() ? stored : QDate::currentDate();
    };
    const QDateTime now = QDateTime::currentDateTime();
    departure_date_time->setDateTime(now);
    arrival_date_time->setDateTime(now);
    departure_date_time->setDate(date(record.departure_time));
    arrival_date_time->setDate(date(record.arrival_time));
    departure_date_time->setStyleSheet(QString());
    arrival_date_time->setStyleSheet(QString());
    master_release_date->setDate(date(record.master_release_date));

    const std::pair<PeopleOrgWidget*, const QVariant*> contacts[] = {
        {scientists, &record.scientists}, {sponsors, &record.sponsors}, {funders, &record.funders}};
    for (const auto& [selector, value] : contacts) {
        selector->populate(*value);
        selector->people_orgs->setStyleSheet(QString());
    }
    projects->populate(record.projects.value_or(QVariant()));

    datasets_table->setRowCount(0);
    const QString stored_datasets = record.datasets.value_or(QVariant()).toString();
    ordered_json records = ordered_json::array();
    if (!stored_datasets.isEmpty()) {
        try {
            records = parse_json(stored_datasets);
        } catch (const std::exception&) {
            records = ordered_json::array();
        }
    }
    if (records.is_array() && !records.empty()) {
        for (const ordered_json& dataset : records) {
            const QString type = DatasetRecord::from_json(dataset).type;
            BaseDataWidget* widget = create_dataset(dataset_widget_class(type));
            datasets_table->add_last(widget);
            populate_instruments(widget, type);
            widget->populate_widget(dataset);
            connect_replace(widget);
        }
    } else {
        add_dataset();
    }
    // Each row came into view as it was added; a loaded record is read from its first row.
    datasets_table->scrollToTop();
    datasets_table->setStyleSheet(QString());

    add_items(local_curs, QStringLiteral("PEOPLE"), QStringLiteral("NAME"), omics->omics_poc, false,
              QStringLiteral("NAME COLLATE NOCASE ASC"));
    ordered_json omics_record;
    try {
        omics_record = parse_json(record.omics.value_or(QVariant()).toString());
    } catch (const std::exception&) {
        omics_record = ordered_json();
    }
    omics->populate_widget(omics_record); // anything but a filled object clears the tab
    for (QWidget* field : std::initializer_list<QWidget*>{omics->tracking_path, omics->omics_poc, projects})
        field->setStyleSheet(QString());
    show_tab_marks({});

    // Nothing of the record shown before stays: not its counter (unless a run is going on), not a row kept
    // for undo.
    if (!running()) {
        copied_files = 0;
        total_files = 0;
        pbar->reset();
        bar_status->clear();
    }
    removed_rows_.clear();
    undo_button->hide();
    mark_saved_state();
}

void Packaging::clear_form() {
    // The blank form does not depend on what the database's placeholder record holds.
    entries_unsaved_ = false;
    PackageRecord blank;
    blank.package_id = placeholder::record;
    show_record(blank);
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
    choose_source_path(this, this, widget, text, false);
}
