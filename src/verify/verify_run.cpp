#include "verify/verify_run.h"

#include "bagger/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace verify {

namespace {
// Each hashing thread reads in blocks of this size.
constexpr std::size_t hash_block = 256 * 1024;
} // namespace

VerifyRun::VerifyRun(PackageVerifier& owner, const QString& package,
                     const PackageVerifier::Settings& settings, const std::atomic<bool>& stop)
    : owner_(owner), stop_(stop), interval_ms_(settings.progress_interval_ms) {
    jobs_ = settings.jobs > 0 ? settings.jobs : std::max(1, QThread::idealThreadCount());
    jobs_ = std::min(jobs_, 64);
    report_.package = QDir::cleanPath(QDir(package).absolutePath());
    report_.jobs = jobs_;
}

VerifyReport VerifyRun::go() {
    timer_.start();
    report_.started = QDateTime::currentDateTime();
    const FileStat top = stat_path(report_.package);
    if (!top.exists || !top.is_dir) {
        report_.error = top.exists ? QStringLiteral("\"%1\" is not a directory").arg(report_.package)
                                   : QStringLiteral("\"%1\" does not exist").arg(report_.package);
        return finish();
    }
#ifndef _WIN32
    const int probe =
        open_untouched(AT_FDCWD, QFile::encodeName(report_.package).constData(), O_DIRECTORY | O_CLOEXEC);
    if (probe < 0) {
        report_.error = os_error_text(errno, report_.package);
        return finish();
    }
    ::close(probe);
#endif
    for (int i = 0; i < jobs_; ++i)
        workers_.emplace_back([this] { work(); });
    BagState root;
    root.name = QFileInfo(report_.package).fileName();
    root.data_prefix = QStringLiteral("data/");
    bags_.push_back(root);
    walk_package();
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
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    flush(true);
    return finish();
}

VerifyReport VerifyRun::finish() {
    // A stop that came after the last bag was done stopped nothing.
    report_.stopped = stop_.load() && report_.error.isEmpty() &&
                      std::any_of(bags_.begin(), bags_.end(), [](const BagState& bag) { return !bag.done; });
    report_.elapsed_ms = timer_.elapsed();
    for (const BagState& bag : bags_) {
        BagResult result;
        result.bag = bag.name;
        result.files = bag.files;
        result.bytes = bag.bytes;
        result.problems = bag.problems;
        result.verdict = !bag.done ? BagVerdict::not_verified
                                   : (bag.problems == 0 ? BagVerdict::valid : BagVerdict::invalid);
        report_.bags.append(result);
    }
    if (!bags_.empty()) {
        report_.files = bags_.front().files;
        report_.bytes = bags_.front().bytes;
    }
    return report_;
}

QString VerifyRun::full_path(int bag, const QString& path) const {
    const QString& dir = bags_[static_cast<std::size_t>(bag)].dir;
    return dir.isEmpty() ? report_.package + QLatin1Char('/') + path
                         : report_.package + QLatin1Char('/') + dir + QLatin1Char('/') + path;
}

QString VerifyRun::package_path(int bag, const QString& path) const {
    const QString& dir = bags_[static_cast<std::size_t>(bag)].dir;
    return dir.isEmpty() ? path : dir + QLatin1Char('/') + path;
}

void VerifyRun::add_problem(int bag, const QString& path, ProblemKind kind, const QString& message) {
    VerifyProblem problem;
    problem.bag = bags_[static_cast<std::size_t>(bag)].name;
    problem.path = path;
    problem.kind = kind;
    problem.message = message;
    ++bags_[static_cast<std::size_t>(bag)].problems;
    report_.problems.append(problem);
    Q_EMIT owner_.problem_found(problem);
}

void VerifyRun::flush(bool force) {
    std::vector<std::pair<int, VerifyProblem>> problems;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        problems.swap(pending_);
    }
    for (const auto& item : problems)
        add_problem(item.first, item.second.path, item.second.kind, item.second.message);
    const qint64 now = timer_.elapsed();
    const qint64 files = files_done_.load();
    const qint64 bytes = bytes_done_.load();
    const bool changed = files != last_files_ || bytes != last_bytes_;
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

void VerifyRun::walk_package() {
    QString last_dir;
    int last_bag = 0;
    bool first = true;
    walk_entries(report_.package + QStringLiteral("/data"), [&](const QString& relative, const FileStat& st) {
        if (stop_.load())
            return;
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        const QString dir = slash < 0 ? QString() : relative.left(slash);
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
            if (bag_dir.size() + 1 > parent.data_prefix.size()) {
                BagState bag;
                bag.dir = bag_dir;
                bag.name = bags_.front().name + QLatin1Char('/') + bag_dir;
                bag.data_prefix = bag_dir + QStringLiteral("/data/");
                bag.parent = last_bag;
                bag.depth = parent.depth + 1;
                bags_.push_back(bag);
            }
        }
        const qint32 type = st.is_link ? link : (st.is_file ? regular_file : other);
        entries_.push_back({path_key(path), fold_key(path), last_bag, type});
        if (type == regular_file)
            for (int bag = last_bag; bag >= 0; bag = bags_[static_cast<std::size_t>(bag)].parent) {
                ++bags_[static_cast<std::size_t>(bag)].files;
                bags_[static_cast<std::size_t>(bag)].bytes += st.size;
            }
    });
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    folds_.reserve(entries_.size());
    for (const Entry& entry : entries_)
        folds_.push_back(entry.fold);
    std::sort(folds_.begin(), folds_.end());
    flush(true);
}

