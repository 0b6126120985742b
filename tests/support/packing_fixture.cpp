/*
 * Builds the inputs of a packaging run, drives the run to its end and gathers what it reported
 * into a PackRun. Dataset records become a plan through plan_for, which reads the same database
 * that set_instruments fills, or come with their plan keys already set from wcs_dataset. pack then
 * makes the top bag, opens the log, exports the metadata, runs the worker and, if the run went
 * through, finishes the bag. Plans also go to JSON and back, and kill_child_after ends a child
 * process part-way through its copies.
 */
#include "support/packing_fixture.h"

#include "bagger/bagit.h"
#include "engine/package_log.h"
#include "engine/top_bag.h"
#include "records/database.h"
#include "records/resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>

#include <fcntl.h>
#include <sys/stat.h>

ordered_json dataset_record(const QString& type, const QString& instrument, const QString& data_path,
                            const QString& status, const ordered_json& additional_data) {
    // ordered_json keeps keys in insertion order, so the order of these assignments is the order
    // of the record's keys in any JSON text made from it.
    ordered_json record = ordered_json::object();
    record["type"] = to_std(type);
    record["instrument"] = to_std(instrument);
    record["short_name"] = "";
    record["release_date"] = "2022-06-01";
    record["data_path"] = to_std(data_path);
    record["status"] = to_std(status);
    record["data_comment"] = "";
    record["uuid"] = nullptr;
    record["additional_data"] = additional_data;
    return record;
}

ordered_json wcs_dataset(const QString& path, const QString& status, const QString& extensions, bool flatten,
                         const ordered_json& additional) {
    ordered_json dataset = dataset_record(QStringLiteral("Water Column Sonar"), QStringLiteral("Sonar A"),
                                          path, status, additional);
    dataset["type_name"] = "WCS";
    dataset["flatten"] = flatten;
    // An empty extensions string is stored as JSON null, not as "", so a dataset without an
    // extension list looks like a row whose FILE_EXTENSIONS is NULL.
    dataset["extensions"] = extensions.isEmpty() ? ordered_json(nullptr) : ordered_json(to_std(extensions));
    dataset["dir_name"] = "SA";
    dataset["bag_name"] = "HX_WCS_SA";
    return dataset;
}

ordered_json cruise_document(const QString& package_id) {
    ordered_json doc = ordered_json::object();
    // Only the first underscore separates the two ids: "HX_01_A" gives cruise_id "HX" and
    // segment_id "01_A", and an id without an underscore gives an empty segment_id.
    const QStringList parts = package_id.split(QLatin1Char('_'));
    doc["cruise_id"] = to_std(parts.value(0));
    doc["segment_id"] = to_std(parts.mid(1).join(QLatin1Char('_')));
    doc["package_id"] = to_std(package_id);
    doc["master_release_date"] = "2023-01-01";
    doc["ship"] = "Tessarine";
    doc["ship_uuid"] = "c5f3e4d6-7d80-4192-acb3-d4e5f6071823";
    doc["departure_port"] = "Honolulu, HI";
    doc["departure_date"] = "2021-03-01";
    doc["arrival_port"] = "Seattle, WA";
    doc["arrival_date"] = "2021-03-20";
    doc["sea_area"] = "North Pacific Ocean";
    // The literal is split because a hex escape takes in every hex digit that follows: joined to
    // "ation", \xa9 would swallow the "a" and no longer be one byte.
    doc["cruise_title"] = "Cr\xc3\xa9"
                          "ation d'\xc3\xa9t\xc3\xa9";
    doc["cruise_purpose"] = "Survey";
    doc["cruise_description"] = "Line \"A\"";
    doc["metadata_author"] = {{"name", "Ana Ruiz"},
                              {"uuid", "0f0e0d0c-0b0a-4908-8706-050403020100"},
                              {"phone", nullptr},
                              {"email", "ana@example.org"}};
    doc["sponsors"] = ordered_json::array({{{"name", "Velmar Institute"}, {"uuid", nullptr}}});
    doc["projects"] = ordered_json::array();
    return doc;
}

