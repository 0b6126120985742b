/*
 * Checks a package directory as a BagIt bag, together with the bags nested in its payload, and
 * reports problems as they turn up. PackageVerifier::run hands over to Run, which walks the
 * payload once to record paths, counts and nested bags, then checks the bags from the innermost
 * outwards. The calling thread reads manifests and queues files, a pool of threads hashes them,
 * and their findings return through a mutex-guarded list, so signals leave from the calling
 * thread. Checksums from nested bags are kept for the bags around them. Paths are compared as
 * hashes; a second pass fetches names when a fault needs them.
 */
#include "components/package_verifier.h"

#include "bagger/bagit.h"
#include "bagger/file_system.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QRegularExpression>
#include <QStringView>
#include <QThread>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int md5_length = 32;
constexpr std::size_t hash_block = 256 * 1024;
constexpr int longest_line = 1 << 20; // longer lines are cut here: no manifest path comes near it
const QString manifest_name = QStringLiteral("manifest-md5.txt");
const QString tag_manifest_name = QStringLiteral("tagmanifest-md5.txt");
const QString bagit_name = QStringLiteral("bagit.txt");
const QString baginfo_name = QStringLiteral("bag-info.txt");

using Digest = std::array<unsigned char, 16>;

// Paths are held as 64-bit hashes of their text; two different paths of one package sharing a hash is
// vanishingly unlikely even for millions of files.
quint64 path_key(const QString& path) {
    // Hashes the raw UTF-16 text, two bytes per QChar, with no conversion. std::hash may differ
    // between builds, so the keys must stay in memory and not be written to a file.
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(path.constData()),
                                                          static_cast<std::size_t>(path.size()) * 2));
}

// The key under which paths that a case-insensitive or normalising file system would take for one file meet.
quint64 fold_key(const QString& path) {
    // Plain ASCII needs just lower case: "data/A.txt" and "data/a.txt" both get the key of
    // "data/a.txt". One character from 0x80 up sends the whole path through case folding and NFC,
    // so that an accented letter meets the same letter written as a base plus a combining mark.
    for (const QChar c : path)
        if (c.unicode() >= 0x80)
            return path_key(path.toCaseFolded().normalized(QString::NormalizationForm_C));
    return path_key(path.toLower());
}

// Reads 32 characters and expects digits or lower-case letters. It checks nothing itself; its
// callers first put the line through manifest_path_start. "1f" becomes 1 * 16 + 15 = 31.
Digest digest_from_hex(const char* hex) {
    Digest digest{};
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<unsigned char>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
    return digest;
}

QString digest_hex(const Digest& digest) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<int>(digest.size())).toHex());
}

// One hook for the whole process, kept in a function-local static. Hashing threads read it without
// a lock, so it has to be set while no run is active.
std::function<bool(const QString&)>& open_hook() {
    static std::function<bool(const QString&)> hook;
    return hook;
}

// A file of the package opened for reading only, without moving its access time where that is allowed.
class PackageFile {
public:
    explicit PackageFile(const QString& path) {
        // The hook refuses a path by returning false; the object then acts like a file the system
        // denied.
        if (open_hook() && !open_hook()(path)) {
            error_ = QStringLiteral("%1 (made unreadable for a test)")
                         .arg(QString::fromLocal8Bit(std::strerror(EACCES)));
            return;
        }
#ifdef _WIN32
        file_.setFileName(path);
        if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            missing_ = !file_.exists();
            error_ = file_.errorString();
        }
#else
        // O_NOFOLLOW asks the system to refuse a symbolic link as the last part of the path.
        fd_ = open_untouched(AT_FDCWD, QFile::encodeName(path).constData(), O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) {
            missing_ = errno == ENOENT;
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        struct stat st;
        // Opening a directory for reading can succeed on POSIX systems, so the type is checked
        // afterwards on the descriptor itself.
        if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
            error_ = S_ISDIR(st.st_mode) ? QStringLiteral("is a directory") : QStringLiteral("not a file");
            ::close(fd_);
            fd_ = -1;
            return;
        }
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    }
    ~PackageFile() {
#ifndef _WIN32
        if (fd_ >= 0)
            ::close(fd_);
#endif
    }
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    bool ok() const {
        // A failed read also sets error_, so this tells about the whole life of the object and not
        // just the opening.
        return error_.isEmpty();
    }
    QString error() const {
        return error_;
    }
    // What is wrong with a file that did not open, as a problem text.
    QString open_problem() const {
        return missing_ ? QStringLiteral("is missing") : QStringLiteral("cannot be read: %1").arg(error_);
    }

    // Bytes read, 0 at the end, -1 on an error (then error() tells).
    qint64 read(char* buffer, qint64 size) {
#ifdef _WIN32
        const qint64 got = file_.read(buffer, size);
        if (got < 0)
            error_ = file_.errorString();
        return got;
#else
        // A read broken off by a signal (EINTR) is tried again; other errors end it.
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, static_cast<std::size_t>(size));
            if (got >= 0)
                return got;
            if (errno != EINTR) {
                error_ = QString::fromLocal8Bit(std::strerror(errno));
                return -1;
            }
        }
#endif
    }

#ifndef _WIN32
    // Hands the descriptor over to a stdio stream.
    std::FILE* release_to_stream() {
        // On success the stream owns the descriptor, and fd_ is cleared so that the destructor
        // leaves it alone. On failure null comes back and the descriptor stays here.
        std::FILE* stream = ::fdopen(fd_, "rb");
        if (stream)
            fd_ = -1;
        return stream;
    }
#endif

private:
    QString error_;
    bool missing_ = false;
#ifdef _WIN32
    QFile file_;
#else
    int fd_ = -1;
#endif
};

// Lines of a file, read in blocks; a line ends at "\n", "\r" or "\r\n".
class LineReader {
public:
    explicit LineReader(PackageFile& file) : file_(file), buffer_(65536) {}

