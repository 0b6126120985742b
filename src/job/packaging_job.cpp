#include "job/packaging_job.h"

#include "bagger/amount_text.h"
#include "bagger/bagit.h"
#include "bagger/exceptions.h"
#include "engine/extension_filter.h"
#include "engine/package_log.h"
#include "engine/packer.h"
#include "engine/packing_plan.h"
#include "engine/top_bag.h"
#include "job/cruise_metadata.h"
#include "job/field_checks.h"
#include "records/database.h"
#include "records/resources.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

QString aborted_text(const QString& error) {
    return QStringLiteral("Packaging aborted due to error \"%1\". Sorry but no additional information is "
                          "available. Please contact Velmar for assistance if this error message does not "
                          "provide enough information.")
        .arg(error);
}

QString directory_error_text(const QString& error) {
    return QStringLiteral("Encountered the error %1. Check the path entered for the destination directory.")
        .arg(error);
}

const QString stopped_on_error =
    QStringLiteral("Packaging stopped due to error. Try fixing error and try again.");

// How many problems the account names before it counts the rest.
constexpr int problems_named = 5;

// The span of recent progress the rate is taken over.
constexpr qint64 rate_span_ms = 5000;

QString files_of(int done, int total) {
    return QStringLiteral("%1 of %2 files").arg(done).arg(total);
}

} // namespace

QString progress_text(const JobProgress& progress) {
    QString text = files_of(progress.files_done, progress.files_total);
    if (progress.bytes_total <= 0 && progress.bytes_done <= 0)
        return text;
    text +=
        QStringLiteral(", %1 of %2").arg(bytes_text(progress.bytes_done), bytes_text(progress.bytes_total));
    if (progress.rate > 0) {
        text += QStringLiteral(", %1/s").arg(bytes_text(qint64(progress.rate)));
        if (progress.seconds_left >= 0)
            text += QStringLiteral(", %1 left").arg(duration_text(progress.seconds_left));
    }
    return text;
}

QString account_text(const JobOutcome& outcome) {
    const JobAccount& account = outcome.account;
    QStringList lines;
    lines.append(
        QStringLiteral("The package is the folder %1.").arg(QDir::toNativeSeparators(account.package)));
    lines.append(QStringLiteral("It holds %1 %2, %3; this run copied %4 into it.")
                     .arg(account.contents.files)
                     .arg(account.contents.files == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                          bytes_text(account.contents.bytes), bytes_text(account.bytes_copied)));
    int left_out = 0;
    for (const int count : account.left_out)
        left_out += count;
    if (left_out > 0)
        lines.append(
            QStringLiteral("The extension filter left out %1 (%2).")
                .arg(left_out == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(left_out),
                     extension_counts_text(account.left_out)));
    if (!outcome.problems.isEmpty()) {
        lines.append(outcome.problems.size() == 1
                         ? QStringLiteral("1 problem:")
                         : QStringLiteral("%1 problems:").arg(outcome.problems.size()));
        for (int i = 0; i < outcome.problems.size() && i < problems_named; ++i)
            lines.append(QStringLiteral("- ") + outcome.problems.at(i));
        if (outcome.problems.size() > problems_named)
            lines.append(QStringLiteral("... and %1 more, listed in the package log.")
                             .arg(outcome.problems.size() - problems_named));
    }
    return lines.join(QLatin1Char('\n'));
}

PackagingJob::PackagingJob(PackageRecord record, QSqlDatabase source, QSqlDatabase local,
                           JobSettings settings, Answerer answerer, QObject* parent)
    : QObject(parent), record_(std::move(record)), source_(std::move(source)), local_(std::move(local)),
      settings_(std::move(settings)), answerer_(std::move(answerer)) {
    if (settings_.version.isEmpty())
        settings_.version = QString::fromLatin1(orvelle_version);
    if (settings_.local_data_path.isEmpty())
        settings_.local_data_path = database_path(QStringLiteral("localData.sqlite"));
    if (!settings_.destination.isEmpty())
        record_.destination_path = settings_.destination;
    ticker_.setInterval(std::max(1, settings_.progress_interval_ms));
    connect(&ticker_, &QTimer::timeout, this, &PackagingJob::tick);
}

PackagingJob::~PackagingJob() {
    if (packer_) {
        packer_->requestInterruption();
        packer_->wait();
    }
}