// Values are bound by position, so their order must match the column list; USE is fixed at 'Y' for
// each inserted row.
void set_instruments(const QList<InstrumentRow>& rows) {
    QSqlDatabase db = database_connect(QStringLiteral("sourceData.sqlite"));
    run_query(db, QStringLiteral("DELETE FROM INSTRUMENTS"));
    for (const InstrumentRow& row : rows)
        run_query(
            db,
            QStringLiteral("INSERT INTO INSTRUMENTS (NAME, DATA_TYPE, SHORT_NAME, SHORT_TYPE, FLATTEN, "
                           "FILE_EXTENSIONS, UUID, USE) VALUES (?, ?, ?, ?, ?, ?, ?, 'Y')"),
            {row.name, row.data_type, row.short_name, row.short_type, row.flatten, row.extensions, row.uuid});
    database_close(db);
}

PackingPlan plan_for(const ordered_json& datasets) {
    QSqlDatabase db = database_connect(QStringLiteral("sourceData.sqlite"));
    try {
        PackingPlan plan = get_instruments_dic(datasets, db);
        database_close(db);
        return plan;
    } catch (...) {
        // The connection is closed on this path too before the exception goes on to the caller, so
        // a failed plan does not leave it open.
        database_close(db);
        throw;
    }
}

ordered_json plan_to_json(const PackingPlan& plan) {
    // An array of key and datasets pairs, not an object keyed by group, keeps the order of the
    // groups and would keep a repeated key.
    ordered_json json = ordered_json::array();
    for (const PlanGroup& group : plan)
        json.push_back({{"key", to_std(group.key)}, {"datasets", group.datasets}});
    return json;
}

PackingPlan plan_from_json(const ordered_json& json) {
    PackingPlan plan;
    for (const ordered_json& group : json) {
        // at() throws when "key" or "datasets" is missing, so a malformed document fails here
        // instead of giving a shorter plan.
        PlanGroup entry{to_qt(group.at("key").get<std::string>()), {}};
        for (const ordered_json& dataset : group.at("datasets"))
            entry.datasets.push_back(dataset);
        plan.push_back(std::move(entry));
    }
    return plan;
}

int PackRun::count(const QString& prefix) const {
    int n = 0;
    for (const QString& text : updates)
        if (text.startsWith(prefix))
            ++n;
    return n;
}

