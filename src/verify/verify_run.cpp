/*
 * Checks one package: it establishes what the directory is, walks the payload, noting nested bags
 * on the way, and then checks the bags from the deepest outwards. The walk keeps a key, a fold key
 * and a type for each entry instead of its path, and these records move to temporary files once
 * they outgrow a limit. Worker threads hash the queued files and leave problems and checksums in
 * lists guarded by one mutex. The thread that runs `go` owns the bags and the report; it collects
 * those lists in `flush`, which also signals progress and so is called wherever that thread waits
 * or submits. The order in `go` matters: the bag list has to be complete and the walk's records
 * sorted before files are queued.
 */
#include "verify/verify_run.h"

#include "bagger/file_system.h"
#include "verify/package_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace verify {

namespace {

// Without a slash lastIndexOf gives -1, so the whole name comes back; "/" gives an empty name.
QByteArray last_part(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

#ifndef _WIN32
// `mode` describes the entry itself, so a link shows as a link and not as its target; it is 0 for
// an entry that vanished between being listed and being looked at.
struct ListedFile {
    QByteArray name;
    qint64 size;
    mode_t mode;
};

// `recognise` searches `dirs` by bisection, so the order by name has to be kept.
struct Listing {
    std::vector<ListedFile> files; // anything but a directory, sorted by name
    std::vector<QByteArray> dirs;  // sorted by name
};

// Files of a directory listed are held up to this many at a time: a directory of more is never held whole.
constexpr std::size_t listing_piece = 16384;

using FilePiece = std::function<void(const std::vector<ListedFile>& files)>;

// Opens a directory of the package (relative to an open one) and lists it: its files (anything but a
// directory) go to `files` in pieces, sorted by name when they fit in one piece, else in the order the
// directory gives them; its sub-directories to `dirs`, sorted by name. The open descriptor, or -1 with errno
// set. The test hook may refuse it as if access were denied.
int open_listing(int parent_fd, const QByteArray& name, const QByteArray& full, const FilePiece& files,
                 std::vector<QByteArray>* dirs, bool follow = false) {
    if (PackageFile::open_hook() && !PackageFile::open_hook()(QFile::decodeName(full))) {
        // Callers build their message from errno, so a refusal has to leave one just as a failed
        // open does.
        errno = EACCES;
        return -1;
    }
    // Without `follow`, a directory that was replaced by a link since it was listed fails to open
    // instead of leading the walk out of the package.
    const int fd =
        open_untouched(parent_fd, name.constData(), O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    // closedir closes the descriptor its stream was made from. The stream therefore gets a
    // duplicate, and `fd` stays open for fstatat here and for opening sub-directories in the
    // caller.
    const int list_fd = ::dup(fd);
    DIR* dir = list_fd < 0 ? nullptr : ::fdopendir(list_fd);
    if (!dir) {
        // The close calls may overwrite errno, so the reason for the failure is kept across them.
        const int error = errno;
        if (list_fd >= 0)
            ::close(list_fd);
        ::close(fd);
        errno = error;
        return -1;
    }
    std::vector<ListedFile> piece;
    bool whole = true; // every file so far in the one piece
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* entry_name = entry->d_name;
        // "." and ".." would send the recursion round in circles; other names with a leading dot,
        // such as ".a" or "...", are real entries and stay.
        if (entry_name[0] == '.' &&
            (entry_name[1] == '\0' || (entry_name[1] == '.' && entry_name[2] == '\0')))
            continue;
        struct stat st {};
        // Links are not followed, so a link to a directory counts as a file and is not descended
        // into.
        if (::fstatat(fd, entry_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            st.st_mode = 0; // gone meanwhile: neither a file nor a directory
        if (S_ISDIR(st.st_mode)) {
            dirs->emplace_back(entry_name);
            continue;
        }
        piece.push_back({QByteArray(entry_name), static_cast<qint64>(st.st_size), st.st_mode});
        // A directory of 40,000 files goes out as two pieces of 16,384 and a last one of 7,232,
        // each in the directory's own order, since sorting single pieces would not order the
        // whole.
        if (piece.size() >= listing_piece) {
            files(piece);
            piece.clear();
            whole = false;
        }
    }
    ::closedir(dir);
    // Sub-directories are held whole however many there are. Their order fixes the walk order, and
    // with it the order of the nested bags in the report.
    std::sort(dirs->begin(), dirs->end());
    if (whole)
        std::sort(piece.begin(), piece.end(),
                  [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    if (!piece.empty())
        files(piece);
    // The descriptor now belongs to the caller, who has to close it.
    return fd;
}

// A directory listed whole.
int open_listing(int parent_fd, const QByteArray& name, const QByteArray& full, Listing* listing,
                 bool follow = false) {
    const int fd = open_listing(
        parent_fd, name, full,
        [listing](const std::vector<ListedFile>& files) {
            listing->files.insert(listing->files.end(), files.begin(), files.end());
        },
        &listing->dirs, follow);
    // The files of a directory larger than one piece arrive unsorted, so they are sorted here once
    // all are gathered.
    std::sort(listing->files.begin(), listing->files.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    return fd;
}

// Every entry below a directory that is not a directory, relative to `top` (unreadable directories passed
// over: the first walk reported them).
void list_tree(int parent_fd, const QByteArray& name, const QByteArray& full, const QByteArray& relative,
               const std::function<void(const QByteArray&)>& visit) {
    // The files in the same order as the walk's.
    const QByteArray prefix = relative.isEmpty() ? QByteArray() : relative + '/';
    // Sub-directories are gathered first and entered after the files were visited. Each level
    // keeps its own descriptor open while it descends, so a tree ten levels deep holds ten of
    // them.
    std::vector<QByteArray> dirs;
    const int fd = open_listing(
        parent_fd, name, full,
        [&](const std::vector<ListedFile>& files) {
            for (const ListedFile& file : files)
                visit(prefix + file.name);
        },
        &dirs);
    if (fd < 0)
        return;
    for (const QByteArray& dir : dirs)
        list_tree(fd, dir, full + '/' + dir, prefix + dir, visit);
    ::close(fd);
}
#endif

} // namespace

// The walk keeps keys and no paths, so names have to be read from the directories again. `visit`
// gets paths such as "a/b.txt" relative to `top`; on systems other than Windows a `top` that is
// itself a link yields nothing.
void list_files_below(const QByteArray& top, const std::function<void(const QByteArray&)>& visit) {
#ifndef _WIN32
    list_tree(AT_FDCWD, top, top, QByteArray(), visit);
#else
    walk_entries(QFile::decodeName(top),
                 [&](const QString& relative, const FileStat&) { visit(QFile::encodeName(relative)); });
#endif
}

// Each hashing thread reads in blocks of this size.
constexpr std::size_t hash_block = 256 * 1024;

// `owner` and `stop` are held by reference and have to outlive the run. A negative `file_records`
// counts as 0, which moves the records to temporary files at the first entry.
VerifyRun::VerifyRun(PackageVerifier& owner, const QByteArray& package,
                     const PackageVerifier::Settings& settings, const std::atomic<bool>& stop)
    : owner_(owner), stop_(stop), interval_ms_(settings.progress_interval_ms), profile_(settings.profile),
      kept_problems_(settings.kept_problems), signalled_problems_(settings.signalled_problems),
      spool_(settings.spool), file_records_(std::max<qint64>(0, settings.file_records)),
      spill_parent_(settings.spill_dir) {
    // Zero or fewer jobs means one per processor core, at least 1 in case the number cannot be
    // found out; the next line caps either choice at 64.
    jobs_ = settings.jobs > 0 ? settings.jobs : std::max(1, QThread::idealThreadCount());
    jobs_ = std::min(jobs_, 64);
    root_ = package;
    if (!root_.startsWith('/')) {
        root_ = QFile::encodeName(QDir::currentPath()) + '/' + root_;
    }
    // Cleaned as bytes: "." and ".." parts and repeated or trailing slashes.
    QList<QByteArray> parts;
    for (const QByteArray& part : root_.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // Resolved on the text alone: in "/work", the package "a/./b/../c/" becomes "/work/a/c". A
        // ".." at the top has nothing to remove and is dropped.
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    root_.clear();
    for (const QByteArray& part : parts)
        root_ += '/' + part;
    // The loop leaves nothing when every part was removed, and an empty path would not open the
    // root directory.
    if (root_.isEmpty())
        root_ = "/";
    // The report shows the printable form, while `root_` keeps the raw bytes that the system calls
    // need.
    report_.package = printable(root_);
    report_.jobs = jobs_;
}

// Serves one run per object, because `closing_` stays set afterwards. The timer starts first since
// each progress signal and the final elapsed time read it.
VerifyReport VerifyRun::go() {
    timer_.start();
    report_.started = QDateTime::currentDateTime();
    // The package itself is bag 0. Its `dir` stays empty, which the path helpers take to mean the
    // package's root.
    BagState root;
    root.name = last_part(root_);
    root.data_prefix = "data/";
    bags_.push_back(root);
    // No thread has been started yet, so there is nothing to join on this way out.
    if (!recognise())
        return finish();
    for (int i = 0; i < jobs_; ++i)
        workers_.emplace_back([this] { work(); });
    walk_package();
    if (report_.error.isEmpty()) {
        // Indices are sorted, not the bags, because jobs and `parent` refer to bags by index.
        // Depths 0, 1, 2, 1 give the order 2, 1, 3, 0: deepest first, equal depths in walk order.
        std::vector<int> order(bags_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        // Inner bags first: the bags around them then take their files' checksums instead of reading again.
        std::stable_sort(order.begin(), order.end(),
                         [this](int a, int b) { return bags_[a].depth > bags_[b].depth; });
        // No bag has depth -1, so the first one also takes up what is stored.
        int depth = -1;
        for (const int bag : order) {
            // Bags not reached keep `done` unset, and `finish` reports them as not verified.
            if (halted())
                break;
            // The checksums the deeper bags' hashing kept, taken up once per depth: a bag needs only those
            // of the bags inside it, all deeper than itself.
            if (bags_[static_cast<std::size_t>(bag)].depth != depth) {
                depth = bags_[static_cast<std::size_t>(bag)].depth;
                take_stored();
            }
            check_bag(bag);
        }
    }
    {
        // Set under the mutex, so that a worker between testing its condition and falling asleep
        // cannot miss the wake-up. Workers empty the queue before they obey it.
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    // The last jobs may have left problems after the previous flush; with the workers joined, this
    // one gets them all.
    flush(true);
    if (spill_ && spill_->failed()) {
        // No verdict from a run that could not hold what it had to compare.
        report_.error = spill_->error();
        add_finding(report_.error);
    }
    return finish();
}

// False ends the run in one of two ways: with `report_.error` set, or, for an unfinished package,
// without an error but with one problem against bag 0.
bool VerifyRun::recognise() {
#ifndef _WIN32
    // stat follows links, as does the opening below, so the package may be named through a link.
    struct stat st {};
    if (::stat(root_.constData(), &st) != 0) {
        report_.error = errno == ENOENT ? QStringLiteral("\"%1\" does not exist").arg(report_.package)
                                        : os_error_text(errno, report_.package);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        report_.error = QStringLiteral("\"%1\" is not a directory").arg(report_.package);
        return false;
    }
    Listing top;
    const int fd = open_listing(AT_FDCWD, root_, root_, &top, true);
    if (fd < 0) {
        report_.error = os_error_text(errno, report_.package);
        return false;
    }
    const auto has_file = [&top](const QByteArray& name) {
        return std::any_of(top.files.begin(), top.files.end(),
                           [&name](const ListedFile& file) { return file.name == name; });
    };
    const bool has_data = std::binary_search(top.dirs.begin(), top.dirs.end(), QByteArray("data"));
    // One of the two is enough to go on; only a directory lacking both is refused as not being a
    // package.
    if (!has_file(bagit_name) && !has_data) {
        // The usual mistake: the destination chosen instead of the package in it.
        QStringList held;
        for (const QByteArray& dir : top.dirs) {
            // Looks one level down for directories that hold a bagit.txt, to name them in the
            // message.
            struct stat inner {};
            if (::fstatat(fd, (dir + '/' + bagit_name).constData(), &inner, AT_SYMLINK_NOFOLLOW) == 0)
                held << printable(dir);
        }
        ::close(fd);
        if (held.isEmpty()) {
            report_.error =
                QStringLiteral("\"%1\" is not a package: it holds neither bagit.txt nor a payload "
                               "directory data")
                    .arg(report_.package);
        } else {
            report_.error = held.size() == 1
                                ? QStringLiteral("This folder is not a package; it holds the package %1")
                                      .arg(held.first())
                                : QStringLiteral("This folder is not a package; it holds the packages %1")
                                      .arg(held.join(QStringLiteral(", ")));
            add_finding(report_.error);
        }
        return false;
    }
    // The directory's name doubles as the package's identifier: the metadata document and the
    // instrument bags are recognised by it.
    package_id_ = bags_.front().name;
    bool orvelle = profile_ == PackageVerifier::Profile::orvelle;
    if (profile_ == PackageVerifier::Profile::automatic) {
        struct stat doc {};
        // A directory named "run7" is taken for an Orvelle package when "data/run7-metadata.json"
        // is a regular file; a link of that name does not count.
        orvelle = ::fstatat(fd, ("data/" + package_id_ + "-metadata.json").constData(), &doc,
                            AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISREG(doc.st_mode);
    }
    ::close(fd);
    bags_.front().orvelle = orvelle;
    report_.orvelle = orvelle;
    if (orvelle) {
        // A run that did not finish leaves the top bag without its tag manifest or bag-info.txt: the
        // technical lines would only repeat that.
        const auto it = std::find_if(top.files.begin(), top.files.end(),
                                     [](const ListedFile& file) { return file.name == baginfo_name; });
        // An absent bag-info.txt and one of size 0 are treated alike. When the tag manifest is
        // missing as well, bag-info.txt is the one named, so a single problem is reported.
        const bool info_empty = it == top.files.end() || it->size == 0;
        if (!has_file(md5_tag_manifest) || info_empty) {
            const QString text =
                QStringLiteral("This package was not finished: Package Data (or orvelle package) resumes it");
            report_.unfinished = true;
            add_finding(text);
            add_problem(0, info_empty ? baginfo_name : md5_tag_manifest, ProblemKind::unfinished,
                        info_empty ? QStringLiteral("is missing or empty: the packaging run did not finish")
                                   : QStringLiteral("is missing: the packaging run did not finish"));
            // Marks the bag as dealt with, so that its one problem makes it invalid rather than
            // not verified, and a stop arriving now does not count as having cut it short.
            bags_.front().done = true;
            return false;
        }
    }
#else
    const FileStat top = stat_path(QFile::decodeName(root_));
    if (!top.exists || !top.is_dir) {
        report_.error = top.exists ? QStringLiteral("\"%1\" is not a directory").arg(report_.package)
                                   : QStringLiteral("\"%1\" does not exist").arg(report_.package);
        return false;
    }
    package_id_ = bags_.front().name;
    bags_.front().orvelle =
        profile_ == PackageVerifier::Profile::orvelle ||
        (profile_ == PackageVerifier::Profile::automatic &&
         QFileInfo(QFile::decodeName(root_ + "/data/" + package_id_ + "-metadata.json")).isFile());
    report_.orvelle = bags_.front().orvelle;
#endif
    return true;
}

// Has to look for unfinished bags before an error clears them. Bags that could not be reached are
// left out of that test, as no stop kept them from being checked.
VerifyReport VerifyRun::finish() {
    // A stop that came after the last bag was done stopped nothing.
    report_.stopped = stop_.load() && report_.error.isEmpty() &&
                      std::any_of(bags_.begin(), bags_.end(),
                                  [](const BagState& bag) { return !bag.done && bag.reachable; });
    report_.elapsed_ms = timer_.elapsed();
    // With an error there are no verdicts: the bag list and the totals stay empty.
    if (!report_.error.isEmpty())
        bags_.clear();
    for (const BagState& bag : bags_) {
        BagResult result;
        result.bag = bag.name;
        result.orvelle = bag.orvelle;
        result.version = bag.version;
        result.files = bag.files;
        result.bytes = bag.bytes;
        result.problems = bag.problems;
        result.warnings = bag.warnings;
        // The order of the tests matters. An unreadable directory in a nested bag is a problem of
        // that bag, which becomes invalid; the bag around it, if checked without problems of its
        // own, is only partly read and so not verified.
        result.verdict = !bag.done          ? BagVerdict::not_verified
                         : bag.problems > 0 ? BagVerdict::invalid
                         : bag.partly_read  ? BagVerdict::not_verified
                                            : BagVerdict::valid;
        report_.bags.append(result);
    }
    if (!bags_.empty()) {
        // The counts of bag 0 already include the nested bags, so adding the bags up would count
        // files twice.
        report_.files = bags_.front().files;
        report_.bytes = bags_.front().bytes;
    }
    return report_;
}

// For a bag in "data/a", the path "data/x" becomes "<root>/data/a/data/x".
QByteArray VerifyRun::full_path(int bag, const QByteArray& path) const {
    const QByteArray& dir = bags_[static_cast<std::size_t>(bag)].dir;
    return dir.isEmpty() ? root_ + '/' + path : root_ + '/' + dir + '/' + path;
}

// Gives the form relative to the package, which is the one the walk makes its keys from.
QByteArray VerifyRun::package_path(int bag, const QByteArray& path) const {
    const QByteArray& dir = bags_[static_cast<std::size_t>(bag)].dir;
    return dir.isEmpty() ? path : dir + '/' + path;
}

// The reverse of `package_path`, for a path known to lie inside the bag: with `dir` "data/a",
// "data/a/data/x" loses 7 bytes, the slash included, and becomes "data/x".
QByteArray VerifyRun::bag_path(int bag, const QByteArray& in_package) const {
    const QByteArray& dir = bags_[static_cast<std::size_t>(bag)].dir;
    return dir.isEmpty() ? in_package : in_package.mid(dir.size() + 1);
}

// Belongs to the thread that runs `go`, as it changes counts and emits signals without a lock;
// workers go through `pending_problem` instead.
void VerifyRun::add_problem(int bag, const QByteArray& path, ProblemKind kind, const QString& message,
                            bool warning) {
    BagState& state = bags_[static_cast<std::size_t>(bag)];
    // Given once per run, at the first payload mismatch in an Orvelle bag, however many follow.
    if (kind == ProblemKind::checksum && !warning && state.orvelle && !checksum_hint_ &&
        path.startsWith("data/")) {
        checksum_hint_ = true;
        add_finding(
            QStringLiteral("A payload file differs from its checksum: a resume copies it again from its "
                           "source when the source is still there"));
    }
    VerifyProblem problem;
    problem.bag = state.name;
    problem.path = path;
    problem.kind = kind;
    problem.warning = warning;
    problem.message = message;
    if (warning) {
        ++state.warnings;
        ++report_.warning_count;
    } else {
        ++state.problems;
        ++report_.problem_count;
    }
    // The limits on what is kept and what is signalled affect neither the counts nor the spool,
    // which get every problem.
    if (report_.problems.size() < kept_problems_)
        report_.problems.append(problem);
    if (spool_)
        spool_->add(problem);
    // A negative limit signals each problem. With a limit of 2, the third and later ones show only
    // as rising counts in the progress.
    if (signalled_problems_ < 0 || signalled_ < signalled_problems_) {
        ++signalled_;
        Q_EMIT owner_.problem_found(problem);
    } else {
        signal_progress(false); // the counts, at most once per interval
    }
}

void VerifyRun::add_finding(const QString& text) {
    report_.findings << text;
    Q_EMIT owner_.finding(text);
}

// Must not be called with `mutex_` held, since it locks it. The list is swapped out first so that
// listeners and the spool do not hold up the hashing threads.
void VerifyRun::flush(bool force) {
    std::vector<std::pair<int, VerifyProblem>> problems;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        problems.swap(pending_);
    }
    for (const auto& item : problems)
        add_problem(item.first, item.second.path, item.second.kind, item.second.message);
    // While the records are in memory the checksums wait for `go` to take them up once per depth,
    // because each take-up sorts the whole list again.
    if (spilled_)
        take_stored(); // the hashing threads' checksums go on to the temporary files as they come
    signal_progress(force);
}

// `force` overrides the interval but not the test for a change. With an interval of 100 ms and a
// signal at 200 ms, a change at 260 ms is held back and goes out with a call at 300 ms or later.
void VerifyRun::signal_progress(bool force) {
    const qint64 now = timer_.elapsed();
    const qint64 files = files_done_.load();
    const qint64 bytes = bytes_done_.load();
    const qint64 found = report_.problem_count + report_.warning_count;
    const bool changed = files != last_files_ || bytes != last_bytes_ || found != last_found_;
    if (!changed && last_files_ >= 0)
        return;
    if (!force && now - last_progress_ < interval_ms_)
        return;
    last_progress_ = now;
    last_files_ = files;
    last_bytes_ = bytes;
    last_found_ = found;
    VerifyProgress progress;
    progress.files_done = files;
    // The totals are those of bag 0, which still grow while the walk is under way.
    progress.files_total = bags_.front().files;
    progress.bytes_done = bytes;
    progress.bytes_total = bags_.front().bytes;
    progress.elapsed_ms = now;
    progress.problems = report_.problem_count;
    progress.warnings = report_.warning_count;
    Q_EMIT owner_.progress(progress);
}

void VerifyRun::walk_package() {
#ifndef _WIN32
    const int fd = open_untouched(AT_FDCWD, root_.constData(), O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        // A link named data is not followed, and without a payload directory the walk simply
        // records no entries.
        if (::fstatat(fd, "data", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            walk_directory(fd, "data", "data", 0);
        ::close(fd);
    }
#else
    // Each entry goes to bag 0 here, as this branch does not look for nested bags.
    walk_entries(QFile::decodeName(root_ + "/data"), [&](const QString& relative, const FileStat& st) {
        const quint8 type = st.is_link ? link : (st.is_file ? regular_file : other);
        const QByteArray path = "data/" + QFile::encodeName(relative);
        add_entry(path_key(path), fold_key(path), type);
        if (type == regular_file) {
            ++bags_.front().files;
            bags_.front().bytes += st.size;
        }
    });
#endif
    bags_.front().entry_end = entry_count_;
    if (!spilled_) {
        // Positions in `entries_` are walk order, and the bags' ranges refer to them. An index is
        // therefore sorted by key and the entries stay where they are.
        by_key_.resize(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i)
            by_key_[i] = static_cast<quint32>(i);
        std::sort(by_key_.begin(), by_key_.end(),
                  [this](quint32 a, quint32 b) { return entries_[a].key < entries_[b].key; });
        // Puts equal folds side by side.
        std::sort(folds_.begin(), folds_.end());
    }
    // `below_unreadable` searches this list by bisection.
    std::sort(unreadable_.begin(), unreadable_.end());
    flush(true);
}

// `bag` is the innermost bag whose payload holds this directory, and `relative` is its path from
// the package. Recursion hands down the open descriptor, so each level opens a single name.
void VerifyRun::walk_directory(int parent_fd, const QByteArray& name, const QByteArray& relative, int bag) {
#ifndef _WIN32
    if (halted())
        return;
    // The files are taken as they are listed; whether the directory is a bag is known once they all were.
    const QByteArray prefix = relative + '/';
    bool declared = false;
    bool manifest = false;
    std::vector<QByteArray> dirs;
    const int fd = open_listing(
        parent_fd, name, root_ + '/' + relative,
        [&](const std::vector<ListedFile>& files) {
            for (const ListedFile& file : files) {
                declared = declared || file.name == bagit_name;
                // The test is on the start of the name, so "tagmanifest-md5.txt" does not pass for
                // a payload manifest.
                manifest = manifest || (file.name.startsWith("manifest-") && file.name.endsWith(".txt"));
                const QByteArray path = prefix + file.name;
                const quint8 type = S_ISLNK(file.mode) ? link : (S_ISREG(file.mode) ? regular_file : other);
                add_entry(path_key(path), fold_key(path), type);
                // A file counts for each bag around it: "data/a/data/x" for the nested bag
                // "data/a" and for the package, but "data/a/bagit.txt" for the package alone, as
                // it is not in the nested bag's payload.
                if (type == regular_file)
                    for (int outer = bag; outer >= 0; outer = bags_[static_cast<std::size_t>(outer)].parent) {
                        ++bags_[static_cast<std::size_t>(outer)].files;
                        bags_[static_cast<std::size_t>(outer)].bytes += file.size;
                    }
            }
        },
        &dirs);
    // Not to be used after a push_back on `bags_`, which may move the states; the loops further
    // down index the list afresh for that reason.
    BagState& owner = bags_[static_cast<std::size_t>(bag)];
    if (fd < 0) {
        const int error = errno;
        // An unreadable payload directory leaves nothing to compare, so it fails the whole run
        // instead of counting as one problem.
        if (relative == "data") {
            report_.error = os_error_text(error, printable(root_ + "/data"));
            return;
        }
        // The slash at the end keeps "data/a/" from matching files below "data/ab/".
        unreadable_.push_back(relative + '/');
        // The bags further out also lack these files in their counts, so none of them may be
        // called valid.
        for (int outer = bag; outer >= 0; outer = bags_[static_cast<std::size_t>(outer)].parent) {
            bags_[static_cast<std::size_t>(outer)].incomplete = true;
            bags_[static_cast<std::size_t>(outer)].partly_read = true;
        }
        add_problem(bag, bag_path(bag, relative), ProblemKind::unreadable,
                    QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
        // An instrument bag that could not be read is named among the bags, not verified.
        if (bag == 0 && owner.orvelle && relative.count('/') == 1 && name.startsWith(package_id_ + '_')) {
            BagState lost;
            lost.dir = relative;
            lost.name = bags_.front().name + '/' + relative;
            lost.data_prefix = relative + "/data/";
            lost.parent = 0;
            lost.depth = 1;
            lost.orvelle = true;
            lost.reachable = false;
            bags_.push_back(lost);
        }
        return;
    }
    // A directory strictly inside a payload that holds a declaration and a payload manifest is a bag; so is
    // an instrument bag of an Orvelle package, directly in its payload and named after the package, with a
    // declaration alone. A declaration without either is an ordinary file.
    int inner = -1;
    // A bag's own payload directory is not considered as a bag, only directories deeper than it.
    if (relative + '/' != owner.data_prefix) {
        // For the package "run7", "data/run7_ms" qualifies with its one slash, and
        // "data/x/run7_ms" with two does not.
        const bool instrument =
            bag == 0 && owner.orvelle && relative.count('/') == 1 && name.startsWith(package_id_ + '_');
        if (declared && (manifest || instrument)) {
            BagState state;
            state.dir = relative;
            state.name = bags_.front().name + '/' + relative;
            state.data_prefix = relative + "/data/";
            state.parent = bag;
            state.depth = owner.depth + 1;
            // A nested bag recognised by its payload manifest alone is not held to Orvelle's
            // rules.
            state.orvelle = instrument;
            inner = static_cast<int>(bags_.size());
            bags_.push_back(state);
            for (int outer = bag; outer >= 0; outer = bags_[static_cast<std::size_t>(outer)].parent)
                bags_[static_cast<std::size_t>(outer)].holds_bags = true;
        }
    }
    for (const QByteArray& dir : dirs) {
        // Only the nested bag's data directory changes owner; its other directories remain payload
        // of the outer bag alone.
        if (inner >= 0 && dir == "data") {
            // The recursion adds a payload's entries one after another, so two positions describe
            // it: 5 entries after 10 earlier ones give 10 to 15, the end not included.
            bags_[static_cast<std::size_t>(inner)].entry_begin = entry_count_;
            walk_directory(fd, dir, prefix + dir, inner);
            bags_[static_cast<std::size_t>(inner)].entry_end = entry_count_;
        } else {
            walk_directory(fd, dir, prefix + dir, bag);
        }
        if (!report_.error.isEmpty())
            break;
    }
    ::close(fd);
#else
    Q_UNUSED(parent_fd);
    Q_UNUSED(name);
    Q_UNUSED(relative);
    Q_UNUSED(bag);
#endif
}

// Tells a file that could not be seen from one that is absent. For "data/a/b/x" it looks up
// "data/", "data/a/" and "data/a/b/", and one of them in the list is enough.
bool VerifyRun::below_unreadable(const QByteArray& in_package) const {
    if (unreadable_.empty())
        return false;
    for (int slash = in_package.indexOf('/'); slash >= 0; slash = in_package.indexOf('/', slash + 1))
        if (std::binary_search(unreadable_.begin(), unreadable_.end(), in_package.left(slash + 1)))
            return true;
    return false;
}

// Works after the walk and only while the records are in memory. Once they have moved to temporary
// files the index is empty, so null then does not mean that the file is missing.
const VerifyRun::Entry* VerifyRun::find_entry(quint64 key) const {
    const auto it = std::lower_bound(by_key_.begin(), by_key_.end(), key,
                                     [this](quint32 index, quint64 k) { return entries_[index].key < k; });
    return it != by_key_.end() && entries_[*it].key == key ? &entries_[*it] : nullptr;
}

// Needs `stored_` sorted, as `take_stored` leaves it. The pointer holds until the next
// `take_stored`, which may move or release the list.
const VerifyRun::Stored* VerifyRun::find_stored(quint64 key, Algorithm algorithm) const {
    Stored probe{key, algorithm, {}};
    const auto it = std::lower_bound(stored_.begin(), stored_.end(), probe, StoredFirst());
    return it != stored_.end() && it->key == key && it->algorithm == algorithm ? &*it : nullptr;
}

void VerifyRun::take_stored() {
    if (spilled_) {
        // Swapped out under the lock and added after it, so that workers do not wait for the
        // temporary files.
        std::vector<Stored> fresh;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fresh.swap(fresh_);
        }
        for (const Stored& item : fresh)
            spilled_stored_->add(item);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fresh_.empty())
            return;
        stored_.insert(stored_.end(), fresh_.begin(), fresh_.end());
        // Swapping with an empty vector gives the memory back, whereas clear would keep it.
        std::vector<Stored>().swap(fresh_);
    }
    std::sort(stored_.begin(), stored_.end(), StoredFirst());
    // Checksums count against the same limit as entries, so the move to temporary files can also
    // happen after the walk.
    if (stored_.size() > static_cast<std::size_t>(file_records_))
        spill_entries();
}

// `entry_count_` goes on counting after the move, so the bags' ranges mean the same in both forms.
// With a limit of 1,000, the 1,001st entry moves all of them.
void VerifyRun::add_entry(quint64 key, quint64 fold, quint8 type) {
    ++entry_count_;
    if (spilled_) {
        walked_->add({key, type});
        spilled_folds_->add(fold);
        return;
    }
    entries_.push_back({key, type});
    folds_.push_back(fold);
    if (entries_.size() > static_cast<std::size_t>(file_records_))
        spill_entries();
}

void VerifyRun::spill_entries() {
    if (spilled_)
        return;
    SpillPlace* place = spill_place();
    walked_ = std::make_unique<RecordFile<Walked>>(place);
    spilled_folds_ = std::make_unique<Keys>(place, run_records());
    spilled_stored_ = std::make_unique<SortedRecords<Stored, StoredFirst>>(place, run_records());
    // `entries_` was never reordered, so the file also holds the entries in walk order and later
    // ones can simply be appended.
    for (const Entry& entry : entries_)
        walked_->add({entry.key, entry.type});
    for (const quint64 fold : folds_)
        spilled_folds_->add(fold);
    for (const Stored& item : stored_)
        spilled_stored_->add(item);
    std::vector<Entry>().swap(entries_);
    std::vector<quint32>().swap(by_key_);
    std::vector<quint64>().swap(folds_);
    std::vector<Stored>().swap(stored_);
    // There is no way back to memory: from here on `add_entry` and `take_stored` write to the
    // files.
    spilled_ = true;
}

// Made at first need; `go` asks it for a failure only when it exists.
SpillPlace* VerifyRun::spill_place() {
    if (!spill_)
        spill_ = std::make_unique<SpillPlace>(spill_parent_, &halt_);
    return spill_.get();
}

std::size_t VerifyRun::run_records() const {
    // Several sorted records are filled at once (a manifest's lines by key and by fold, a bag's entries, the
    // outcomes), each holding up to a quarter of the budget.
    return static_cast<std::size_t>(std::max<qint64>(1, file_records_ / 4));
}

// Called on the hashing threads, hence the lock. Only the first 16 bytes of the digest are kept,
// so a SHA-256 sum is stored by its first half.
void VerifyRun::stored_fresh(quint64 key, Algorithm algorithm, const Digest& digest) {
    Stored item{key, algorithm, {}};
    std::copy(digest.bytes.begin(), digest.bytes.begin() + 16, item.prefix.begin());
    std::lock_guard<std::mutex> lock(mutex_);
    fresh_.push_back(item);
}

void VerifyRun::submit(Job&& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Keeps the queue short however long a manifest is: with 8 threads the caller waits once 32
    // jobs are queued. After a halt it no longer waits, and the workers discard the job.
    while (queue_.size() >= static_cast<std::size_t>(4 * jobs_) && !halted())
        wait_a_moment(lock);
    queue_.push_back(std::move(job));
    // `flush` takes this mutex itself, so keeping it would deadlock.
    lock.unlock();
    work_ready_.notify_one();
    // Progress (and with it the chance to stop) also while the hashing threads keep pace with the manifest.
    flush(false);
}

// An empty queue is not enough, as a job already taken counts in `busy_` until its outcome is
// recorded. Problems of the last jobs may still be in `pending_` on return, until the next flush.
void VerifyRun::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.empty() || busy_ > 0)
        wait_a_moment(lock);
}

// Entered and left with the lock held but releases it in between, so callers have to test their
// condition again.
void VerifyRun::wait_a_moment(std::unique_lock<std::mutex>& lock) {
    // The time limit lets progress and a stop through even while large files keep all threads
    // busy: an interval of 200 ms waits 50, one of 10 waits 10, and 0 or less waits 20.
    work_done_.wait_for(lock, std::chrono::milliseconds(interval_ms_ > 0 ? std::min(interval_ms_, 50) : 20));
    if (halted())
        queue_.clear();
    lock.unlock();
    flush(false);
    lock.lock();
}

void VerifyRun::work() {
    // One buffer per thread, reused for each file.
    std::vector<char> buffer(hash_block);
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (halted())
                queue_.clear();
            // Closing counts only once the queue is empty, so jobs queued before it are still
            // done. The queue may also be empty because a halt has just cleared it.
            if (queue_.empty()) {
                if (closing_)
                    return;
                continue;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            // Raised under the lock that takes the job, so `wait_idle` cannot find an empty queue
            // and no busy thread while a job is changing hands.
            ++busy_;
        }
        // There is room in the queue again, which `submit` may be waiting for.
        work_done_.notify_one();
        Digest digest;
        QString error;
        // Only payload files the walk found regular are queued.
        const bool read =
            hash_file(job.full, job.algorithm, buffer, &digest, &error, job.count_progress, true);
        // Only files of nested bags are kept, as nothing around the package could use the others.
        // The checksum is stored even when it differs from the manifest, being that of the file as
        // read, and before `busy_` drops, so that it is there when `wait_idle` returns. `bags_` is
        // read without a lock and must not grow meanwhile.
        if (read && bags_[static_cast<std::size_t>(job.bag)].parent >= 0)
            stored_fresh(job.key, job.algorithm, digest);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (read) {
                if (digest != job.expected)
                    pending_problem(job.bag, job.path, ProblemKind::checksum,
                                    QStringLiteral("checksum is %1, %2 says %3")
                                        .arg(digest_hex(digest), QString::fromUtf8(job.manifest),
                                             digest_hex(job.expected)));
            } else if (!halted()) {
                pending_problem(job.bag, job.path, ProblemKind::unreadable, error);
            }
            --busy_;
        }
        work_done_.notify_one();
    }
}

// The caller must hold `mutex_`. The bag goes along as an index; `add_problem` fills in its name
// when `flush` passes the problem on.
void VerifyRun::pending_problem(int bag, const QByteArray& path, ProblemKind kind, const QString& message) {
    VerifyProblem problem;
    problem.path = path;
    problem.kind = kind;
    problem.message = message;
    pending_.emplace_back(bag, problem);
}

} // namespace verify