bool PackagingJob::worker_running() const {
    return packer_ && packer_->isRunning();
}

JobAnswer PackagingJob::ask(const JobQuestion& question) {
    return answerer_ ? answerer_(question) : JobAnswer::no;
}

void PackagingJob::end(JobOutcome::Status status) {
    if (finished_)
        return;
    finished_ = true;
    outcome_.status = status;
    outcome_.problems = problems_;
    Q_EMIT finished(outcome_);
}

void PackagingJob::refuse(JobOutcome::Status status, const QString& error) {
    outcome_.error = error;
    end(status);
}

void PackagingJob::fail(const QString& title, const QString& text, const QString& status_text) {
    Q_EMIT status(status_text);
    Q_EMIT failure(title, text);
}

bool PackagingJob::start() {
    start_time_ = QDateTime::currentDateTime();
    checks_ = settings_.checks ? settings_.checks(record_)
                               : check_record(record_, source_, local_, QDate::currentDate());
    const QStringList critical = checks_.critical_texts();
    const QStringList warnings = checks_.warning_texts();
    if (!critical.isEmpty() || !warnings.isEmpty()) {
        JobQuestion question;
        question.kind = JobQuestion::Kind::entry_errors;
        question.title = QStringLiteral("Data Entry Errors");
        question.critical = critical;
        question.warnings = warnings;
        question.findings = checks_.findings;
        // With critical findings there is nothing to answer but "Fix Data".
        if (ask(question) != JobAnswer::go_on || !critical.isEmpty()) {
            refuse(JobOutcome::Status::not_started);
            return false;
        }
    }
    settings_.packer.destination = checks_.destination;

    metadata_ = package_document(record_, source_, local_);
    const QString package = json_string(metadata_, "package_id");
    const QString destination = record_.destination_path.toString();
    // The top bag is made only as a direct child of the destination, named by the package ID itself: a
    // package ID that is a path ("../x", "a/b", "/x", ".") would put the package somewhere else, perhaps into
    // another package. The checks refuse such IDs; this holds whatever reaches this point.
    const std::optional<QString> path = package_directory(destination, package);
    if (!path) {
        const QString text = QStringLiteral("The package ID %1 does not name a directory directly inside the "
                                            "destination directory %2")
                                 .arg(package, destination);
        Q_EMIT failure(QStringLiteral("Error Creating Package Directory"), directory_error_text(text));
        Q_EMIT status(QStringLiteral("Packaging terminated due to %1").arg(text));
        refuse(JobOutcome::Status::failed, text);
        return false;
    }
    package_path_ = *path;
    if (!prepare_package())
        return false;
    start_worker();
    return true;
}

