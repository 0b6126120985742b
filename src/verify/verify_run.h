#pragma once
// One verification of a package, as PackageVerifier::run() carries it out in the calling thread, with its
// hashing threads. The run itself (the walk of the payload, the bags it finds, the order of the bags, the
// threads and the reports) and the checks of one bag are defined in separate sources.

#include "verify/line_reader.h"
#include "verify/package_verifier.h"
#include "verify/record_spill.h"
#include "verify/verify_keys.h"
#include "verify/verify_report.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

struct stat;

namespace verify {

// Every entry below a directory that is not a directory, relative to it, in a walk that lists each
// directory's files before its sub-directories (directories that cannot be read are passed over).
void list_files_below(const QByteArray& top, const std::function<void(const QByteArray&)>& visit);

class VerifyRun {
public:
    VerifyRun(PackageVerifier& owner, const QByteArray& package, const PackageVerifier::Settings& settings,
              const std::atomic<bool>& stop);

    VerifyReport go();

private:
    struct BagState {
        QByteArray dir;         // relative to the package directory; empty for the top bag
        QByteArray name;        // as reports show it: the package directory's name, then the relative path
        QByteArray data_prefix; // package-relative prefix of its payload paths
        int parent = -1;
        int depth = 0;
        bool orvelle = false;     // held to Orvelle's own rules
        bool reachable = true;    // false: its directory could not be read
        bool incomplete = false;  // part of its payload could not be read or is not fetched
        bool partly_read = false; // part of its payload could not be read: not verified unless invalid
        bool holds_bags = false;  // other bags are nested in its payload
        qint64 files = 0;
        qint64 bytes = 0;
        qint64 problems = 0;
        qint64 warnings = 0;
        quint64 entry_begin = 0; // its payload's entries, in walk order
        quint64 entry_end = 0;
        // As bagit.txt declares them (0.97 and UTF-8 when it cannot be read).
        int major = 0;
        int minor = 97;
        QString version;
        TagEncoding encoding = TagEncoding::utf8;
        bool done = false;
    };

    enum EntryType : quint8 { regular_file, link, other };

    struct Entry {
        quint64 key;
        quint8 type;
    };

    // A checksum a nested bag's hashing found, for the bags around it: its first 16 bytes.
    struct Stored {
        quint64 key;
        Algorithm algorithm;
        std::array<unsigned char, 16> prefix;
    };

    struct Listed {
        quint64 key;
        quint64 fold;
    };

    // What the checks of a manifest line learnt of its path.
    struct Lookup {
        bool found = false;    // walked
        quint8 type = other;   // when walked
        bool fetched = false;  // when not walked: fetch.txt names it
        bool fold_met = false; // when not walked: a walked path differs from it only by case or normalisation
        bool stored_same = false; // a nested bag's hashing found the checksum the line gives
    };

    // The records a run keeps in temporary files beyond its budget (see PackageVerifier::Settings): a walked
    // entry in walk order; a manifest line's path by key and by fold (with the line's number and the first
    // bytes of its checksum); an entry of a bag's payload by key; what a manifest line's checks learnt
    // (Marked), by line; an unlisted entry by its place in the walk.
    struct Walked {
        quint64 key;
        quint8 type;
    };
    struct LineByKey {
        quint64 key;
        quint32 number;
        quint64 fold;
        std::array<unsigned char, 16> prefix;
    };
    struct LineByFold {
        quint64 fold;
        quint32 number;
        quint64 key;
    };
    struct Held {
        quint64 key;
        quint64 index;
        quint8 type;
    };
    enum Marked : quint8 {
        // Outcomes, in the order a line's checks ask for them.
        missing_entry,
        fetched_entry,
        fold_met,
        link_entry,
        other_entry,
        stored_same,
        // Listing faults: listed a second time; the first of paths that differ only by case or normalisation
        // (`other`: how many later lines differ from it), and each later one (`other`: the first's line).
        second_listing,
        first_of_fold,
        fold_collides,
    };
    struct Mark {
        quint32 number;
        quint8 what;
        quint32 other;
    };
    struct MissingFold {
        quint64 fold;
        quint32 number;
    };
    struct Unlisted {
        quint64 index;
        quint64 key;
    };
    struct KeyFirst {
        bool operator()(const LineByKey& a, const LineByKey& b) const {
            return a.key < b.key || (a.key == b.key && a.number < b.number);
        }
        bool operator()(const Held& a, const Held& b) const { return a.key < b.key; }
    };
    struct FoldFirst {
        bool operator()(const LineByFold& a, const LineByFold& b) const {
            return a.fold < b.fold || (a.fold == b.fold && a.number < b.number);
        }
        bool operator()(const MissingFold& a, const MissingFold& b) const {
            return a.fold < b.fold || (a.fold == b.fold && a.number < b.number);
        }
    };
    struct Ascending {
        bool operator()(quint64 a, quint64 b) const { return a < b; }
    };
    struct LineFirst {
        bool operator()(const Mark& a, const Mark& b) const {
            return a.number < b.number || (a.number == b.number && a.what < b.what);
        }
    };
    struct WalkFirst {
        bool operator()(const Unlisted& a, const Unlisted& b) const { return a.index < b.index; }
    };
    struct StoredFirst {
        bool operator()(const Stored& a, const Stored& b) const {
            return a.key < b.key || (a.key == b.key && a.algorithm < b.algorithm);
        }
    };
    using LinesByKey = SortedRecords<LineByKey, KeyFirst>;
    using LinesByFold = SortedRecords<LineByFold, FoldFirst>;
    using Marks = SortedRecords<Mark, LineFirst>;
    using UnlistedEntries = SortedRecords<Unlisted, WalkFirst>;
    using Keys = SortedRecords<quint64, Ascending>;

