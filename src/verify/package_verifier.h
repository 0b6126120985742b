#pragma once
// Verifies a whole package: the top bag and every bag nested in its payload, at any depth, read as the
// BagIt version each bag declares (0.93 to 1.0): the declaration, the bag-info file, every payload manifest
// and tag manifest of a known algorithm (every payload file listed by each payload manifest, every listed
// file present and with its checksum, no path outside the bag, no directory, no two paths that only case or
// Unicode normalisation tell apart), fetch.txt and Payload-Oxum.
//
// Orvelle's own rules (MD5 manifests, a tag manifest listing the bag's tag files, bag-info.txt, the metadata
// document) apply to an Orvelle package only: its top bag, recognised by its metadata document
// "data/<directory name>-metadata.json", and the instrument bags directly in its payload, named after the
// package ID ("<package ID>_..."). Any other directory of a payload that holds bagit.txt and a payload
// manifest is a plain bag; a bagit.txt alone is an ordinary file. The profile setting overrides the
// recognition.
//
// Nothing in the package is written, and files and directories are opened without moving their access
// times where the system allows it; nothing but regular files is ever read, so no FIFO or device can make a
// run wait. Names are compared as the bytes the file system holds. Files are hashed in parallel, one stream
// per job; a file listed by a nested bag and by the bags around it is read once. Memory stays small for any
// number of problems: manifests are streamed, paths are held as 64-bit hashes (the names of faulty entries
// are found again by a second pass over the faulty bag only), and only the first problems are kept; every one
// is signalled as it is found, or, beyond as many as the settings allow, counted and spooled. It stays small
// for any number of files too: beyond a budget of records per file, they are sorted in temporary files.
//
// run() works in the thread that calls it, which receives every signal; stop() may be called from any thread
// and ends the run soon, also in the middle of a large file.

#include "verify/verify_report.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class PackageVerifier : public QObject {
    Q_OBJECT

public:
    enum class Profile { automatic, plain, orvelle };

    struct Settings {
        int jobs = 0; // parallel hashing streams; 0: one per core
        // Least time between two progress signals; 0 sends one after every file (for tests).
        int progress_interval_ms = 100;
        Profile profile = Profile::automatic;
        // Problems kept in the report.
        int kept_problems = 1000;
        // Problems signalled one by one (problem_found); a run only counts those after them, and the counts
        // reach listeners with the progress signals (VerifyProgress::problems, warnings), so that a listener
        // in another thread never has more than this many problems waiting in its queue. Negative: every
        // problem is signalled.
        int signalled_problems = -1;
        // When given, every problem is added to it as it is found, in the run's thread: the spool belongs to
        // the run until finished() has been signalled.
        ProblemSpool* spool = nullptr;
        // Per-file records (walked entries, manifest lines, checksums of nested bags' files) a run holds in
        // memory, about 40 bytes each. Beyond them it keeps them as sorted runs in temporary files and merges
        // those, with the same findings: a package of any number of files is verified in bounded memory. 0:
        // every record goes to those files.
        qint64 file_records = 250000;
        // Where those files go, in a new directory removed at the end; empty: the system's temporary
        // directory. When they cannot be made or written, the run ends with that error (no verdict).
        QString spill_dir;
    };

    // `package` in the file system's own bytes, so that any name can be verified.
    PackageVerifier(const QByteArray& package, const Settings& settings);
    PackageVerifier(const QString& package, const Settings& settings);
    explicit PackageVerifier(const QString& package);

    VerifyReport run();
    void stop();
    bool stop_requested() const { return stop_.load(); }

    // For tests, which run with every permission: called (from any thread of the run) before each file or
    // directory of the package is opened; when it returns false, the open fails as if access were denied.
    // Set it while no run is going on; an empty function removes it.
    static void set_open_hook(std::function<bool(const QString& path)> hook);

Q_SIGNALS:
    void progress(const VerifyProgress& progress);
    // What a user can act on (see VerifyReport::findings), before the problems it explains.
    void finding(const QString& text);
    void problem_found(const VerifyProblem& problem);
    void finished(const VerifyReport& report);

private:
    QByteArray package_;
    Settings settings_;
    std::atomic<bool> stop_{false};
};