bool PackagingJob::prepare_package() {
    const QString package = json_string(metadata_, "package_id");
    const bool existed = QFileInfo(package_path_).isDir();
    if (existed) {
        JobQuestion question;
        question.kind = JobQuestion::Kind::existing_package;
        question.title = QStringLiteral("Overwrite Danger");
        question.text =
            QStringLiteral("A package with ID %1 already exists. Do you want to continue?").arg(package) +
            QStringLiteral("\n\nIt is the folder %1. Yes resumes it: the files already there are checked and "
                           "kept, and nothing is deleted.")
                .arg(QDir::toNativeSeparators(package_path_));
        if (ask(question) != JobAnswer::go_on) {
            refuse(JobOutcome::Status::not_started);
            return false;
        }
    }

    // An existing directory is resumed as a package only when it holds nothing but a package's parts; opening
    // it writes nothing. A new package directory is made only once the run can go ahead.
    std::unique_ptr<BagIt> bag;
    const auto open_bag = [&] {
        try {
            // A manifest that an earlier run left damaged (cut off by a full disk, or by a kill) cannot
            // vouch for the copies it lists: it is read as empty, and the run compares those copies with
            // their sources.
            bag = std::make_unique<BagIt>(package_path_, true, settings_.packer.bag_write_fault,
                                          top_manifest_scope());
            if (existed) {
                const QStringList foreign = bag->foreign_entries();
                if (!foreign.isEmpty())
                    throw std::runtime_error(
                        QStringLiteral("The directory %1 is not a package: it holds %2. Choose another "
                                       "destination directory, or move that directory away")
                            .arg(QDir::toNativeSeparators(package_path_), foreign.join(QStringLiteral(", ")))
                            .toStdString());
            }
        } catch (const std::exception& error) {
            const QString text = error_text(error);
            Q_EMIT failure(QStringLiteral("Error Creating Package Directory"), directory_error_text(text));
            Q_EMIT status(existed ? QStringLiteral("Packaging terminated due to \"%1\"").arg(text)
                                  : QStringLiteral("Packaging terminated due to %1").arg(text));
            refuse(JobOutcome::Status::failed, text);
            return false;
        }
        return true;
    };
    if (existed && !open_bag())
        return false;
    const QString bag_directory = QDir::cleanPath(QFileInfo(package_path_).absoluteFilePath());

    // Whether the run can go ahead is decided before anything is written into an existing package: the plan,
    // the names of its directories and bags against what the package already holds, the sources, the
    // calibration paths, what every bag-info file needs, and the several-raw-datasets question.
    const ordered_json datasets = record_datasets(record_, source_);
    PackingPlan plan;
    try {
        plan = get_instruments_dic(datasets, source_);
    } catch (const std::exception& error) {
        const QString text = error_text(error);
        fail(QStringLiteral("Packaging Aborted"), aborted_text(text), stopped_on_error);
        refuse(JobOutcome::Status::failed, text);
        return false;
    }
    try {
        get_dir_names(plan, QFileInfo(QDir::cleanPath(package_path_)).fileName());
        check_sources_outside_package(plan, record_.docs_path ? record_.docs_path->toString() : QString(),
                                      bag_directory);
        check_additional_paths(plan);
        check_existing_bags(plan, bag_directory);
        BagIt::check_baginfo(metadata_);
    } catch (const std::exception& error) {
        const QString text =
            QStringLiteral(" Error \"%1\" occurred while packing data,").arg(error_text(error));
        Q_EMIT status(text);
        fail(QStringLiteral("Packaging Aborted"), aborted_text(text), stopped_on_error);
        refuse(JobOutcome::Status::failed, text);
        return false;
    }
    const QString raw_message = raw_check_message(datasets);
    if (!raw_message.isEmpty()) {
        JobQuestion question;
        question.kind = JobQuestion::Kind::multiple_raw;
        question.title = QStringLiteral("Multiple Raw Datasets");
        question.text = raw_message;
        if (ask(question) != JobAnswer::go_on) {
            Q_EMIT status(QStringLiteral("Packaging stopped. Correct issue and restart."));
            refuse(JobOutcome::Status::not_started);
            return false;
        }
    }

    if (!existed && !open_bag())
        return false;
    try {
        // What a killed earlier run left half-made is completed.
        bag->complete();
        bag_ = std::move(bag);
        reset_logging(product_logger_name, bag_->bag_directory, package);
        get_logger(product_logger_name)->info("Starting packaging {}", to_std(bag_->bag_directory));
        get_logger(product_logger_name)->info("Orvelle version: {}", to_std(settings_.version));
        export_metadata(*bag_, metadata_);
    } catch (const std::exception& error) {
        // The package log or the top document could not be made: nothing has been copied yet.
        const QString text = error_text(error);
        get_logger(product_logger_name)->critical("{}", to_std(text));
        close_logging(product_logger_name);
        fail(QStringLiteral("Packaging Aborted"), aborted_text(text), stopped_on_error);
        refuse(JobOutcome::Status::failed, text);
        return false;
    }
    plan_ = std::move(plan);
    return true;
}

