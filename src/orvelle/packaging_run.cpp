// The main window's packaging run: the metadata document, starting the worker, its questions, stopping and
// finishing.

#include "orvelle/packaging.h"

#include "bagger/bagit.h"
#include "bagger/exceptions.h"
#include "engine/package_log.h"
#include "engine/packer.h"
#include "engine/packing_plan.h"
#include "engine/source_walk.h"
#include "engine/top_bag.h"
#include "gui/details_table.h"
#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/placeholders.h"
#include "gui/project_widget.h"
#include "gui/validators.h"
#include "records/database.h"
#include "records/reference_data.h"
#include "records/resources.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

#include <algorithm>

ordered_json Packaging::person_object(const QString& name) const {
    ordered_json person = ordered_json::object();
    person["name"] = to_std(name);
    // A name without a row in PEOPLE gives empty texts, as every other lookup by name that finds nothing.
    person["uuid"] = "";
    person["phone"] = "";
    person["email"] = "";
    try {
        if (const std::optional<PersonContact> contact = person_contact(local_curs, name)) {
            const auto value = [](const QVariant& stored) {
                return stored.isNull() ? ordered_json(nullptr) : ordered_json(to_std(stored.toString()));
            };
            person["uuid"] = value(contact->uuid);
            person["phone"] = value(contact->phone);
            person["email"] = value(contact->email);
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
    const QVariant ship_uuid = uuid_or_empty(source_curs, QStringLiteral("SHIPS"), ship->currentText());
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
    total_files = file_count();
    // A maximum of 0 would make the bar busy until the next run: with no file expected it stays empty.
    pbar->setRange(0, std::max(total_files, 1));
    pbar->setValue(0);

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
        // A manifest that an earlier run left damaged (cut off by a full disk, or by a kill) cannot vouch
        // for the copies it lists: it is read as empty, and the run compares those copies with their sources.
        auto bag = std::make_unique<BagIt>(bag_path, true, packer_settings.bag_write_fault);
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
    inputs.settings.destination = destination_traits;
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
    set_running(false);
    if (!packing || run_stopped_ || !main_bag) {
        // Stopped, aborted, answered No or ended on an error: the bar keeps what was done.
        show_count();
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
        show_count();
        close_logging(product_logger_name);
        packing_error(error_text(failure));
        return;
    }
    packing = false;
    show_count(true);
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