    // The payload paths a bag's fetch.txt names, by key: in memory, or beyond the budget in sorted records.
    struct Fetched {
        std::vector<quint64> keys;
        std::unique_ptr<Keys> spilled;
    };

    struct Job {
        QByteArray full; // the file's path
        QByteArray path; // its manifest path
        QByteArray manifest;
        int bag = 0;
        quint64 key = 0;
        Algorithm algorithm = Algorithm::md5;
        bool count_progress = true;
        Digest expected;
    };

    // The run, its reports and the hashing threads.
    VerifyReport finish();
    QByteArray full_path(int bag, const QByteArray& path) const;
    QByteArray package_path(int bag, const QByteArray& path) const;
    // The path of a package-relative path as its bag sees it.
    QByteArray bag_path(int bag, const QByteArray& in_package) const;
    // Problems are reported from the calling thread only; the hashing threads hand theirs over.
    void add_problem(int bag, const QByteArray& path, ProblemKind kind, const QString& message,
                     bool warning = false);
    void add_finding(const QString& text);
    void flush(bool force);
    // Signals the progress when it moved on (files, bytes or problems found) and the least interval has
    // passed since the last signal, or at once when `force` is set.
    void signal_progress(bool force);
    // The package as a whole: a folder that holds a package instead of being one, an Orvelle package (and
    // whether its run finished). False when the run ends here.
    bool recognise();
    // Walks the whole payload once: every entry with its bag, the nested bags, and each bag's counts.
    void walk_package();
    void walk_directory(int parent_fd, const QByteArray& name, const QByteArray& relative, int bag);
    void add_entry(quint64 key, quint64 fold, quint8 type);
    // Beyond the budget: the walked entries, their folds and the stored checksums go to temporary files, and
    // every later manifest is checked through sorted records.
    void spill_entries();
    // The place of the temporary files, made on first use.
    SpillPlace* spill_place();
    std::size_t run_records() const;
    bool halted() const { return stop_.load() || halt_.load(); }
    bool below_unreadable(const QByteArray& in_package) const;
    const Entry* find_entry(quint64 key) const;
    const Stored* find_stored(quint64 key, Algorithm algorithm) const;
    void check_bag(int bag);
    // Moves the checksums the hashing threads kept into the sorted list the checks look up.
    void take_stored();
    void stored_fresh(quint64 key, Algorithm algorithm, const Digest& digest);
    void submit(Job&& job);
    void wait_idle();
    // Waits for a hashing thread (or a short time), and passes on what they found meanwhile.
    void wait_a_moment(std::unique_lock<std::mutex>& lock);
    void work();
    // Called with the mutex held.
    void pending_problem(int bag, const QByteArray& path, ProblemKind kind, const QString& message);

    // The checks of one bag.
    // The names of the files directly in the bag's directory; false when it cannot be listed.
    bool list_bag(int bag, std::vector<QByteArray>* names);
    void check_declaration(int bag);
    // Checks that every line is a "Label: value" line or the continuation of one; returns the Payload-Oxum
    // value (null when there is none).
    QString check_bag_info(int bag, const QByteArray& file_name, bool required);
    void check_oxum(int bag, const QString& oxum);
    void read_fetch(int bag, Fetched* fetched);
    void add_fetched(Fetched* fetched, quint64 key);
    // Hashes a file whole; false with the reason when it cannot be read (or the run was stopped).
    bool hash_file(const QByteArray& full, Algorithm algorithm, std::vector<char>& buffer, Digest* digest,
                   QString* error, bool count_progress, bool walked = false);
    // A manifest line's checksum, path (percent-decoded as the bag's version says) and the path's form; false
    // when the line is malformed (reported when `report` is set).
    bool line_path(int bag, const QByteArray& manifest, Algorithm algorithm, const QByteArray& line,
                   int number, bool report, Digest* digest, QByteArray* path, PathForm* form);
    // A tag manifest line's tag file path; null when the line is malformed or its path is not a tag file of
    // the bag (the problem is reported when `report` is set).
    QByteArray tag_line(int bag, const QByteArray& manifest, Algorithm algorithm, const QByteArray& line,
                        int number, bool report, Digest* digest);
    void check_tag_manifest(int bag, const QByteArray& manifest, Algorithm algorithm, bool required);
    // A manifest line's plain payload path; null when the line is malformed or its path is not plain (the
    // problem is reported when `report` is set).
    QByteArray payload_line(int bag, const QByteArray& manifest, Algorithm algorithm, const QByteArray& line,
                            int number, bool report, Digest* digest);
    void check_payload(int bag, const QByteArray& manifest, Algorithm algorithm, bool first,
                       const Fetched& fetched);
    Lookup look_up(quint64 key, quint64 fold, Algorithm algorithm, const Digest& expected,
                   const Fetched& fetched) const;
    void check_listed(int bag, const QByteArray& manifest, Algorithm algorithm, bool first,
                      const QByteArray& path, quint64 key, const Lookup& lookup, const Digest& expected);
    // Every payload file listed once, and no two listed paths that only case or normalisation tell apart.
    void check_listing(int bag, const QByteArray& manifest, Algorithm algorithm, bool first,
                       std::vector<Listed> listed);
    // A second pass over the manifest, for the names of the paths listed twice or colliding.
    void name_listing_faults(int bag, const QByteArray& manifest, Algorithm algorithm,
                             const std::vector<quint64>& twice, const std::vector<quint64>& collisions);
    // A second walk of the bag's payload, for the names of the files its manifest does not list.
    void name_unlisted(int bag, const QByteArray& manifest, std::vector<quint64>& unlisted);