    // False at the end of the file or on a read error (failed() tells which).
    bool next(QByteArray& line) {
        line.clear();
        // Tells a last line without a line end from the true end of the file: "a\nb" gives two
        // lines, and so does "a\nb\n".
        bool any = false;
        for (;;) {
            if (pos_ == end_) {
                const qint64 got = file_.read(buffer_.data(), static_cast<qint64>(buffer_.size()));
                if (got <= 0) {
                    // After a read error the part of a line already collected does not count as a
                    // line, and next returns false.
                    failed_ = got < 0;
                    if (any)
                        ++number_;
                    return any && !failed_;
                }
                pos_ = 0;
                end_ = static_cast<std::size_t>(got);
            }
            // The "\n" of a "\r\n" is skipped when reading goes on, not when the "\r" is seen,
            // because the two may lie in different blocks. Without this, "a\r\nb" would give an
            // empty line between a and b.
            if (skip_lf_) {
                skip_lf_ = false;
                if (buffer_[pos_] == '\n') {
                    ++pos_;
                    continue;
                }
            }
            std::size_t i = pos_;
            while (i < end_ && buffer_[i] != '\n' && buffer_[i] != '\r')
                ++i;
            // Past the limit the text is read over but not kept. The limit is tested per piece, so
            // a kept line can pass it by less than one 65536-byte block.
            if (line.size() < longest_line)
                line.append(buffer_.data() + pos_,
                            static_cast<int>(std::min<std::size_t>(i - pos_, longest_line)));
            any = true;
            if (i < end_) {
                skip_lf_ = buffer_[i] == '\r';
                pos_ = i + 1;
                ++number_;
                return true;
            }
            // No line end in this block: the next block continues the same line.
            pos_ = end_;
        }
    }
    bool failed() const { return failed_; }
    int number() const { return number_; }

private:
    PackageFile& file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool skip_lf_ = false;
    bool failed_ = false;
    int number_ = 0;
};

// How a manifest path stands to its bag.
enum class PathForm { payload, outside, not_payload };

// Judges the text alone and does not touch the disk. "data/a.txt" is payload; "data",
// "data//a.txt", "data/../a.txt" and "bagit.txt" are not_payload; "../a.txt", "/a" and "C:a" are
// outside. The tag manifest check wants not_payload, the payload check wants payload.
PathForm path_form(const QString& path) {
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) ||
        (path.size() > 1 && path[1] == QLatin1Char(':')))
        return PathForm::outside;
    int depth = 0;
    int parts = 0;
    bool plain = true;
    bool in_data = false;
    // Runs up to and including path.size(), so a trailing slash yields an empty last part and
    // "data/" does not count as plain.
    for (int start = 0, end = 0; start <= path.size(); start = end + 1) {
        end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView part = QStringView(path).mid(start, end - start);
        if (part == QLatin1String("..")) {
            // depth is how far below the bag the path has got; under zero it has left the bag.
            // "data/../../x" goes 1, 0, -1.
            if (--depth < 0)
                return PathForm::outside;
            plain = false;
        } else if (part.isEmpty() || part == QLatin1String(".")) {
            plain = false;
        } else {
            ++depth;
        }
        if (parts++ == 0)
            in_data = part == QLatin1String("data");
    }
    return plain && parts > 1 && in_data ? PathForm::payload : PathForm::not_payload;
}

// One bag of the package. bags_[0] is the top bag, and a parent stands before the bags nested in
// it.
struct BagState {
    QString dir;         // relative to the package directory; empty for the top bag
    QString name;        // as reports show it: the package directory's name, then the relative path
    QString data_prefix; // package-relative prefix of its payload paths
    // Index into bags_, -1 for the top bag, where a climb through the parents ends.
    int parent = -1;
    int depth = 0;
    qint64 files = 0;
    qint64 bytes = 0;
    int problems = 0;
    bool done = false;
};

enum EntryType : qint32 { regular_file, link, other };

struct Entry {
    // Hash of the package-relative path, such as "data/x/data/a.txt", so that entries and the
    // manifest lines of different bags can be compared.
    quint64 key;
    quint64 fold;
    qint32 bag; // the innermost bag whose payload holds it
    qint32 type;
};

// A payload manifest line reduced to its two hashes, 16 bytes however long the path is.
struct Listed {
    quint64 key;
    quint64 fold;
};

// The checksum of a file hashed for a nested bag, filed under its package-relative path.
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

// The state of one verification. The calling thread runs go and the checks; the workers run work
// and share data with it through mutex_ and the atomic counters. Nothing is reset at the end, so a
// Run serves for one call of go.
class Run {
public:
    Run(PackageVerifier& owner, const QString& package, const PackageVerifier::Settings& settings,
        const std::atomic<bool>& stop)
        : owner_(owner), stop_(stop), interval_ms_(settings.progress_interval_ms) {
        // Zero or a negative setting means as many threads as Qt thinks ideal, at least 1; a
        // setting of 200 is cut to 64.
        jobs_ = settings.jobs > 0 ? settings.jobs : std::max(1, QThread::idealThreadCount());
        jobs_ = std::min(jobs_, 64);
        report_.package = QDir::cleanPath(QDir(package).absolutePath());
        report_.jobs = jobs_;
    }