int VerifyRun::innermost_bag(const QString& dir_with_slash) const {
    int best = 0;
    for (std::size_t i = 1; i < bags_.size(); ++i)
        if (dir_with_slash.startsWith(bags_[i].data_prefix) &&
            bags_[i].data_prefix.size() > bags_[static_cast<std::size_t>(best)].data_prefix.size())
            best = static_cast<int>(i);
    return best;
}

bool VerifyRun::within(int bag, int outer) const {
    for (; bag >= 0; bag = bags_[static_cast<std::size_t>(bag)].parent)
        if (bag == outer)
            return true;
    return false;
}

const VerifyRun::Entry* VerifyRun::find_entry(quint64 key) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const Entry& entry, quint64 k) { return entry.key < k; });
    return it != entries_.end() && it->key == key ? &*it : nullptr;
}

const VerifyRun::Stored* VerifyRun::find_stored(quint64 key) const {
    const auto it = std::lower_bound(stored_.begin(), stored_.end(), key,
                                     [](const Stored& item, quint64 k) { return item.key < k; });
    return it != stored_.end() && it->key == key ? &*it : nullptr;
}

void VerifyRun::check_bag(int bag) {
    BagState& state = bags_[static_cast<std::size_t>(bag)];
    const QString bag_dir = full_path(bag, QString()).chopped(1);
    const FileStat data = stat_path(bag_dir + QStringLiteral("/data"));
    if (!data.is_dir)
        add_problem(bag, QStringLiteral("data"), ProblemKind::layout,
                    QStringLiteral("the payload directory is missing"));
    check_declaration(bag);
    const QString oxum = check_bag_info(bag);
    check_tag_manifest(bag);
    if (!stop_.load())
        check_payload(bag);
    if (!stop_.load() && !oxum.isNull())
        check_oxum(bag, oxum);
    if (!stop_.load())
        check_metadata(bag);
    flush(true);
    // The checksums its hashing threads kept for the bags around it.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stored_.insert(stored_.end(), fresh_.begin(), fresh_.end());
        std::vector<Stored>().swap(fresh_);
    }
    std::sort(stored_.begin(), stored_.end(), [](const Stored& a, const Stored& b) { return a.key < b.key; });
    if (!stop_.load())
        state.done = true;
}

void VerifyRun::stored_fresh(const Stored& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    fresh_.push_back(item);
}

void VerifyRun::submit(Job&& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (queue_.size() >= static_cast<std::size_t>(4 * jobs_) && !stop_.load())
        wait_a_moment(lock);
    queue_.push_back(std::move(job));
    lock.unlock();
    work_ready_.notify_one();
    // Progress (and with it the chance to stop) also while the hashing threads keep pace with the manifest.
    flush(false);
}

void VerifyRun::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.empty() || busy_ > 0)
        wait_a_moment(lock);
}

void VerifyRun::wait_a_moment(std::unique_lock<std::mutex>& lock) {
    work_done_.wait_for(lock, std::chrono::milliseconds(interval_ms_ > 0 ? std::min(interval_ms_, 50) : 20));
    if (stop_.load())
        queue_.clear();
    lock.unlock();
    flush(false);
    lock.lock();
}

void VerifyRun::work() {
    std::vector<char> buffer(hash_block);
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (stop_.load())
                queue_.clear();
            if (queue_.empty()) {
                if (closing_)
                    return;
                continue;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        work_done_.notify_one();
        Digest digest;
        QString error;
        const bool read = hash_file(job.full, buffer, &digest, &error, true);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (read) {
                if (bags_[static_cast<std::size_t>(job.bag)].parent >= 0)
                    fresh_.push_back({job.key, digest});
                if (digest != job.expected)
                    pending_problem(job.bag, job.path, ProblemKind::checksum,
                                    QStringLiteral("checksum is %1, %2 says %3")
                                        .arg(digest_hex(digest), manifest_name, digest_hex(job.expected)));
            } else if (!stop_.load()) {
                pending_problem(job.bag, job.path, ProblemKind::unreadable,
                                QStringLiteral("cannot be read: %1").arg(error));
            }
            --busy_;
        }
        work_done_.notify_one();
    }
}

void VerifyRun::pending_problem(int bag, const QString& path, ProblemKind kind, const QString& message) {
    VerifyProblem problem;
    problem.path = path;
    problem.kind = kind;
    problem.message = message;
    pending_.emplace_back(bag, problem);
}

} // namespace verify
