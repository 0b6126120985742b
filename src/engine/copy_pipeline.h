#pragma once
// The file copy pipeline of a packing run: decides which source files go where, leaves out empty and hidden
// files and (for raw data) files of other types, recognises files already in place from size and modification
// time alone, copies the rest while computing their MD5, carries the file times over, and retries a failing
// copy until the user decides. It runs in the packing worker's thread.

#include "bagger/bagit.h"
#include "bagger/json_text.h"
#include "engine/dataset_record.h"
#include "engine/destination_probe.h"
#include "engine/file_copier.h"
#include "engine/manifest_writer.h"
#include "engine/packing_signals.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include <spdlog/logger.h>

#include <atomic>
#include <functional>
#include <memory>

// Files copied at once by default: one per processor core, and at least eight. A drive writes a new file one
// request at a time, so that on a machine of few cores, one file per core would leave the drive waiting
// between requests; and eight large copies are hashed side by side in one batch (SharedHashing), which
// leaves most of such a machine to the reading and writing.
int default_files_in_flight();

struct PackerSettings {
    int retry_interval_ms = 5000; // wait between two attempts of a failing copy
    int tries = 60;               // failures in a row before the user is asked
    qint64 chunk_size = FileCopier::default_chunk_size;
    // Files copied and hashed at once (each with its own chunk buffers); 0: default_files_in_flight().
    int files_in_flight = 0;
    // Large copies are flushed to the drive every so many bytes while the run goes on (0: only at the
    // run's end), so that the flush at the end is short.
    qint64 flush_interval = WriteBehind::default_interval;
    CopyFault copy_fault;                                        // tests only: makes chosen copies fail
    std::function<QString(const QString& directory)> list_fault; // tests only: makes listings fail
    WriteFault bag_write_fault; // tests only: a full disk met by the tag files and metadata documents
    // Tests only: changes the status of copies as the pipeline reads it (to stand for a drive that keeps
    // coarser times or no status-change times).
    std::function<void(FileStat&)> destination_stat_fault;
    // What the destination drive can hold, as probed before the run; a default (probed = false) drive tells
    // every name apart.
    DestinationTraits destination;
};

struct CopyItem {
    QString source;
    QString relative;     // the destination, relative to the bag directory ("data/SA/a.raw")
    bool compare = false; // a copy with the source's size and time is there, but no checksum line vouches for
                          // it: it is compared with the source and copied only when they differ
    bool check_line = false; // on a drive whose status-change times cannot vouch for a copy, the copy has a
                             // checksum line all the same: it is read and checked against the line first
};

class CopyWorkers;
struct CopyJob;

struct CopyList {
    QVector<CopyItem> files;      // to copy (or compare), in order
    QVector<CopyItem> in_place;   // already in the package: same size and modification time as the source,
                                  // and a checksum line that was written after the copy last changed (their
                                  // bag-relative paths only)
    bool source_problem = false;  // part of the source could not be read or was skipped (and was reported)
    QHash<QString, int> left_out; // files the extension filter left out, counted by extension
};

class CopyPipeline {
public:
    CopyPipeline(PackingSignals& signals, std::atomic<bool>& packing, std::atomic<bool>& skip,
                 std::function<bool()> interrupted, const PackerSettings& settings);
    ~CopyPipeline();
    CopyPipeline(const CopyPipeline&) = delete;
    CopyPipeline& operator=(const CopyPipeline&) = delete;

    // True once a destination file was found in place by the last copy_prep, or when its source was "skip".
    bool dest_files_exist = false;

    // Starts a new instrument bag: the destinations claimed so far are forgotten.
    void begin_bag();

    // What the run left out or found wrong without ending (each already logged and shown), in order.
    const QStringList& problems() const { return problems_; }
    void report_problem(const QString& text);
    // The files the extension filter left out of the raw datasets so far, counted by extension.
    const QHash<QString, int>& left_out() const { return left_out_; }
    // Payload files of the bag that no dataset of this bag claimed in this run, apart from the bag's own
    // files: copies whose source is gone or no longer selected. Valid once every dataset of the bag has been
    // prepared.
    QStringList unclaimed_files(const BagIt& bag) const;
    // The top bag's document and omics files that this run copied or found in place, as paths relative to
    // the top bag.
    const QSet<QString>& top_files() const { return top_files_; }