    // The same checks through sorted records, for more files than the budget: a first pass over the manifest
    // collects its paths, merging them with the bag's walked entries tells each line's outcome, and a second
    // pass acts on each line in the manifest's order (so files are hashed in that order).
    // Reads a payload manifest and calls `each(path, checksum, ordinal, marks)` for every line that gives a
    // payload path, numbered from 0 by those lines alone, with the marks `marked` holds for it, until it
    // returns false. False when the manifest cannot be opened (reported when `report_open` is set); `report`:
    // malformed lines, paths that are not plain and a failed read are reported.
    template <class Each>
    bool payload_lines(int bag, const QByteArray& manifest, Algorithm algorithm, bool report_open,
                       bool report, Marks* marked, Each&& each);
    void check_payload_sorted(int bag, const QByteArray& manifest, Algorithm algorithm, bool first,
                              const Fetched& fetched);
    // Merges a manifest's paths with the bag's walked entries: the lines' outcomes (when `outcomes` is
    // given, with `fetched`), the listing faults and the entries not listed.
    void merge_listing(int bag, Algorithm algorithm, LinesByKey& lines, LinesByFold* folds, Marks* outcomes,
                       const Fetched* fetched, Marks& faults, UnlistedEntries& unlisted);
    static void move_listed(std::vector<Listed>& listed, LinesByKey& by_key, LinesByFold* by_fold);
    void check_listing_sorted(int bag, const QByteArray& manifest, Algorithm algorithm, LinesByKey& lines,
                              LinesByFold* folds);
    void name_listing_faults_sorted(int bag, const QByteArray& manifest, Algorithm algorithm, Marks& faults);
    void name_unlisted_sorted(int bag, const QByteArray& manifest, UnlistedEntries& unlisted);
    void check_metadata(int bag);

    PackageVerifier& owner_;
    const std::atomic<bool>& stop_;
    int interval_ms_;
    int jobs_ = 1;
    PackageVerifier::Profile profile_;
    int kept_problems_;
    int signalled_problems_;
    qint64 signalled_ = 0; // problems and warnings signalled one by one
    ProblemSpool* spool_;
    qint64 file_records_;  // the budget of per-file records held in memory
    QString spill_parent_; // where the temporary files go; empty for the system's temporary directory
    QByteArray root_;      // the package directory, absolute, in the file system's bytes
    QByteArray package_id_;
    bool checksum_hint_ = false;
    VerifyReport report_;
    QElapsedTimer timer_;
    qint64 last_progress_ = -1000000;
    qint64 last_files_ = -1;
    qint64 last_bytes_ = -1;
    qint64 last_found_ = 0; // problems and warnings when progress was last signalled

    std::vector<BagState> bags_;
    std::vector<Entry> entries_;         // in walk order: each bag's payload is one range
    std::vector<quint32> by_key_;        // indices of entries_, sorted by key
    std::vector<quint64> folds_;         // sorted
    std::vector<QByteArray> unreadable_; // package-relative directories (with a slash) that could not be read
    std::vector<Stored> stored_;         // checksums of nested bags' files, sorted by key
    quint64 entry_count_ = 0;            // entries walked

    // Beyond the budget (spilled_): the walked entries in walk order, their folds and the stored checksums in
    // temporary files. The place is declared first, so that it goes last.
    std::unique_ptr<SpillPlace> spill_;
    bool spilled_ = false;
    std::unique_ptr<RecordFile<Walked>> walked_;
    std::unique_ptr<Keys> spilled_folds_;
    std::unique_ptr<SortedRecords<Stored, StoredFirst>> spilled_stored_;
    std::atomic<bool> halt_{false}; // the temporary files failed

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
