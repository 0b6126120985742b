#pragma once
// Fixtures for the packing engine's tests: a working directory that can be kept for inspection, source files
// with chosen times, dataset records and a cruise document as the window builds them, reference rows for the
// plan, and a packaging run driven the way the main window drives it (top bag, package log, top metadata
// document, worker, finishing).

#include "bagger/json_text.h"
#include "engine/packer.h"
#include "support/test_files.h"
#include "support/test_output_dir.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

// The engine tests' working directory (kept under $ORVELLE_KEEP_TEST_OUTPUT when that names a directory).
class TestWorkspace : public TestOutputDir {
public:
    using TestOutputDir::TestOutputDir;
    QString file(const QString& relative) const { return filePath(relative); }
};

// A dataset record as a dataset row yields it (base keys in their order).
ordered_json dataset_record(const QString& type, const QString& instrument, const QString& data_path,
                            const QString& status,
                            const ordered_json& additional_data = ordered_json::array());
// A planned "Water Column Sonar" dataset of "Sonar A" reading `path`, in directory "SA" of bag "HX_WCS_SA",
// with the plan's keys (extensions, flattening) as given.
ordered_json wcs_dataset(const QString& path, const QString& status, const QString& extensions = QString(),
                         bool flatten = false, const ordered_json& additional = ordered_json::array());
// A cruise-level metadata document with an author, a sponsor and a title with accented letters.
ordered_json cruise_document(const QString& package_id);

struct InstrumentRow {
    QString name, data_type, short_name, short_type, flatten;
    QVariant extensions, uuid;
};
// Replaces every INSTRUMENTS row of the resource root's sourceData.sqlite with these rows.
void set_instruments(const QList<InstrumentRow>& rows);
// The plan for these records from the resource root's sourceData.sqlite.
PackingPlan plan_for(const ordered_json& datasets);

ordered_json plan_to_json(const PackingPlan& plan);
PackingPlan plan_from_json(const ordered_json& json);

// The window's side of a running worker: its flags and its interruption, answered the way the window answers.
struct PackControl {
    Packer& packer;
    std::atomic<bool>& packing;
    std::atomic<bool>& skip;
    void go_on() { packing.store(true); } // "Yes" to the raw question, "Continue"
    void skip_file() {                    // "Skip File": skip before packing
        skip.store(true);
        packing.store(true);
    }
    void interrupt() { packer.requestInterruption(); } // "No", "Abort Packaging"
    void stop() {                                      // "Stop Packaging"
        packing.store(false);
        packer.requestInterruption();
    }
};

// Handlers run in the worker's thread, right when the worker emits.
struct PackHandlers {
    std::function<void(PackControl&, const QString&)> update;
    std::function<void(PackControl&, const QString& source, const QString& error)> copy_error;
    std::function<void(PackControl&, const QString&)> multi_raw;
};

struct PackOptions {
    QString docs_path;
    QString tracking_path;
    QString local_data_path; // defaults to the resource root's localData.sqlite
    PackerSettings settings;
    PackHandlers handlers;
    bool finish = true; // finish the top bag when the run went through
};

struct PackRun {
    QStringList updates;
    QStringList errors;
    QList<QPair<QString, QString>> copy_errors;
    QStringList raw_questions;
    QStringList finish_updates; // the top bag's own update texts while it is finished
    QStringList problems;       // what the worker left out or found wrong without ending the run
    QStringList unclaimed;      // package files and directories the run found without a source
    PackingPlan plan;           // the plan as the run completed it (directory and bag names)
    bool went_through = false;  // `packing` still true when the thread ended
    bool finished = false;
    QString finish_error;
    ordered_json metadata;
    int count(const QString& prefix) const;
};

// Packs `plan` into <destination>/<package_id> as the main window does; `metadata` is the cruise document
// with its "instruments".
PackRun pack(const QString& destination, const ordered_json& metadata, const PackingPlan& plan,
             const PackOptions& options = PackOptions());

// Log lines without their time stamp ("INFO:Packer: COPYING: ..."); lines of another form are kept whole.
QStringList log_lines(const QString& path);

// How a packaging run in a child process ended for the test that started it.
enum class ChildEnd { killed, ended, not_started };
// Starts `program` (the packaging child) on a job file and kills it (SIGKILL) once it has announced `copies`
// copies on its output; a child that ends (or stays silent for 20 s) before is not killed.
ChildEnd kill_child_after(const QString& program, const QString& job_file, int copies);