    // Makes a directory with its parents; an existing path that is no directory is passed over silently.
    void make_dir(const QString& path);
    // The copy list from a source directory into bag/data/dir_name. `file_group` limits raw files to the
    // extensions it contains; `flatten` with status "Raw" puts every file directly into the destination
    // directory; `sort_by` is "ctime" (default), "mtime" or anything else for the path. Throws when two
    // source files would land on one destination, or a name cannot stand on a manifest line.
    CopyList copy_prep(const QString& source_path, const BagIt& bag, const QString& dir_name,
                       const QString& file_group = QString(), bool flatten = false,
                       const QString& status = QString(), const QString& sort_by = QStringLiteral("ctime"));
    // Copies a list into a bag with retries, manifest entries and file times; returns early on interruption.
    // Several files are copied at once (`files_in_flight`); what is logged, shown and entered about each
    // comes in the list's order all the same. On interruption the file whose copy was announced is
    // finished; files after it that were under way are stopped and what they wrote is removed.
    void copy_files(const QVector<CopyItem>& file_list, BagIt& bag);
    // Ends the copying threads and frees their buffers (they are made again when next needed).
    void release_workers();
    void set_time(const QString& source_file, const QString& dest_file);
    QString file_copy(const QString& source_file, const QString& dest_file);

    void copy_docs(const QString& docs_path, const BagIt& main_bag, ManifestWriter& main_manifest);
    void copy_omics(const QString& tracking_path, const BagIt& main_bag, ManifestWriter& main_manifest);
    void copy_local(BagIt& bag, const QString& local_data_path);
    // Copies a dataset into its bag; once all of it is copied, the bag's manifests are brought up to date
    // (a checkpoint a later run resumes from) unless `checkpoint` is false: the caller updates them itself
    // right after.
    void copy_dataset(BagIt& bag, const ordered_json& dataset, bool checkpoint = true);
    // Settles the bag's lines that were kept without reading times (BagIt::settle_lines): this run vouches
    // for the files of this bag it copied, compared, checked or found in place.
    void settle_lines(BagIt& bag) const;

    // A path inside a bag in manifest form, e.g. "data/SA/file1.raw".
    static QString bag_relative(const BagIt& bag, const QString& path);
    // The full path of a bag-relative path.
    static QString in_bag(const BagIt& bag, const QString& relative);
    // The destination directory inside a bag's data directory for an additional-data kind:
    // "calibration_data" goes to "calibration/data", "calibration_report" to "calibration".
    static QString additional_directory(const QString& kind);

private:
    // Copies a dataset's additional data (calibration files and directories) into its bag; false when the
    // run was interrupted before every entry was done.
    bool copy_additional(BagIt& bag, const DatasetRecord& record);
    CopyWorkers& workers();
    // Takes the outcome of the next file of a list from its copying thread: logs and shows it, enters it in
    // the bag, and retries a failed copy here until the user decides. False when the list is to be left
    // (the run was interrupted during the retries).
    bool take_outcome(const CopyItem& item, CopyJob& job, BagIt& bag);
    // Copies without retries; a partial destination is removed before the error passes on.
    CopyResult copy_once(const QString& source_file, const QString& dest_file);
    // Records that a source file of `source_dir` (a place in claimed_dirs_) goes to `relative`; throws when
    // a file of another directory already goes there.
    void claim(const BagIt& bag, const QString& relative, int source_dir);
    void mark_verified(const QString& relative);
    // One failed attempt at a source file or directory: counts it, asks the user after `tries` failures in a
    // row, waits the retry interval. True: try again. False: give up, because the user chose "Skip File"
    // (`*skipped` set; the skip is logged and shown) or the run was interrupted.
    // A `lasting` failure (a full disk, a name the drive refuses) is put to the user at once.
    bool after_failure(const QString& what, const QString& error, int& failures, bool* skipped,
                       bool lasting = false);
    void log_waited(int failures, const QString& what);
    bool wait_for_answer();
    bool pause(int milliseconds);

    PackingSignals& signals_;
    std::atomic<bool>& packing_;
    std::atomic<bool>& skip_;
    std::function<bool()> interrupted_;
    PackerSettings settings_;
    FileCopier copier_; // documents, the omics sheet, localData.sqlite and the retries of a failing copy
    std::unique_ptr<CopyWorkers> workers_;
    // What the current bag receives in this run: each bag-relative destination with the source directory of
    // its file (the file keeps its name) and whether it was copied or compared in this run.
    struct Claim {
        int source_dir = -1;
        bool verified = false;
    };
    QHash<QString, Claim> claimed_;
    QStringList claimed_dirs_;
    QHash<QString, QString> folded_; // the destination drive's key of each claimed path -> the path
    QSet<QString> top_files_;
    QStringList problems_;
    QHash<QString, int> left_out_;
    std::shared_ptr<spdlog::logger> packer_log_;
    std::shared_ptr<spdlog::logger> packing_log_;
};
