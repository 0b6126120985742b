#pragma once
// One verification of a package, as PackageVerifier::run() carries it out in the calling thread, with its
// hashing threads. The run itself (the walk of the payload, the order of the bags, the threads and the
// reports) and the checks of one bag are defined in separate sources.

#include "verify/package_verifier.h"
#include "verify/verify_keys.h"
#include "verify/verify_report.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace verify {

class VerifyRun {
public:
    VerifyRun(PackageVerifier& owner, const QString& package, const PackageVerifier::Settings& settings,
              const std::atomic<bool>& stop);

    VerifyReport go();

private:
    struct BagState {
        QString dir;         // relative to the package directory; empty for the top bag
        QString name;        // as reports show it: the package directory's name, then the relative path
        QString data_prefix; // package-relative prefix of its payload paths
        int parent = -1;
        int depth = 0;
        qint64 files = 0;
        qint64 bytes = 0;
        int problems = 0;
        bool done = false;
    };

    enum EntryType : qint32 { regular_file, link, other };

    struct Entry {
        quint64 key;
        quint64 fold;
        qint32 bag; // the innermost bag whose payload holds it
        qint32 type;
    };

    struct Listed {
        quint64 key;
        quint64 fold;
    };

    struct Stored {
        quint64 key;
        Digest digest;
    };

    struct Job {
        QString full; // the file's path
        QString path; // its manifest path
        int bag = 0;
        quint64 key = 0;
        Digest expected{};
    };

    // The run, its reports and the hashing threads.
    VerifyReport finish();
    QString full_path(int bag, const QString& path) const;
    QString package_path(int bag, const QString& path) const;
    // Problems are reported from the calling thread only; the hashing threads hand theirs over.
    void add_problem(int bag, const QString& path, ProblemKind kind, const QString& message);
    void flush(bool force);
    // Walks the whole payload once: every entry with its bag, the nested bags, and each bag's counts.
    void walk_package();
    int innermost_bag(const QString& dir_with_slash) const;
    bool within(int bag, int outer) const;
    const Entry* find_entry(quint64 key) const;
    const Stored* find_stored(quint64 key) const;
    void check_bag(int bag);
    void stored_fresh(const Stored& item);
    void submit(Job&& job);
    void wait_idle();
    // Waits for a hashing thread (or a short time), and passes on what they found meanwhile.
    void wait_a_moment(std::unique_lock<std::mutex>& lock);
    void work();
    // Called with the mutex held.
    void pending_problem(int bag, const QString& path, ProblemKind kind, const QString& message);

    // The checks of one bag.
    void check_declaration(int bag);
    // Checks that every line is a "Label: value" line or the continuation of one; returns the Payload-Oxum
    // value (null when there is none).
    QString check_bag_info(int bag);
    void check_oxum(int bag, const QString& oxum);
    // Hashes a file whole; false with the reason when it cannot be read (or the run was stopped).
    bool hash_file(const QString& full, std::vector<char>& buffer, Digest* digest, QString* error,
                   bool count_progress);
    void check_tag_manifest(int bag);
    // A manifest line's plain payload path; null when the line is malformed or its path is not plain (the
    // problem is reported when `report` is set).
    QString payload_line(int bag, const QByteArray& line, int number, bool report);
    void check_payload(int bag);
    void check_listed(int bag, const QString& path, quint64 key, quint64 fold, const Digest& expected);
    // Every payload file listed once, and no two listed paths that only case or normalisation tell apart.
    void check_listing(int bag, std::vector<Listed> listed);
    // A second pass over the manifest, for the names of the paths listed twice or colliding.
    void name_listing_faults(int bag, const std::vector<quint64>& twice,
                             const std::vector<quint64>& collisions);
    // A second walk of the bag's payload, for the names of the files its manifest does not list.
    void name_unlisted(int bag, std::vector<quint64>& unlisted);
    void check_metadata(int bag);

    PackageVerifier& owner_;
    const std::atomic<bool>& stop_;
    int interval_ms_;
    int jobs_ = 1;
    VerifyReport report_;
    QElapsedTimer timer_;
    qint64 last_progress_ = -1000000;
    qint64 last_files_ = -1;
    qint64 last_bytes_ = -1;

    std::vector<BagState> bags_;
    std::vector<Entry> entries_; // sorted by key after the walk
    std::vector<quint64> folds_; // sorted
    std::vector<Stored> stored_; // checksums of nested bags' files, sorted by key

    std::mutex mutex_; // guards everything below
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    std::deque<Job> queue_;
    int busy_ = 0;
    bool closing_ = false;
    std::vector<std::pair<int, VerifyProblem>> pending_;
    std::vector<Stored> fresh_;
    std::vector<std::thread> workers_;

    std::atomic<qint64> files_done_{0};
    std::atomic<qint64> bytes_done_{0};
};

} // namespace verify