void PackagingJob::start_worker() {
    PackerInputs inputs(*bag_, metadata_, packing_, skip_);
    inputs.instruments = std::move(plan_);
    inputs.docs_path = record_.docs_path ? record_.docs_path->toString() : QString();
    const ordered_json omics = metadata_.contains("omics") ? metadata_["omics"] : ordered_json();
    inputs.tracking_path = omics.is_object() ? json_string(omics, "tracking_path") : QString();
    inputs.version = settings_.version;
    inputs.local_data_path = settings_.local_data_path;
    inputs.settings = settings_.packer;
    inputs.raw_confirmed = true;
    packer_ = std::make_unique<Packer>(std::move(inputs));
    connect(&packer_->signals, &PackingSignals::update, this, &PackagingJob::worker_status,
            Qt::QueuedConnection);
    connect(&packer_->signals, &PackingSignals::packing_error, this, &PackagingJob::packing_error,
            Qt::QueuedConnection);
    connect(&packer_->signals, &PackingSignals::copy_error, this, &PackagingJob::copy_error,
            Qt::QueuedConnection);
    connect(packer_.get(), &QThread::finished, this, &PackagingJob::worker_finished, Qt::QueuedConnection);
    stopped_ = false;
    skip_ = false;
    packing_ = true;
    const FileTotals totals = expected_totals(record_);
    progress_ = JobProgress{};
    // The files the checks found the run would take (after the extension filter); without that
    // reckoning, every file of the sources.
    progress_.files_total = checks_.files_to_take >= 0 ? checks_.files_to_take : totals.files;
    // The bytes to copy are those the checks found not yet in place; without that reckoning, all of them.
    progress_.bytes_total = checks_.bytes_to_copy >= 0 ? checks_.bytes_to_copy : totals.bytes;
    samples_.clear();
    clock_.start();
    Q_EMIT progress(progress_);
    packer_->start();
    ticker_.start();
}

void PackagingJob::tick() {
    if (!packer_)
        return;
    const qint64 bytes = packer_->signals.bytes_copied.load(std::memory_order_relaxed);
    const qint64 now = clock_.elapsed();
    samples_.push_back({now, bytes});
    // The rate over the last few seconds: it follows a change of pace (small files, then a large one)
    // without jumping with every reading.
    while (samples_.size() > 2 && now - samples_[1].ms >= rate_span_ms)
        samples_.pop_front();
    const Sample& first = samples_.front();
    const bool moved = bytes != progress_.bytes_done;
    progress_.bytes_done = bytes;
    progress_.bytes_total = std::max(progress_.bytes_total, bytes);
    if (now - first.ms >= 1000 && bytes > first.bytes) {
        progress_.rate = double(bytes - first.bytes) * 1000.0 / double(now - first.ms);
        progress_.seconds_left = qint64(double(progress_.bytes_total - bytes) / progress_.rate);
    } else if (now - first.ms >= rate_span_ms) {
        progress_.rate = 0; // nothing copied for a while: no rate, no time left
        progress_.seconds_left = -1;
    }
    if (moved || now / 1000 != (now - settings_.progress_interval_ms) / 1000)
        Q_EMIT progress(progress_);
}

QString PackagingJob::files_text() const {
    return files_of(progress_.files_done, progress_.files_total);
}

void PackagingJob::worker_status(const QString& text) {
    for (const QLatin1String prefix : {QLatin1String("COPYING: "), QLatin1String("SKIPPING: ")}) {
        if (!text.startsWith(prefix))
            continue;
        // Counted also after a stop: the file whose copy was under way when the run stopped is finished.
        ++progress_.files_done;
        progress_.bytes_done = packer_->signals.bytes_copied.load(std::memory_order_relaxed);
        progress_.bytes_total = std::max(progress_.bytes_total, progress_.bytes_done);
        Q_EMIT progress(progress_);
    }
    // A stopped run walks the rest of its plan to keep every bag valid, copying nothing: what it says then
    // would only bury the line that says it stopped.
    if (!stopped_)
        Q_EMIT status(text);
}

void PackagingJob::stop() {
    if (finished_)
        return; // the run has ended as it ended
    packing_ = false;
    if (stopped_)
        return;
    stopped_ = true;
    outcome_.status = JobOutcome::Status::stopped;
    if (packer_)
        packer_->requestInterruption();
}

void PackagingJob::copy_error(const QString& source, const QString& error) {
    // A question of a run that was already stopped: the worker's wait ends on the interruption request, and
    // that run's top bag is never finished.
    if (stopped_)
        return;
    JobQuestion question;
    question.kind = JobQuestion::Kind::copy_problem;
    question.title = QStringLiteral("File Copy Problem");
    question.text =
        QStringLiteral("File %1 has failed to copy for 5 minutes because of error \"%2\". Either fix "
                       "the problem and press Continue to resume packaging, click Skip File to "
                       "move on to next file, or press Abort Packaging to stop packaging.")
            .arg(source, error);
    question.source = source;
    question.error = error;
    const JobAnswer answer = ask(question);
    if (stopped_)
        return; // stopped while the question was open
    if (answer == JobAnswer::go_on) {
        packing_ = true;
    } else if (answer == JobAnswer::abort) {
        stopped_ = true;
        outcome_.status = JobOutcome::Status::aborted;
        packer_->requestInterruption();
        get_logger(product_logger_name)
            ->critical("You aborted packaging because of \"{}\" while copying {}", to_std(error),
                       to_std(source));
        Q_EMIT status(QStringLiteral("You aborted packaging!"));
    } else {
        // "Skip File", and a question closed without an answer. The run ends with a count that says so.
        problems_.append(QStringLiteral("%1 was skipped due to copying error \"%2\"").arg(source, error));
        skip_ = true;
        packing_ = true;
    }
}

