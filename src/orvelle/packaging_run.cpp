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
#include "orvelle/verify_window.h"
#include "records/database.h"
#include "records/reference_data.h"
#include "records/resources.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QUrl>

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
    settings.progress_interval_ms = progress_interval_ms;
    // The form's checks, which mark the fields their findings concern.
    settings.checks = [this](const PackageRecord&) { return check_form(); };
    job.reset();
    job = std::make_unique<PackagingJob>(form_record(), source_curs, local_curs, std::move(settings),
                                         [this](const JobQuestion& question) { return answer(question); });
    // The job counts the files itself: its texts go to the status line, its counts to the bar.
    connect(job.get(), &PackagingJob::status, this, [this](const QString& text) {
        status_line->setText(text);
        status_line->repaint();
    });
    connect(job.get(), &PackagingJob::progress, this, &Packaging::show_progress);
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
    // A worker that ended while the question was open has put where the run stopped on the status line.
    if (!job || !job->is_finished())
        update_status(QStringLiteral("Packaging stopped. Click Package Data to restart."));
}

void Packaging::packing_finished(const JobOutcome& outcome) {
    set_running(false);
    if (!packer())
        return; // refused before its worker started: the bar was not used
    if (outcome.status != JobOutcome::Status::created)
        return; // stopped, aborted, answered No or ended on an error: the bar keeps what was done
    error = outcome.problems;
    if (ask_created(outcome)) {
        closing = true;
        close_databases();
        close();
    }
}

void Packaging::show_progress(const JobProgress& progress) {
    copied_files = progress.files_done;
    total_files = progress.files_total;
    if (progress.bytes_total > 0) {
        // Bytes in thousandths: the bar's range is an int, the bytes are not.
        pbar->setRange(0, 1000);
        pbar->setValue(int(std::min<qint64>(1000, progress.bytes_done * 1000 / progress.bytes_total)));
    } else {
        pbar->setRange(0, std::max(progress.files_total, 1));
        pbar->setValue(std::min(progress.files_done, std::max(progress.files_total, 1)));
    }
    bar_status->setText(progress_text(progress));
    bar_status->repaint();
}

bool Packaging::ask_created(const JobOutcome& outcome) {
    MessageSpec spec;
    spec.parent = this;
    spec.standard_buttons = QMessageBox::No | QMessageBox::Yes;
    spec.default_button = QMessageBox::Yes;
    // Access keys beside the Yes and No of the box.
    spec.custom_buttons = {{QStringLiteral("&Open Folder"), QMessageBox::ActionRole},
                           {QStringLiteral("&Verify Package"), QMessageBox::ActionRole}};
    const QString account = account_text(outcome) + QStringLiteral("\n\n");
    if (outcome.problems.isEmpty()) {
        spec.icon = QMessageBox::Information;
        spec.title = QStringLiteral("Package Created");
        spec.text = account + QStringLiteral("Packaging is complete. Do you want to exit packager?");
    } else {
        spec.icon = QMessageBox::Warning;
        spec.title = QStringLiteral("Problems Packaging");
        spec.text =
            account + QStringLiteral("The package was successfully created. However, %1 errors occurred. "
                                     "Check the package log files for more information.")
                          .arg(outcome.problems.size());
    }
    const QString folder = outcome.account.package;
    for (;;) {
        const int reply = dialogs::ask(spec);
        if (reply == 0) {
            // The folder opens beside the question, which comes back.
            const bool opened =
                open_folder ? open_folder(folder) : QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            if (!opened)
                update_status(QStringLiteral("The folder %1 could not be opened: no file manager answered.")
                                  .arg(QDir::toNativeSeparators(folder)));
            continue;
        }
        if (reply == 1) {
            // Verification runs in a window of its own; this window stays, idle.
            new VerifyWindow(this, folder);
            return false;
        }
        return reply == QMessageBox::Yes;
    }
}
