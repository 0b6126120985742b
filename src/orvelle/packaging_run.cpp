// The main window's packaging run: the metadata document, starting the worker, its questions, stopping and
// finishing.

#include "orvelle/packaging.h"

#include "job/cruise_metadata.h"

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

ordered_json Packaging::get_cruise_metadata() {
    return cruise_document(form_record(), source_curs, local_curs);
}

// ---------------------------------------------------------------------------------------------------------------
// Packaging control

void Packaging::set_running(bool running) {
    finish_later->setEnabled(!running);
    create_package->setEnabled(!running);
    stop->setEnabled(running);
}

bool Packaging::running() const {
    return job && !job->is_finished();
}

void Packaging::pack_data() {
    // The buttons are idle as soon as a run is stopped, but its worker may still be walking the rest of the
    // plan: a second run must not start on the same bags before that thread has ended.
    if (job && job->worker_running()) {
        update_status(
            QStringLiteral("The previous packaging run is still finishing. Press Package Data again in a "
                           "moment."));
        return;
    }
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
    error.clear();

    JobSettings settings;
    settings.packer = packer_settings;
    settings.version = version;
    // The form's checks, which mark the fields their findings concern.
    settings.checks = [this](const PackageRecord&) { return check_form(); };
    job.reset();
    job = std::make_unique<PackagingJob>(form_record(), source_curs, local_curs, std::move(settings),
                                         [this](const JobQuestion& question) { return answer(question); });
    connect(job.get(), &PackagingJob::status, this, &Packaging::update_status);
    connect(job.get(), &PackagingJob::failure, this,
            [this](const QString& title, const QString& text) { dialogs::critical(this, title, text); });
    connect(job.get(), &PackagingJob::finished, this, &Packaging::packing_finished);
    if (job->start())
        set_running(true);
}

JobAnswer Packaging::answer(const JobQuestion& question) {
    switch (question.kind) {
    case JobQuestion::Kind::entry_errors: {
        // Each finding names the tab where it is to be fixed.
        QStringList critical;
        QStringList warnings;
        for (const CheckFinding& finding : question.findings)
            (finding.critical ? critical : warnings).append(placed_text(finding));
        if (question.findings.isEmpty()) {
            critical = question.critical;
            warnings = question.warnings;
        }
        return confirm_entry_errors(critical, warnings) ? JobAnswer::go_on : JobAnswer::no;
    }
    case JobQuestion::Kind::existing_package:
        return dialogs::warning(this, question.title, question.text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::Yes) == QMessageBox::Yes
                   ? JobAnswer::go_on
                   : JobAnswer::no;
    case JobQuestion::Kind::multiple_raw:
        return dialogs::warning(this, question.title, question.text, QMessageBox::No | QMessageBox::Yes,
                                QMessageBox::No) == QMessageBox::Yes
                   ? JobAnswer::go_on
                   : JobAnswer::no;
    case JobQuestion::Kind::copy_problem: {
        MessageSpec spec;
        spec.icon = QMessageBox::Critical;
        spec.title = question.title;
        spec.text = question.text;
        spec.custom_buttons = {{QStringLiteral("Continue"), QMessageBox::YesRole},
                               {QStringLiteral("Skip File"), QMessageBox::RejectRole},
                               {QStringLiteral("Abort Packaging"), QMessageBox::DestructiveRole}};
        const int reply = dialogs::ask(spec);
        if (reply == 0)
            return JobAnswer::go_on;
        if (reply == 2) {
            set_running(false);
            return JobAnswer::abort;
        }
        // "Skip File", Escape and the close control.
        return JobAnswer::skip_file;
    }
    }
    return JobAnswer::no;
}

void Packaging::stop_packing() {
    if (job)
        job->stop();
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

void Packaging::packing_finished(const JobOutcome& outcome) {
    set_running(false);
    if (!packer())
        return; // refused before its worker started: the bar was not used
    if (outcome.status != JobOutcome::Status::created) {
        // Stopped, aborted, answered No or ended on an error: the bar keeps what was done.
        show_count();
        return;
    }
    error = outcome.problems;
    show_count(true);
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