void PackagingJob::packing_error(const QString& error) {
    if (packer_) {
        packer_->quit();
        packer_->wait();
    }
    if (stopped_) {
        // A run already stopped or aborted, which met an error while it wound down (often the full disk it
        // was aborted for): the user has had the question; the error goes into the account of where the
        // run ended, not into a second box.
        if (late_error_.isEmpty())
            late_error_ = error.trimmed();
        return;
    }
    stopped_ = true;
    outcome_.status = JobOutcome::Status::failed;
    outcome_.error = error;
    fail(QStringLiteral("Packaging Aborted"), aborted_text(error), stopped_on_error);
}

void PackagingJob::tell_end() {
    const QString where = QStringLiteral("at %1").arg(files_text());
    QString line;
    QString log;
    switch (outcome_.status) {
    case JobOutcome::Status::stopped:
        line = QStringLiteral("Packaging stopped %1; %2.").arg(where, settings_.resume_hint);
        log =
            QStringLiteral("Packaging stopped by the user %1; the package is not finished, and the next run "
                           "resumes it")
                .arg(where);
        break;
    case JobOutcome::Status::aborted:
        line = QStringLiteral("You aborted packaging! It ended %1; %2.").arg(where, settings_.resume_hint);
        log = QStringLiteral("Packaging aborted %1; the package is not finished, and the next run resumes it")
                  .arg(where);
        break;
    default:
        line = stopped_on_error + QStringLiteral(" It ended %1.").arg(where);
        log = QStringLiteral("Packaging ended on an error %1; the package is not finished").arg(where);
        break;
    }
    if (!late_error_.isEmpty())
        log += QStringLiteral(" (while it wound down: %1)").arg(late_error_);
    if (bag_)
        get_logger(product_logger_name)->warn("{}", to_std(log));
    Q_EMIT status(line);
}

void PackagingJob::fill_account() {
    JobAccount& account = outcome_.account;
    account.package = package_path_;
    account.bytes_copied = packer_ ? packer_->signals.bytes_copied.load() : 0;
    account.left_out = packer_ ? packer_->left_out() : QHash<QString, int>();
    account.contents = file_totals({package_path_});
}

void PackagingJob::worker_finished() {
    if (finished_)
        return;
    ticker_.stop();
    if (!packing_ || stopped_ || !bag_) {
        // Stopped, aborted or ended on an error: the status line and the package log say where.
        if (outcome_.status == JobOutcome::Status::pending)
            outcome_.status = JobOutcome::Status::failed;
        tick();
        tell_end();
        close_logging(product_logger_name);
        end(outcome_.status);
        return;
    }
    // What the worker left out or found wrong: the run ends with its problems counted, not as a clean
    // success.
    problems_ += packer_->problems();
    Q_EMIT finishing();
    try {
        finish_top_bag(*bag_, metadata_, start_time_);
    } catch (const std::exception& failure_) {
        packing_ = false;
        close_logging(product_logger_name);
        const QString text = error_text(failure_);
        outcome_.error = text;
        fail(QStringLiteral("Packaging Aborted"), aborted_text(text), stopped_on_error);
        end(JobOutcome::Status::failed);
        return;
    }
    packing_ = false;
    // The expected counts were reckoned before the run; a run that went through has done all there was.
    const qint64 copied = packer_->signals.bytes_copied.load();
    progress_.bytes_done = copied;
    progress_.bytes_total = copied;
    progress_.files_total = std::max(progress_.files_done, progress_.files_total);
    progress_.files_done = progress_.files_total;
    progress_.seconds_left = -1; // nothing is left
    Q_EMIT progress(progress_);
    Q_EMIT status(QStringLiteral("Packaging completed"));
    fill_account();
    end(JobOutcome::Status::created);
}
