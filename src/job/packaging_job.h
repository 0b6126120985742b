#pragma once
// A packaging run of one package record, from the checks to the finished top bag, without a window: the
// checks, the metadata document, the top bag, the logs, the plan, the worker and the finish. Questions (the
// findings of the checks, an existing package, several raw datasets, a file that keeps failing to copy) go to
// the caller's answerer, which the window answers with its message boxes and the command line with its
// options. Progress and status are signals. The job lives on the thread that made it (the window's, or the
// command line's event loop); only its worker runs elsewhere.
//
// A run that cannot go ahead (the checks refused it, the plan does not fit the package on disk, a path is
// missing, the answer was No) is refused before anything is written into an existing package: the package
// stays as it was.

#include "engine/copy_pipeline.h"
#include "engine/packing_plan.h"
#include "engine/source_walk.h"
#include "job/record_checks.h"
#include "records/package_record.h"

#include "bagger/json_text.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class BagIt;
class Packer;

struct JobQuestion {
    enum class Kind {
        entry_errors,     // the checks found something: go on (only without critical findings) or not
        existing_package, // the package directory exists: resume it or not
        multiple_raw,     // an instrument has several raw datasets: go on or not
        copy_problem,     // a file keeps failing to copy: try again, skip it, or abort
    };
    Kind kind = Kind::entry_errors;
    QString title;                  // the window's title for the question
    QString text;                   // the question as the window asks it
    QStringList critical;           // entry_errors: the critical findings' texts
    QStringList warnings;           // entry_errors: the warnings' texts
    QVector<CheckFinding> findings; // entry_errors: the findings themselves, with the fields they concern
    QString source;                 // copy_problem: the file
    QString error;                  // copy_problem: why it failed
};

// go_on: Yes, Continue; no: No, Fix Data; skip_file: Skip File; abort: Abort Packaging.
enum class JobAnswer { go_on, no, skip_file, abort };

// What a run did, for the account at its end.
struct JobAccount {
    QString package;              // the package folder
    FileTotals contents;          // the files and bytes the package holds once the run ended
    qint64 bytes_copied = 0;      // bytes copied into it by this run
    QHash<QString, int> left_out; // files the extension filter left out, by extension
};

struct JobOutcome {
    enum class Status {
        pending,     // not started, or running
        not_started, // the checks or a question said no; nothing was written
        failed,      // an error ended or refused the run (`error`)
        stopped,     // stopped by the caller; the next run resumes the package
        aborted,     // a copy problem was answered Abort Packaging
        created,     // the package is finished; `problems` lists what was left out or found wrong
    };
    Status status = Status::pending;
    QString error;
    QStringList problems;
    JobAccount account; // filled once the worker has run
};

// How far a run has come: files begun of files expected, and the bytes copied of the bytes to copy (those of
// the files not yet in place in the package), with the rate of the last seconds and the time left at that
// rate. The expected counts are reckoned before the run from the sources.
struct JobProgress {
    int files_done = 0;
    int files_total = 0;
    qint64 bytes_done = 0;
    qint64 bytes_total = 0;
    double rate = 0;          // bytes per second; 0 while not known
    qint64 seconds_left = -1; // -1 while not known
};

// "20 of 34 files, 1.1 GB of 1.9 GB, 480 MB/s, 0:02 left": the rate and time left once they are known, the
// bytes when there are bytes to copy.
QString progress_text(const JobProgress& progress);

// The account of a run that created its package: where it is, what it holds, what the extension filter left
// out and the problems (the first few, then how many more), one statement per line.
QString account_text(const JobOutcome& outcome);

struct JobSettings {
    QString destination; // where the package is made; empty for the record's own destination
    PackerSettings packer;
    QString version;         // for the logs; empty for the program's
    QString local_data_path; // localData.sqlite copied into every bag; empty for the delivered one
    // The checks before the run; by default check_record against the job's databases and today's date.
    std::function<CheckResult(const PackageRecord&)> checks;
    // How the status line at the end of a stopped run says it is resumed.
    QString resume_hint = QStringLiteral("Package Data resumes it");
    // How often the bytes copied are read for the progress.
    int progress_interval_ms = 250;
};

class PackagingJob : public QObject {
    Q_OBJECT

public:
    using Answerer = std::function<JobAnswer(const JobQuestion&)>;

    PackagingJob(PackageRecord record, QSqlDatabase source, QSqlDatabase local, JobSettings settings,
                 Answerer answerer, QObject* parent = nullptr);
    // Asks a running worker to end and waits for it.
    ~PackagingJob() override;

    // Runs the checks, asks what needs asking, prepares the package and starts the worker. False when the
    // run did not start (the outcome says why; `finished` has been emitted).
    bool start();
    // Stops a running run as "Stop Packaging" does: the worker ends after the unit of work at hand, and the
    // package is left for the next run to resume. `finished` follows once the worker has ended.
    void stop();

    bool worker_running() const;
    bool is_finished() const { return finished_; }
    const JobOutcome& outcome() const { return outcome_; }
    // The worker of the run, while the job lives; null before it started.
    Packer* packer() const { return packer_.get(); }
    const ordered_json& document() const { return metadata_; }
    QString package_path() const { return package_path_; }
    const CheckResult& checks() const { return checks_; }

Q_SIGNALS:
    // Every status text of the run, as the window's status line shows them ("COPYING: …").
    void status(const QString& text);
    // A file was begun (copied or found in place); after the last, everything is done.
    void progress(const JobProgress& progress);
    // The worker has ended and the top bag is about to be finished (which prints its execution time).
    void finishing();
    // An error that ends or refuses the run, as the window's error box shows it.
    void failure(const QString& title, const QString& text);
    // The run has ended (also when it never started). Emitted once.
    void finished(const JobOutcome& outcome);

private:
    JobAnswer ask(const JobQuestion& question);
    void refuse(JobOutcome::Status status, const QString& error = QString());
    void fail(const QString& title, const QString& text, const QString& status_text);
    bool prepare_package();
    void start_worker();
    void worker_status(const QString& text);
    void copy_error(const QString& source, const QString& error);
    void packing_error(const QString& error);
    void worker_finished();
    void end(JobOutcome::Status status);
    // Reads the bytes copied so far and tells the progress when it moved.
    void tick();
    // "20 of 34 files"
    QString files_text() const;
    // Says on the status line and in the package log where a run that did not finish ended.
    void tell_end();
    void fill_account();

    PackageRecord record_;
    QSqlDatabase source_;
    QSqlDatabase local_;
    JobSettings settings_;
    Answerer answerer_;
    CheckResult checks_;
    ordered_json metadata_;
    QString package_path_;
    PackingPlan plan_;
    QDateTime start_time_;
    std::unique_ptr<BagIt> bag_;
    std::unique_ptr<Packer> packer_;
    std::atomic<bool> packing_{false};
    std::atomic<bool> skip_{false};
    bool stopped_ = false; // stopped, aborted or failed: the top bag is never finished
    bool finished_ = false;
    QStringList problems_;
    JobProgress progress_;
    QTimer ticker_;
    QElapsedTimer clock_;
    struct Sample {
        qint64 ms;
        qint64 bytes;
    };
    std::deque<Sample> samples_; // the bytes copied over the last seconds, for the rate
    QString late_error_;         // an error met while a stopped run wound down
    JobOutcome outcome_;
};