PackRun pack(const QString& destination, const ordered_json& metadata, const PackingPlan& plan,
             const PackOptions& options) {
    PackRun run;
    // The export, the worker and the finishing step are all given this copy, so the caller's
    // document stays as it was and the result shows the metadata as the run left it.
    run.metadata = metadata;
    const QDateTime start_time = QDateTime::currentDateTime();
    const QString package_id = json_string(metadata, "package_id");
    QDir().mkpath(destination);
    BagIt main_bag(QDir(destination).filePath(package_id), true, options.settings.bag_write_fault);
    main_bag.complete();
    reset_logging(product_logger_name, main_bag.bag_directory, package_id);
    get_logger(product_logger_name)->info("Starting packaging " + main_bag.bag_directory.toStdString());
    get_logger(product_logger_name)->info("Orvelle version: 3.3.2");
    try {
        export_metadata(main_bag, run.metadata);
    } catch (const std::exception& error) {
        // The window ends the run here ("Packaging Aborted"), before the worker starts.
        run.errors.append(error_text(error));
        close_logging(product_logger_name);
        return run;
    }

    // Both flags are declared before the packer and so outlive it. PackControl changes them from
    // handlers: stop() clears `packing`, while interrupt() only requests an interruption and
    // leaves the flag alone.
    std::atomic<bool> packing{true};
    std::atomic<bool> skip{false};
    PackerInputs inputs(main_bag, run.metadata, packing, skip);
    inputs.instruments = plan;
    inputs.docs_path = options.docs_path;
    inputs.tracking_path = options.tracking_path;
    inputs.version = QStringLiteral("3.3.2");
    inputs.local_data_path =
        options.local_data_path.isEmpty()
            ? relative_path(QStringLiteral("database"), QStringLiteral("localData.sqlite"))
            : options.local_data_path;
    inputs.settings = options.settings;

    Packer packer(inputs);
    PackControl control{packer, packing, skip};
    QMutex mutex;
    // Direct connections run these slots in whichever thread emits, so appends to the result's
    // lists take the lock. It is released before a handler is called, since a handler that led to
    // another signal in the same thread would otherwise deadlock on this non-recursive mutex.
    const auto record = [&](QStringList& list, const QString& text) {
        QMutexLocker lock(&mutex);
        list.append(text);
    };
    // The connection must be direct: this thread blocks in wait() below and runs no event loop, so
    // a queued slot would not run during the packing. It also means a handler has set its flags
    // before the worker returns from the emit.
    QObject::connect(
        &packer.signals, &PackingSignals::update, &packer.signals,
        [&](const QString& text) {
            record(run.updates, text);
            if (options.handlers.update)
                options.handlers.update(control, text);
        },
        Qt::DirectConnection);
    QObject::connect(
        &packer.signals, &PackingSignals::packing_error, &packer.signals,
        [&](const QString& text) { record(run.errors, text); }, Qt::DirectConnection);
    QObject::connect(
        &packer.signals, &PackingSignals::copy_error, &packer.signals,
        [&](const QString& source, const QString& error) {
            {
                QMutexLocker lock(&mutex);
                run.copy_errors.append({source, error});
            }
            if (options.handlers.copy_error)
                options.handlers.copy_error(control, source, error);
        },
        Qt::DirectConnection);
    QObject::connect(
        &packer.signals, &PackingSignals::multi_raw, &packer.signals,
        [&](const QString& text) {
            record(run.raw_questions, text);
            if (options.handlers.multi_raw)
                options.handlers.multi_raw(control, text);
        },
        Qt::DirectConnection);

    // Qt is not built with ThreadSanitizer, which so does not see the wait for the thread as ordering what
    // the thread did before what follows here; the flag that the thread sets as it ends does.
    std::atomic<bool> ended{false};
    QObject::connect(
        &packer, &QThread::finished, &packer, [&ended] { ended = true; }, Qt::DirectConnection);
    packer.start();
    packer.wait();
    // wait() also returns at once for a thread that never started, so the flag, set only by the
    // finished signal, is what proves that the worker ran to its end.
    if (!ended)
        qFatal("The packing thread did not end");
    // The worker has ended, so its results and the lists can be read without the lock. The flag is
    // read only now because a handler may clear it at any time during the run.
    run.went_through = packing.load();
    run.problems = packer.problems();
    run.unclaimed = packer.unclaimed();
    run.plan = packer.instruments();
    if (run.went_through && options.finish) {
        // Connected only after the worker has ended, so finish_updates holds no text that the bag
        // emitted while it was created or filled.
        QObject::connect(&main_bag.signals, &BagSignals::update, &main_bag.signals,
                         [&](const QString& text) { run.finish_updates.append(text); });
        try {
            finish_top_bag(main_bag, run.metadata, start_time);
            run.finished = true;
        } catch (const std::exception& error) {
            // A failure while finishing leaves went_through true and finished false, which lets a
            // test tell it from a run that stopped in the worker.
            run.finish_error = QString::fromStdString(error.what());
        }
    }
    close_logging(product_logger_name);
    close_logging(packer_logger_name);
    return run;
}

QStringList log_lines(const QString& path) {
    // Anchored at the line's start, so a date later in the line stays: "2022-06-01 12:00:00
    // INFO:Packer: x" becomes "INFO:Packer: x".
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    QStringList lines;
    const QString text = QString::fromUtf8(read_file(path));
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.remove(stamp));
    return lines;
}

ChildEnd kill_child_after(const QString& program, const QString& job_file, int copies) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {job_file});
    if (!child.waitForStarted())
        return ChildEnd::not_started;
    int seen = 0;
    QByteArray pending;
    // With `copies` at zero or below the loop is skipped and the child is killed right after its
    // start. The 20 s limit applies to each wait for output, not to the whole run.
    while (seen < copies) {
        if (!child.waitForReadyRead(20000))
            return ChildEnd::ended; // ended (or hung) before the kill point
        // A read can end in the middle of a line, so the rest is kept for the next one: "COPYI"
        // followed by "NG: a\n" counts once, when the newline arrives.
        pending += child.readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            if (pending.startsWith("COPYING: "))
                ++seen;
            pending.remove(0, end + 1);
        }
    }
    // The child keeps working between its announcement and the kill, and one read may bring
    // several announcements, so `copies` is the least number announced, not an exact stopping
    // point.
    child.kill();
    child.waitForFinished();
    // The child may have exited by itself just before the kill; only an end by a signal is
    // reported as CrashExit, so a normal exit still counts as ended.
    return child.exitStatus() == QProcess::CrashExit ? ChildEnd::killed : ChildEnd::ended;
}
