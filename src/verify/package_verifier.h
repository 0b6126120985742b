#pragma once
// Verifies a whole package: the top bag and every bag nested in its payload, at any depth. Each bag's
// declaration, bag-info.txt, payload manifest (every payload file listed exactly once, every listed file
// present and with its checksum, no path outside the bag, no directory, no two paths that only case or
// Unicode normalisation tell apart), tag manifest, Payload-Oxum and metadata document are checked.
//
// Nothing in the package is written, and files and directories are opened without moving their access
// times where the system allows it. Files are hashed in parallel, one stream per job; a file listed by a
// nested bag and by the bags around it is read once. Memory stays small for any number of files: manifests
// are streamed, and paths are held as 64-bit hashes (the names of faulty entries are found again by a second
// pass over the faulty bag only).
//
// run() works in the thread that calls it, which receives every signal; stop() may be called from any thread
// and ends the run soon, also in the middle of a large file.

#include "verify/verify_report.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class PackageVerifier : public QObject {
    Q_OBJECT

public:
    struct Settings {
        int jobs = 0; // parallel hashing streams; 0: one per core
        // Least time between two progress signals; 0 sends one after every file (for tests).
        int progress_interval_ms = 100;
    };

    explicit PackageVerifier(const QString& package, const Settings& settings);
    explicit PackageVerifier(const QString& package);

    VerifyReport run();
    void stop();
    bool stop_requested() const { return stop_.load(); }

    // For tests, which run with every permission: called (from any thread of the run) before each file of
    // the package is opened; when it returns false, the open fails as if access were denied. Set it while no
    // run is going on; an empty function removes it.
    static void set_open_hook(std::function<bool(const QString& path)> hook);

Q_SIGNALS:
    void progress(const VerifyProgress& progress);
    void problem_found(const VerifyProblem& problem);
    void finished(const VerifyReport& report);

private:
    QString package_;
    Settings settings_;
    std::atomic<bool> stop_{false};
};