    VerifyReport go() {
        timer_.start();
        report_.started = QDateTime::currentDateTime();
        const FileStat top = stat_path(report_.package);
        if (!top.exists || !top.is_dir) {
            report_.error = top.exists ? QStringLiteral("\"%1\" is not a directory").arg(report_.package)
                                       : QStringLiteral("\"%1\" does not exist").arg(report_.package);
            return finish();
        }
#ifndef _WIN32
        // Opened and closed again to learn up front whether the directory can be read, and the
        // system's reason if not.
        const int probe =
            open_untouched(AT_FDCWD, QFile::encodeName(report_.package).constData(), O_DIRECTORY | O_CLOEXEC);
        if (probe < 0) {
            report_.error = os_error_text(errno, report_.package);
            return finish();
        }
        ::close(probe);
#endif
        // The threads start before there is work and sleep on work_ready_ until a job is queued.
        // An early return has to come before this point, because destroying a std::thread that was
        // not joined ends the program.
        for (int i = 0; i < jobs_; ++i)
            workers_.emplace_back([this] { work(); });
        // The top bag is put in before the walk, as innermost_bag falls back to index 0 and flush
        // reads its totals.
        BagState root;
        root.name = QFileInfo(report_.package).fileName();
        root.data_prefix = QStringLiteral("data/");
        bags_.push_back(root);
        walk_package();
        // Sorting indexes leaves bags_ in place, which parent and the jobs refer to by position.
        std::vector<int> order(bags_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        // Inner bags first: the bags around them then take their files' checksums instead of reading again.
        std::stable_sort(order.begin(), order.end(),
                         [this](int a, int b) { return bags_[a].depth > bags_[b].depth; });
        for (const int bag : order) {
            if (stop_.load())
                break;
            check_bag(bag);
        }
        {
            // Set under the mutex so that a worker about to wait cannot miss it.
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
        flush(true);
        return finish();
    }

private:
    VerifyReport finish() {
        // A stop that came after the last bag was done stopped nothing.
        report_.stopped =
            stop_.load() && report_.error.isEmpty() &&
            std::any_of(bags_.begin(), bags_.end(), [](const BagState& bag) { return !bag.done; });
        report_.elapsed_ms = timer_.elapsed();
        for (const BagState& bag : bags_) {
            BagResult result;
            result.bag = bag.name;
            result.files = bag.files;
            result.bytes = bag.bytes;
            result.problems = bag.problems;
            // A bag broken off by a stop stays not_verified even if problems were found in it.
            result.verdict = !bag.done ? BagVerdict::not_verified
                                       : (bag.problems == 0 ? BagVerdict::valid : BagVerdict::invalid);
            report_.bags.append(result);
        }
        if (!bags_.empty()) {
            // The top bag's counts already hold those of the nested bags, so nothing is summed.
            report_.files = bags_.front().files;
            report_.bytes = bags_.front().bytes;
        }
        return report_;
    }

    QString full_path(int bag, const QString& path) const {
        const QString& dir = bags_[static_cast<std::size_t>(bag)].dir;
        return dir.isEmpty() ? report_.package + QLatin1Char('/') + path
                             : report_.package + QLatin1Char('/') + dir + QLatin1Char('/') + path;
    }
    // For bag "data/x" and path "data/a.txt" this gives "data/x/data/a.txt", the same text the
    // walk hashes, so the keys match.
    QString package_path(int bag, const QString& path) const {
        const QString& dir = bags_[static_cast<std::size_t>(bag)].dir;
        return dir.isEmpty() ? path : dir + QLatin1Char('/') + path;
    }

    // Problems are reported from the calling thread only; the hashing threads hand theirs over.
    void add_problem(int bag, const QString& path, ProblemKind kind, const QString& message) {
        VerifyProblem problem;
        problem.bag = bags_[static_cast<std::size_t>(bag)].name;
        problem.path = path;
        problem.kind = kind;
        problem.message = message;
        ++bags_[static_cast<std::size_t>(bag)].problems;
        report_.problems.append(problem);
        Q_EMIT owner_.problem_found(problem);
    }

    void flush(bool force) {
        std::vector<std::pair<int, VerifyProblem>> problems;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Swapped out under the lock and reported after it is released, so that workers are
            // not held up while receivers of problem_found run.
            problems.swap(pending_);
        }
        for (const auto& item : problems)
            add_problem(item.first, item.second.path, item.second.kind, item.second.message);
        const qint64 now = timer_.elapsed();
        const qint64 files = files_done_.load();
        const qint64 bytes = bytes_done_.load();
        const bool changed = files != last_files_ || bytes != last_bytes_;
        // last_files_ starts at -1, so the first call gets past this with nothing done yet. After
        // that an unchanged state is not sent again, not even when forced.
        if (!changed && last_files_ >= 0)
            return;
        if (!force && now - last_progress_ < interval_ms_)
            return;
        last_progress_ = now;
        last_files_ = files;
        last_bytes_ = bytes;
        VerifyProgress progress;
        progress.files_done = files;
        progress.files_total = bags_.front().files;
        progress.bytes_done = bytes;
        progress.bytes_total = bags_.front().bytes;
        progress.elapsed_ms = now;
        Q_EMIT owner_.progress(progress);
    }

    // Walks the whole payload once: every entry with its bag, the nested bags, and each bag's counts.
    void walk_package() {
        QString last_dir;
        int last_bag = 0;
        bool first = true;
        walk_entries(
            report_.package + QStringLiteral("/data"), [&](const QString& relative, const FileStat& st) {
                if (stop_.load())
                    return;
                const int slash = relative.lastIndexOf(QLatin1Char('/'));
                const QString dir = slash < 0 ? QString() : relative.left(slash);
                // Entries of one directory share their bag, so the lookup is repeated when the
                // directory changes. Finding a declaration leaves the cached bag right, since
                // files beside bagit.txt still belong to the bag around it.
                if (first || dir != last_dir) {
                    last_dir = dir;
                    last_bag = innermost_bag(QStringLiteral("data/") + dir + QLatin1Char('/'));
                    first = false;
                }
                const QString path = QStringLiteral("data/") + relative;
                if (slash > 0 && relative.endsWith(QStringLiteral("/bagit.txt"))) {
                    // A directory strictly inside a payload that holds a declaration is a nested bag.
                    const QString bag_dir = QStringLiteral("data/") + dir;
                    const BagState& parent = bags_[static_cast<std::size_t>(last_bag)];
                    // The directory must lie deeper than the parent's data directory.
                    // "data/x/data/bagit.txt" gives 11 + 1 against the 12 characters of
                    // "data/x/data/" and makes no new bag.
                    if (bag_dir.size() + 1 > parent.data_prefix.size()) {
                        BagState bag;
                        bag.dir = bag_dir;
                        bag.name = bags_.front().name + QLatin1Char('/') + bag_dir;
                        bag.data_prefix = bag_dir + QStringLiteral("/data/");
                        bag.parent = last_bag;
                        bag.depth = parent.depth + 1;
                        // parent refers into bags_ and may dangle after this, so it is read above
                        // and not below. Entries of the new payload count for this bag if the walk
                        // gives them after its bagit.txt; earlier ones are credited to the bag
                        // around it.
                        bags_.push_back(bag);
                    }
                }
                // The link test comes first: a link is recorded as a link and takes no part in the
                // file and byte counts.
                const qint32 type = st.is_link ? link : (st.is_file ? regular_file : other);
                entries_.push_back({path_key(path), fold_key(path), last_bag, type});
                // Each bag on the way up counts the file too, since a nested bag is payload of the
                // bags around it.
                if (type == regular_file)
                    for (int bag = last_bag; bag >= 0; bag = bags_[static_cast<std::size_t>(bag)].parent) {
                        ++bags_[static_cast<std::size_t>(bag)].files;
                        bags_[static_cast<std::size_t>(bag)].bytes += st.size;
                    }
            });
        // find_entry searches by halving, so entries_ must be in key order and stay unchanged from
        // here on.
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.key < b.key; });
        folds_.reserve(entries_.size());
        for (const Entry& entry : entries_)
            folds_.push_back(entry.fold);
        std::sort(folds_.begin(), folds_.end());
        flush(true);
    }

    // The longest matching prefix wins: "data/x/data/y/" starts with both "data/" and
    // "data/x/data/" and goes to the second. Index 0 is the answer when no nested bag matches.
    int innermost_bag(const QString& dir_with_slash) const {
        int best = 0;
        for (std::size_t i = 1; i < bags_.size(); ++i)
            if (dir_with_slash.startsWith(bags_[i].data_prefix) &&
                bags_[i].data_prefix.size() > bags_[static_cast<std::size_t>(best)].data_prefix.size())
                best = static_cast<int>(i);
        return best;
    }

    // Climbs from bag through its parents; a bag is within itself.
    bool within(int bag, int outer) const {
        for (; bag >= 0; bag = bags_[static_cast<std::size_t>(bag)].parent)
            if (bag == outer)
                return true;
        return false;
    }

    const Entry* find_entry(quint64 key) const {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                         [](const Entry& entry, quint64 k) { return entry.key < k; });
        return it != entries_.end() && it->key == key ? &*it : nullptr;
    }

    // Needs stored_ sorted by key, which check_bag restores after each bag.
    const Stored* find_stored(quint64 key) const {
        const auto it = std::lower_bound(stored_.begin(), stored_.end(), key,
                                         [](const Stored& item, quint64 k) { return item.key < k; });
        return it != stored_.end() && it->key == key ? &*it : nullptr;
    }

    void check_bag(int bag) {
        BagState& state = bags_[static_cast<std::size_t>(bag)];
        const QString bag_dir = full_path(bag, QString()).chopped(1);
        const FileStat data = stat_path(bag_dir + QStringLiteral("/data"));
        // The checks go on without a data directory, so that the other faults of the bag are
        // reported too.
        if (!data.is_dir)
            add_problem(bag, QStringLiteral("data"), ProblemKind::layout,
                        QStringLiteral("the payload directory is missing"));
        check_declaration(bag);
        const QString oxum = check_bag_info(bag);
        check_tag_manifest(bag);
        if (!stop_.load())
            check_payload(bag);
        // A null oxum means no Payload-Oxum line was found, which is not held against the bag.
        if (!stop_.load() && !oxum.isNull())
            check_oxum(bag, oxum);
        if (!stop_.load())
            check_metadata(bag);
        flush(true);
        // The checksums its hashing threads kept for the bags around it.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // fresh_ is merged between bags, when no job is running, so stored_ needs no lock
            // while check_listed searches it. The swap with an empty vector also frees the memory.
            stored_.insert(stored_.end(), fresh_.begin(), fresh_.end());
            std::vector<Stored>().swap(fresh_);
        }
        std::sort(stored_.begin(), stored_.end(),
                  [](const Stored& a, const Stored& b) { return a.key < b.key; });
        if (!stop_.load())
            state.done = true;
    }

    void check_declaration(int bag) {
        PackageFile file(full_path(bag, bagit_name));
        if (!file.ok()) {
            add_problem(bag, bagit_name, ProblemKind::declaration, file.open_problem());
            return;
        }
        static const QRegularExpression version(QStringLiteral("^BagIt-Version: \\d+\\.\\d+$"));
        static const QRegularExpression encoding(QStringLiteral("^Tag-File-Character-Encoding: \\S+$"));
        LineReader reader(file);
        QByteArray line;
        QStringList lines;
        // A third line is enough to know the file is wrong, so no more is read of a long one.
        while (lines.size() < 3 && reader.next(line))
            lines << QString::fromUtf8(line);
        if (lines.size() != 2 || !version.match(lines[0]).hasMatch() || !encoding.match(lines[1]).hasMatch())
            add_problem(bag, bagit_name, ProblemKind::declaration,
                        QStringLiteral("is not the two lines \"BagIt-Version: M.N\" and "
                                       "\"Tag-File-Character-Encoding: ENCODING\""));
    }

    // Checks that every line is a "Label: value" line or the continuation of one; returns the Payload-Oxum
    // value (null when there is none).
    QString check_bag_info(int bag) {
        QString oxum;
        PackageFile file(full_path(bag, baginfo_name));
        if (!file.ok()) {
            add_problem(bag, baginfo_name, ProblemKind::bag_info, file.open_problem());
            return oxum;
        }
        LineReader reader(file);
        QByteArray line;
        bool labelled = false;
        while (reader.next(line)) {
            QString problem;
            if (line.isEmpty()) {
                problem = QStringLiteral("line %1 is empty");
            } else if (line[0] == ' ' || line[0] == '\t') {
                if (!labelled)
                    problem = QStringLiteral(
                        "line %1 continues a value, but no \"Label: value\" line comes before it");
            } else {
                const int colon = line.indexOf(':');
                // "Label: x" and "Label:" pass; "Label:x", "Label : x" and ": x" do not. Testing
                // colon <= 0 first keeps line[colon - 1] in range.
                if (colon <= 0 ||
                    (colon + 1 < line.size() && line[colon + 1] != ' ' && line[colon + 1] != '\t') ||
                    line[colon - 1] == ' ' || line[colon - 1] == '\t')
                    problem = QStringLiteral("line %1 is not a \"Label: value\" line");
                else if (line.left(colon) == "Payload-Oxum" && oxum.isNull())
                    oxum = QString::fromUtf8(line.mid(colon + 1)).trimmed();
                // Set after a malformed label line too, so the continuation lines below it are not
                // reported as well.
                labelled = true;
            }
            if (!problem.isEmpty())
                add_problem(bag, baginfo_name, ProblemKind::bag_info, problem.arg(reader.number()));
        }
        if (reader.failed())
            add_problem(bag, baginfo_name, ProblemKind::bag_info,
                        QStringLiteral("cannot be read: %1").arg(file.error()));
        return oxum;
    }

    void check_oxum(int bag, const QString& oxum) {
        const BagState& state = bags_[static_cast<std::size_t>(bag)];
        static const QRegularExpression form(QStringLiteral("^(\\d+)\\.(\\d+)$"));
        const auto match = form.match(oxum);
        // From the walk, not from hashing: 3 files of 100 bytes each read "300.3".
        const QString actual = QStringLiteral("%1.%2").arg(state.bytes).arg(state.files);
        if (!match.hasMatch())
            add_problem(bag, baginfo_name, ProblemKind::payload_oxum,
                        QStringLiteral("Payload-Oxum \"%1\" is not \"<bytes>.<files>\"").arg(oxum));
        else if (match.captured(1).toLongLong() != state.bytes ||
                 match.captured(2).toLongLong() != state.files)
            add_problem(bag, baginfo_name, ProblemKind::payload_oxum,
                        QStringLiteral("Payload-Oxum is %1, but the payload holds %2 (bytes.files)")
                            .arg(oxum, actual));
    }

    // Hashes a file whole; false with the reason when it cannot be read (or the run was stopped).
    bool hash_file(const QString& full, std::vector<char>& buffer, Digest* digest, QString* error,
                   bool count_progress) {
        PackageFile file(full);
        if (!file.ok()) {
            *error = file.error();
            return false;
        }
        QCryptographicHash hash(QCryptographicHash::Md5);
        qint64 since_progress = 0;
        for (;;) {
            // Tested for each block, so a stop takes effect within a large file.
            if (stop_.load()) {
                *error = QStringLiteral("stopped");
                return false;
            }
            const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (got < 0) {
                *error = file.error();
                return false;
            }
            if (got == 0)
                break;
            md5_add(hash, buffer.data(), got);
            since_progress += got;
            // Progress is added in steps of 8 MiB, every 32nd full block of 256 KiB, so the
            // threads seldom touch the shared counter. What is left over is added at the end.
            if (count_progress && since_progress >= (8 << 20)) {
                bytes_done_ += since_progress;
                since_progress = 0;
            }
        }
        if (count_progress) {
            bytes_done_ += since_progress;
            ++files_done_;
        }
        const QByteArray result = hash.result();
        std::memcpy(digest->data(), result.constData(), digest->size());
        return true;
    }

    void check_tag_manifest(int bag) {
        const QStringList tag_files{bagit_name, baginfo_name, manifest_name};
        QStringList listed;
        PackageFile file(full_path(bag, tag_manifest_name));
        if (!file.ok()) {
            add_problem(bag, tag_manifest_name, ProblemKind::manifest, file.open_problem());
            return;
        }
        LineReader reader(file);
        QByteArray line;
        std::vector<char> buffer(65536);
        const bool nested = bags_[static_cast<std::size_t>(bag)].parent >= 0;
        while (reader.next(line)) {
            const int start = manifest_path_start(line.constData(), line.size(), md5_length);
            if (start == 0) {
                add_problem(bag, tag_manifest_name, ProblemKind::manifest,
                            QStringLiteral("line %1 is not \"<md5>  <path>\"").arg(reader.number()));
                continue;
            }
            const QString path = QString::fromUtf8(line.constData() + start, line.size() - start);
            const PathForm form = path_form(path);
            if (form == PathForm::outside) {
                add_problem(bag, path, ProblemKind::outside,
                            QStringLiteral("%1 names a path outside the bag").arg(tag_manifest_name));
                continue;
            }
            // Tag files are those outside data/, which path_form calls not_payload. The tag
            // manifest cannot hold its own checksum.
            if (form == PathForm::payload || path == tag_manifest_name) {
                add_problem(bag, path, ProblemKind::not_payload,
                            QStringLiteral("%1 lists it, but it is not a tag file of the bag")
                                .arg(tag_manifest_name));
                continue;
            }
            if (listed.contains(path)) {
                add_problem(bag, path, ProblemKind::listed_twice,
                            QStringLiteral("is listed more than once in %1").arg(tag_manifest_name));
                continue;
            }
            listed << path;
            Digest digest;
            QString error;
            const QString full = full_path(bag, path);
            if (!QFileInfo::exists(full)) {
                add_problem(bag, path, ProblemKind::missing,
                            QStringLiteral("%1 lists it, but it is missing").arg(tag_manifest_name));
                continue;
            }
            // Taken for the progress count below, as hash_file is told not to count.
            const qint64 size = QFileInfo(full).size();
            if (!hash_file(full, buffer, &digest, &error, false)) {
                if (!stop_.load())
                    add_problem(bag, path, ProblemKind::unreadable,
                                QStringLiteral("cannot be read: %1").arg(error));
                continue;
            }
            if (nested) {
                // A nested bag's tag files are payload files of the bag around it.
                stored_fresh({path_key(package_path(bag, path)), digest});
                // Counted here because the bag around it finds the checksum in stored_ and submits
                // no job. The top bag's tag files lie outside its payload and so outside
                // files_total.
                ++files_done_;
                bytes_done_ += size;
            }
            // What was stored above is the actual digest, not the listed one, so the bag around
            // can still judge its own manifest line.
            const Digest expected = digest_from_hex(line.constData());
            if (digest != expected)
                add_problem(bag, path, ProblemKind::checksum,
                            QStringLiteral("checksum is %1, %2 says %3")
                                .arg(digest_hex(digest), tag_manifest_name, digest_hex(expected)));
        }
        if (reader.failed())
            add_problem(bag, tag_manifest_name, ProblemKind::manifest,
                        QStringLiteral("cannot be read: %1").arg(file.error()));
        // One of these that does not exist is reported by the check that opens it, so here it is
        // passed over.
        for (const QString& tag : tag_files)
            if (!listed.contains(tag) && QFileInfo::exists(full_path(bag, tag)))
                add_problem(bag, tag, ProblemKind::unlisted,
                            QStringLiteral("is not listed in %1").arg(tag_manifest_name));
    }

    // Takes the mutex itself; a worker that already holds it pushes to fresh_ directly.
    void stored_fresh(const Stored& item) {
        std::lock_guard<std::mutex> lock(mutex_);
        fresh_.push_back(item);
    }

    // A manifest line's plain payload path; null when the line is malformed or its path is not plain (the
    // problem is reported when `report` is set).
    QString payload_line(int bag, const QByteArray& line, int number, bool report) {
        const int start = manifest_path_start(line.constData(), line.size(), md5_length);
        if (start == 0) {
            if (report)
                add_problem(bag, manifest_name, ProblemKind::manifest,
                            QStringLiteral("line %1 is not \"<md5>  <path>\"").arg(number));
            return QString();
        }
        const QString path = QString::fromUtf8(line.constData() + start, line.size() - start);
        const PathForm form = path_form(path);
        if (form == PathForm::payload)
            return path;
        if (report && form == PathForm::outside)
            add_problem(bag, path, ProblemKind::outside, QStringLiteral("names a path outside the bag"));
        else if (report)
            add_problem(bag, path, ProblemKind::not_payload,
                        QStringLiteral("is not a plain path inside the payload directory data/"));
        return QString();
    }

    void check_payload(int bag) {
        PackageFile file(full_path(bag, manifest_name));
        if (!file.ok()) {
            add_problem(bag, manifest_name, ProblemKind::manifest, file.open_problem());
        } else {
            LineReader reader(file);
            QByteArray line;
            std::vector<Listed> listed;
            // Each line is checked as it is read and just its two hashes are kept, which holds
            // down the memory for long manifests.
            while (!stop_.load() && reader.next(line)) {
                const QString path = payload_line(bag, line, reader.number(), true);
                if (path.isNull())
                    continue;
                const QString in_package = package_path(bag, path);
                const quint64 key = path_key(in_package);
                listed.push_back({key, fold_key(in_package)});
                check_listed(bag, path, key, listed.back().fold, digest_from_hex(line.constData()));
            }
            if (reader.failed())
                add_problem(bag, manifest_name, ProblemKind::manifest,
                            QStringLiteral("cannot be read: %1").arg(file.error()));
            // The workers must be done before this bag ends, because check_bag merges fresh_
            // without waiting and the bags around it need those checksums.
            wait_idle();
            if (stop_.load())
                return;
            check_listing(bag, std::move(listed));
            return;
        }
        // Without a manifest the payload entries are reported as unlisted.
        check_listing(bag, {});
    }

    void check_listed(int bag, const QString& path, quint64 key, quint64 fold, const Digest& expected) {
        // A key the walk did not record gets the most telling reason: a directory, another
        // spelling, or plain missing. With "data/A.txt" listed and "data/a.txt" in the payload,
        // the keys differ but the fold is found in folds_.
        const Entry* entry = find_entry(key);
        if (!entry) {
            const QFileInfo info(full_path(bag, path));
            if (info.isDir() && !info.isSymLink())
                add_problem(bag, path, ProblemKind::directory,
                            QStringLiteral("names a directory, not a file"));
            else if (std::binary_search(folds_.begin(), folds_.end(), fold))
                add_problem(
                    bag, path, ProblemKind::name_collision,
                    QStringLiteral("is missing; the payload holds a file whose name differs from it only "
                                   "by case or Unicode normalisation"));
            else
                add_problem(bag, path, ProblemKind::missing, QStringLiteral("is listed, but missing"));
            return;
        }
        if (entry->type != regular_file) {
            add_problem(bag, path, ProblemKind::not_file,
                        entry->type == link ? QStringLiteral("is a symbolic link, which is not followed")
                                            : QStringLiteral("is not a regular file"));
            return;
        }
        // Already hashed for a nested bag, so the digests are compared here without reading the
        // file.
        if (const Stored* stored = find_stored(key)) {
            if (stored->digest != expected)
                add_problem(bag, path, ProblemKind::checksum,
                            QStringLiteral("checksum is %1, %2 says %3")
                                .arg(digest_hex(stored->digest), manifest_name, digest_hex(expected)));
            return;
        }
        Job job;
        job.full = full_path(bag, path);
        job.path = path;
        job.bag = bag;
        job.key = key;
        job.expected = expected;
        submit(std::move(job));
    }

    // Every payload file listed once, and no two listed paths that only case or normalisation tell apart.
    void check_listing(int bag, std::vector<Listed> listed) {
        // Sorting by key brings repeats together: keys 5, 5, 5, 9 give twice = {5}.
        std::sort(listed.begin(), listed.end(),
                  [](const Listed& a, const Listed& b) { return a.key < b.key; });
        std::vector<quint64> twice;
        for (std::size_t i = 1; i < listed.size(); ++i)
            if (listed[i].key == listed[i - 1].key && (twice.empty() || twice.back() != listed[i].key))
                twice.push_back(listed[i].key);
        std::vector<quint64> unlisted;
        // within takes in entries of nested bags, which the manifest of this bag has to list as
        // well. The 0 in the search value is a filler, as the comparison looks at key alone.
        for (const Entry& entry : entries_)
            if (within(entry.bag, bag) &&
                !std::binary_search(listed.begin(), listed.end(), Listed{entry.key, 0},
                                    [](const Listed& a, const Listed& b) { return a.key < b.key; }))
                unlisted.push_back(entry.key);
        // Repeats go first, because a path listed twice shares its fold with itself and would pass
        // for a collision.
        listed.erase(std::unique(listed.begin(), listed.end(),
                                 [](const Listed& a, const Listed& b) { return a.key == b.key; }),
                     listed.end());
        std::sort(listed.begin(), listed.end(),
                  [](const Listed& a, const Listed& b) { return a.fold < b.fold; });
        std::vector<quint64> collisions;
        for (std::size_t i = 1; i < listed.size(); ++i)
            if (listed[i].fold == listed[i - 1].fold &&
                (collisions.empty() || collisions.back() != listed[i].fold))
                collisions.push_back(listed[i].fold);
        std::vector<Listed>().swap(listed);
        std::sort(collisions.begin(), collisions.end());
        if (!twice.empty() || !collisions.empty())
            name_listing_faults(bag, twice, collisions);
        if (!unlisted.empty())
            name_unlisted(bag, unlisted);
    }

    // A second pass over the manifest, for the names of the paths listed twice or colliding.
    void name_listing_faults(int bag, const std::vector<quint64>& twice,
                             const std::vector<quint64>& collisions) {
        PackageFile file(full_path(bag, manifest_name));
        if (!file.ok())
            return;
        LineReader reader(file);
        QByteArray line;
        QHash<quint64, int> seen;
        QHash<quint64, QPair<quint64, QString>> first_of_fold;
        while (!stop_.load() && reader.next(line)) {
            // report is false here: the first pass has already named the malformed lines.
            const QString path = payload_line(bag, line, reader.number(), false);
            if (path.isNull())
                continue;
            const QString in_package = package_path(bag, path);
            const quint64 key = path_key(in_package);
            // Equal to 2 and not more, so a path listed three times is reported once.
            if (std::binary_search(twice.begin(), twice.end(), key) && ++seen[key] == 2)
                add_problem(bag, path, ProblemKind::listed_twice,
                            QStringLiteral("is listed more than once in %1").arg(manifest_name));
            const quint64 fold = fold_key(in_package);
            if (!std::binary_search(collisions.begin(), collisions.end(), fold))
                continue;
            const auto first = first_of_fold.constFind(fold);
            // The first spelling is remembered and later ones are reported against it. With
            // "data/A", "data/a" and "data/A" again, the second is reported as a collision and the
            // third, having the key of the first, is not.
            if (first == first_of_fold.constEnd())
                first_of_fold.insert(fold, qMakePair(key, path));
            else if (first->first != key)
                add_problem(
                    bag, path, ProblemKind::name_collision,
                    QStringLiteral("differs from \"%1\" only by case or Unicode normalisation; the two "
                                   "cannot both exist on every file system")
                        .arg(first->second));
        }
    }

    // A second walk of the bag's payload, for the names of the files its manifest does not list.
    void name_unlisted(int bag, std::vector<quint64>& unlisted) {
        std::sort(unlisted.begin(), unlisted.end());
        // This prefix is package-relative, for the key. The report uses bag_prefix and so shows
        // the path as the bag's own manifest would write it, "data/a.txt" and not
        // "data/x/data/a.txt".
        const QString prefix = bags_[static_cast<std::size_t>(bag)].data_prefix;
        const QString bag_prefix = QStringLiteral("data/");
        walk_entries(full_path(bag, QStringLiteral("data")), [&](const QString& relative, const FileStat&) {
            if (std::binary_search(unlisted.begin(), unlisted.end(), path_key(prefix + relative)))
                add_problem(bag, bag_prefix + relative, ProblemKind::unlisted,
                            QStringLiteral("is not listed in %1").arg(manifest_name));
        });
    }

    void check_metadata(int bag) {
        const BagState& state = bags_[static_cast<std::size_t>(bag)];
        // The document is named after the bag's own directory: the nested bag "data/runs/x" must
        // hold "data/x-metadata.json".
        const QString name =
            state.dir.isEmpty() ? state.name : state.dir.mid(state.dir.lastIndexOf(QLatin1Char('/')) + 1);
        const QString path = QStringLiteral("data/%1-metadata.json").arg(name);
        const QString full = full_path(bag, path);
        if (!QFileInfo(full).isFile()) {
            add_problem(bag, path, ProblemKind::metadata,
                        QStringLiteral("the bag's metadata document is missing"));
            return;
        }
        PackageFile file(full);
        if (!file.ok()) {
            add_problem(bag, path, ProblemKind::metadata,
                        QStringLiteral("cannot be read: %1").arg(file.error()));
            return;
        }
        bool parses = false;
#ifdef _WIN32
        std::string text;
        std::vector<char> buffer(65536);
        for (qint64 got; (got = file.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;)
            text.append(buffer.data(), static_cast<std::size_t>(got));
        parses = nlohmann::json::accept(text);
#else
        // Checked as a stream: the document is never held whole.
        if (std::FILE* stream = file.release_to_stream()) {
            parses = nlohmann::json::accept(stream);
            std::fclose(stream);
        }
#endif
        if (!parses)
            add_problem(bag, path, ProblemKind::metadata,
                        QStringLiteral("the bag's metadata document is not valid JSON"));
    }

    // The hashing threads.

    void submit(Job&& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        // At most 4 * jobs_ entries wait, 32 for 8 threads, so a manifest with millions of lines
        // does not pile up in the queue. After a stop the job goes in all the same and is cleared
        // by a worker or by wait_a_moment.
        while (queue_.size() >= static_cast<std::size_t>(4 * jobs_) && !stop_.load())
            wait_a_moment(lock);
        queue_.push_back(std::move(job));
        lock.unlock();
        work_ready_.notify_one();
    }

    void wait_idle() {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty queue is not enough: busy_ counts the jobs taken out and still being hashed.
        while (!queue_.empty() || busy_ > 0)
            wait_a_moment(lock);
    }

    // Waits for a hashing thread (or a short time), and passes on what they found meanwhile.
    void wait_a_moment(std::unique_lock<std::mutex>& lock) {
        // The wait is kept to 50 ms at most so that progress goes on during a large file: an
        // interval of 200 waits 50, one of 30 waits 30, and 0 waits 20. A wake-up for nothing is
        // harmless, since both callers test their condition again.
        work_done_.wait_for(lock,
                            std::chrono::milliseconds(interval_ms_ > 0 ? std::min(interval_ms_, 50) : 20));
        if (stop_.load())
            queue_.clear();
        // flush locks the mutex itself and emits signals, so it must run without it.
        lock.unlock();
        flush(false);
        lock.lock();
    }

    void work() {
        std::vector<char> buffer(hash_block);
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (stop_.load())
                    queue_.clear();
                // With closing_ set, jobs still in the queue are done first; the thread ends when
                // the queue is empty.
                if (queue_.empty()) {
                    if (closing_)
                        return;
                    continue;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
                // Raised under the lock that took the job out, so wait_idle cannot see an empty
                // queue and no busy thread while a job is in hand.
                ++busy_;
            }
            work_done_.notify_one();
            Digest digest;
            QString error;
            const bool read = hash_file(job.full, buffer, &digest, &error, true);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (read) {
                    // Digests of the top bag have no bag around them to use them. Reading bags_
                    // here works because it no longer grows once jobs are submitted.
                    if (bags_[static_cast<std::size_t>(job.bag)].parent >= 0)
                        fresh_.push_back({job.key, digest});
                    if (digest != job.expected)
                        pending_problem(
                            job.bag, job.path, ProblemKind::checksum,
                            QStringLiteral("checksum is %1, %2 says %3")
                                .arg(digest_hex(digest), manifest_name, digest_hex(job.expected)));
                } else if (!stop_.load()) {
                    pending_problem(job.bag, job.path, ProblemKind::unreadable,
                                    QStringLiteral("cannot be read: %1").arg(error));
                }
                // Lowered under the same lock as the results, so when wait_idle returns they are
                // already in pending_ and fresh_.
                --busy_;
            }
            work_done_.notify_one();
        }
    }

    // Called with the mutex held.
    void pending_problem(int bag, const QString& path, ProblemKind kind, const QString& message) {
        VerifyProblem problem;
        problem.path = path;
        problem.kind = kind;
        problem.message = message;
        pending_.emplace_back(bag, problem);
    }

    PackageVerifier& owner_;
    // Belongs to the PackageVerifier, whose stop() sets it; the run and its threads poll it.
    const std::atomic<bool>& stop_;
    int interval_ms_;
    int jobs_ = 1;
    VerifyReport report_;
    QElapsedTimer timer_;
    qint64 last_progress_ = -1000000;
    qint64 last_files_ = -1;
    qint64 last_bytes_ = -1;

    // Grows during the walk; afterwards its size is fixed, so indexes and references into it stay
    // valid.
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

    // Atomic and not under the mutex: the workers add to them while hashing, and the calling
    // thread adds tag files.
    std::atomic<qint64> files_done_{0};
    std::atomic<qint64> bytes_done_{0};
};

} // namespace

PackageVerifier::PackageVerifier(const QString& package, const Settings& settings)
    : package_(package), settings_(settings) {
    // Qt needs the types registered to carry them in signals queued to another thread.
    qRegisterMetaType<VerifyProblem>("VerifyProblem");
    qRegisterMetaType<VerifyProgress>("VerifyProgress");
    qRegisterMetaType<VerifyReport>("VerifyReport");
}

PackageVerifier::PackageVerifier(const QString& package) : PackageVerifier(package, Settings()) {}

// Blocks until the run is over and emits its signals from the calling thread. stop_ is not cleared
// here, so a stop requested beforehand leaves the bags not verified.
VerifyReport PackageVerifier::run() {
    Run run(*this, package_, settings_, stop_);
    const VerifyReport report = run.go();
    Q_EMIT finished(report);
    return report;
}

void PackageVerifier::stop() {
    // Just raises the flag, so it may be called from another thread. A worker in the middle of a
    // block finishes that block first.
    stop_.store(true);
}

// Replaces the hook for all verifiers in the process; an empty function switches it off again.
void PackageVerifier::set_open_hook(std::function<bool(const QString&)> hook) {
    open_hook() = std::move(hook);
}
