#pragma once
// The packing worker: a thread made for one run. It names every dataset's directory and bag, asks (through
// the window) whether several raw datasets of one instrument are wanted, copies the documents and the omics
// tracking sheet into the top bag, then packs each group of the plan into an instrument bag inside the top
// bag's data directory, writing every bag's manifest lines into the top bag's manifest as it goes. It never
// touches a widget or a database; it reports through `signals` and waits on the two shared flags.

#include "bagger/bagit.h"
#include "bagger/file_system.h"
#include "bagger/json_text.h"
#include "engine/copy_pipeline.h"
#include "engine/manifest_writer.h"
#include "engine/packing_plan.h"
#include "engine/packing_signals.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

// Everything a run needs, handed over when the worker is made. The top bag, the metadata document and the
// flags belong to the caller and must outlive the worker's thread; the worker adds `package_instruments` to
// the document.
struct PackerInputs {
    PackerInputs(BagIt& main_bag, ordered_json& metadata, std::atomic<bool>& packing, std::atomic<bool>& skip)
        : main_bag(main_bag), metadata(metadata), packing(packing), skip(skip) {}

    BagIt& main_bag;
    ordered_json& metadata;
    PackingPlan instruments;
    QString docs_path;       // documents directory; empty when none
    QString tracking_path;   // omics tracking sheet; empty when none
    QString version;         // program version for the logs
    QString local_data_path; // localData.sqlite, copied into every instrument bag
    std::atomic<bool>& packing;
    std::atomic<bool>& skip;
    PackerSettings settings;
    // The several-raw-datasets question was asked and answered Yes before the run started.
    bool raw_confirmed = false;
};

class Packer : public QThread {
    Q_OBJECT

public:
    explicit Packer(PackerInputs inputs, QObject* parent = nullptr);
    ~Packer() override;

    PackingSignals signals;

    // The plan as completed by the run (directory and bag names).
    const PackingPlan& instruments() const { return inputs_.instruments; }
    // What the run left out or found wrong without ending, each already logged and shown; read once the
    // thread has ended. A run with problems is no clean success.
    const QStringList& problems() const { return pipeline_.problems(); }
    // The files the extension filter left out, counted by extension; read once the worker has ended.
    const QHash<QString, int>& left_out() const { return pipeline_.left_out(); }
    // Files and directories in the package that this run found without a source or dataset.
    const QStringList& unclaimed() const { return unclaimed_; }

    void run() override;

    void get_dir_names();
    // True to go on; false when the user answered "No" (the thread's interruption was requested).
    bool raw_check();
    void pack_data();
    std::unique_ptr<BagIt> make_bag(const QString& bag_name);
    void packing_error(const QString& error);

public Q_SLOTS:
    void update_forward(const QString& text);

private:
    void write_main_manifest(const BagIt& bag, const QString& bag_name);
    // Flushes what the run wrote to the destination's device; a failure ends the run.
    void write_to_drive();
    void report_unclaimed_top_files();
    void report_unclaimed(const QString& path, bool directory);

    PackerInputs inputs_;
    QString main_name;
    ManifestWriter main_manifest;
    std::unique_ptr<DriveFlush> drive_flush_;
    CopyPipeline pipeline_;
    QStringList unclaimed_;
    qint64 files_seen_ = 0; // payload files of the instrument bags done, to judge whether freeing memory pays
};
