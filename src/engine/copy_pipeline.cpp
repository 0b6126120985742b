#include "engine/copy_pipeline.h"

#include "bagger/file_system.h"

#include "engine/copy_workers.h"
#include "engine/extension_filter.h"
#include "engine/package_log.h"
#include "engine/source_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringBuilder>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Files of a copy list queued per copying thread ahead of the one whose outcome is taken next.
constexpr int queued_per_thread = 4;

// Modification times closer than this count as equal.
constexpr qint64 same_time_ns = 10000;

// A destination path this long cannot be opened on the platform.
#ifdef PATH_MAX
constexpr int max_path_bytes = PATH_MAX;
#else
constexpr int max_path_bytes = 4096;
#endif

std::string text(const QString& message) {
    return message.toStdString();
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString normalised(const QString& path) {
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// A failure that trying again cannot mend, said plainly, or an empty text for one that may pass (a network
// share that drops, a busy file). Failures of the destination's own name are known by its path in the text.
QString lasting_failure(const QString& error, const QString& destination) {
    static const QRegularExpression pattern(QStringLiteral("^\\[Errno (\\d+)\\]"));
    const QRegularExpressionMatch match = pattern.match(error);
    if (!match.hasMatch())
        return QString();
    const int code = match.captured(1).toInt();
    switch (code) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("The destination disk is full.");
    case EFBIG:
        return QStringLiteral("The destination drive cannot hold a file this large.");
    case EROFS:
        return QStringLiteral("The destination drive is read-only.");
    default:
        break;
    }
    if (!error.contains(shown(destination)))
        return QString();
    switch (code) {
    case EINVAL:
    case EILSEQ:
        return QStringLiteral("The destination drive refuses the name of this file.");
    case ENAMETOOLONG:
        return QStringLiteral("The destination drive refuses a name or path this long.");
    case EACCES:
    case EPERM:
        return QStringLiteral("The destination cannot be written: permission denied.");
    default:
        return QString();
    }
}

} // namespace

QString CopyPipeline::additional_directory(const QString& key) {
    const QStringList pieces = key.split(QLatin1Char('_'));
    if (pieces.size() >= 2 && pieces.at(1) == QLatin1String("data"))
        return pieces.at(0) + QStringLiteral("/data");
    return pieces.at(0);
}

namespace {

// A listed source directory and where its files go.
struct ListedDir {
    QString source;
    QString relative_dest; // the destination directory relative to the bag, e.g. "data/SA/sub"
    int claimed_dir = 0;   // its place among the pipeline's claimed source directories
};

// One source file on its way to the copy list; kept small, since a dataset may hold hundreds of thousands.
// Its full paths are made only once it is kept.
struct Candidate {
    QString name;
    int dir = 0; // in the list of ListedDir
    bool dest_file = false;
    qint64 size = 0;
    qint64 mtime_ns = 0;
    qint64 ctime_ns = 0;
    // The destination file, when there is one.
    qint64 dest_size = 0;
    qint64 dest_mtime_ns = 0;
    qint64 dest_ctime_ns = 0;
};

// Compares dir_a + "/" + name_a with dir_b + "/" + name_b as strings, without making them.
bool joined_less(const QString& dir_a, const QString& name_a, const QString& dir_b, const QString& name_b) {
    const auto at = [](const QString& dir, const QString& name, int i) -> char16_t {
        if (i < dir.size())
            return dir.at(i).unicode();
        if (i == dir.size())
            return u'/';
        return name.at(i - dir.size() - 1).unicode();
    };
    const int length_a = dir_a.size() + 1 + name_a.size();
    const int length_b = dir_b.size() + 1 + name_b.size();
    for (int i = 0; i < std::min(length_a, length_b); ++i) {
        const char16_t a = at(dir_a, name_a, i);
        const char16_t b = at(dir_b, name_b, i);
        if (a != b)
            return a < b;
    }
    return length_a < length_b;
}

} // namespace

CopyPipeline::CopyPipeline(PackingSignals& signals, std::atomic<bool>& packing, std::atomic<bool>& skip,
                           std::function<bool()> interrupted, const PackerSettings& settings)
    : signals_(signals), packing_(packing), skip_(skip), interrupted_(std::move(interrupted)),
      settings_(settings), copier_(settings.chunk_size, settings.copy_fault),
      packer_log_(get_logger(packer_logger_name)), packing_log_(get_logger(packing_logger_name)) {
    copier_.count_bytes(&signals_.bytes_copied);
}

CopyPipeline::~CopyPipeline() = default;

void CopyPipeline::begin_bag() {
    claimed_.clear();
    claimed_dirs_.clear();
    folded_.clear();
}

QString CopyPipeline::bag_relative(const BagIt& bag, const QString& path) {
    const QString base = QDir::cleanPath(bag.bag_directory) + QLatin1Char('/');
    if (path.startsWith(base))
        return path.mid(base.size());
    return QDir(bag.bag_directory).relativeFilePath(path);
}

QString CopyPipeline::in_bag(const BagIt& bag, const QString& relative) {
    return QDir::cleanPath(bag.bag_directory) % QLatin1Char('/') % relative;
}

void CopyPipeline::make_dir(const QString& path) {
    std::error_code ec;
    fs::create_directories(to_fs(path), ec);
    if (ec) {
        std::error_code type_ec;
        const auto status = fs::status(to_fs(path), type_ec);
        if (fs::exists(status) && !fs::is_directory(status))
            return;
        throw std::runtime_error(text(QStringLiteral("Cannot create directory %1 because%2")
                                          .arg(shown(path), os_error_text(ec, path))));
    }
    packer_log_->info(text(QStringLiteral("Created directory: ") + shown(path)));
    Q_EMIT signals_.update(QStringLiteral("CREATE DIRECTORY: ") + shown(path));
}

void CopyPipeline::claim(const BagIt& bag, const QString& relative, int source_dir) {
    // On a drive that does not tell some names apart (by letter case, a trailing dot, Unicode
    // normalisation), two different destinations can be one file there.
    if (settings_.destination.folds_names()) {
        const QString key = destination_key(relative, settings_.destination);
        const auto other = folded_.constFind(key);
        if (other != folded_.constEnd() && *other != relative) {
            const QString first = claimed_dirs_.at(claimed_.value(*other).source_dir) + QLatin1Char('/') +
                                  other->mid(other->lastIndexOf(QLatin1Char('/')) + 1);
            const QString second = claimed_dirs_.at(source_dir) + QLatin1Char('/') +
                                   relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
            throw std::runtime_error(
                text(QStringLiteral("The files ") +
                     collision_text(shown(first), shown(second), *other, relative,
                                    shown(in_bag(bag, relative)), settings_.destination) +
                     QStringLiteral(" Rename one of them and package again.")));
        }
        if (other == folded_.constEnd())
            folded_.insert(key, relative);
    }
    Claim& claim = claimed_[relative];
    if (claim.source_dir >= 0 && claimed_dirs_.at(claim.source_dir) != claimed_dirs_.at(source_dir)) {
        const QString name = relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
        throw std::runtime_error(
            text(QStringLiteral("The files %1 and %2 would both be copied to %3, one "
                                "overwriting the other. Rename one of them and package again.")
                     .arg(shown(claimed_dirs_.at(claim.source_dir) + QLatin1Char('/') + name),
                          shown(claimed_dirs_.at(source_dir) + QLatin1Char('/') + name),
                          shown(in_bag(bag, relative)))));
    }
    claim.source_dir = source_dir;
}

void CopyPipeline::mark_verified(const QString& relative) {
    claimed_[relative].verified = true;
}

CopyList CopyPipeline::copy_prep(const QString& source_path, const BagIt& bag, const QString& dir_name,
                                 const QString& file_group, bool flatten, const QString& status,
                                 const QString& sort_by) {
    dest_files_exist = false;
    CopyList result;
    const QString dest_root =
        QDir::cleanPath(QDir::cleanPath(bag.bag_directory) + QStringLiteral("/data/") + dir_name);
    if (source_path == QLatin1String("skip")) {
        make_dir(dest_root);
        dest_files_exist = true;
        return result;
    }

    const bool raw = status == QLatin1String("Raw");
    const bool flat = flatten && raw;
    // A deque grows without moving what it holds, and the sort below moves indices only: a dataset of many
    // small files is held once, not two or three times over.
    std::deque<Candidate> candidates;
    std::vector<ListedDir> dirs;
    SourceWalker walker;
    walker.visit = [&](const QString& directory, const QString& relative, const QStringList& files,
                       const QVector<FileStat>& status) {
        const QString dest_dir =
            (flat || relative.isEmpty()) ? dest_root : dest_root + QLatin1Char('/') + relative;
        make_dir(dest_dir);
        const int dir = static_cast<int>(dirs.size());
        dirs.push_back(
            ListedDir{directory, bag_relative(bag, dest_dir), static_cast<int>(claimed_dirs_.size())});
        claimed_dirs_.append(directory);
        // What is already at the destinations, read while the directory is at hand.
        QVector<FileStat> existing = stat_names(dest_dir, files);
        if (settings_.destination_stat_fault)
            for (FileStat& there : existing)
                settings_.destination_stat_fault(there);
        for (int i = 0; i < files.size(); ++i) {
            const QString& name = files.at(i);
            const FileStat& stat = status.at(i);
            if (stat.size == 0 || name.startsWith(QLatin1Char('.'))) {
                packer_log_->info(
                    text(name + QStringLiteral(" is too small or is a hidden file. Skipping file copy")));
                std::printf("INFO! %s is too small or is a hidden files. Skipping file copy\n",
                            name.toUtf8().constData());
                Q_EMIT signals_.update(
                    name + QStringLiteral(" is too small or is a hidden files. Skipping file copy"));
                continue;
            }
            const FileStat& there = existing.at(i);
            Candidate candidate;
            candidate.name = name;
            candidate.dir = dir;
            candidate.size = stat.size;
            candidate.mtime_ns = stat.mtime_ns;
            candidate.ctime_ns = stat.ctime_ns;
            candidate.dest_file = there.exists && there.is_file;
            candidate.dest_size = there.size;
            candidate.dest_mtime_ns = there.mtime_ns;
            candidate.dest_ctime_ns = there.ctime_ns;
            candidates.push_back(std::move(candidate));
        }
    };
    walker.problem = [&](const QString& path, const QString& reason) {
        report_problem(QStringLiteral("%1: %2").arg(shown(path), reason));
        result.source_problem = true;
    };
    int failures = 0;
    QString failing;
    walker.unlistable = [&](const QString& directory, const QString& error) {
        if (directory != failing) {
            failing = directory;
            failures = 0;
        }
        bool skipped = false;
        if (after_failure(shown(directory), error, failures, &skipped))
            return true;
        result.source_problem = true;
        return false;
    };
    walker.list_fault = settings_.list_fault;
    walk_source(normalised(source_path), walker);

    const QString order = sort_by.toLower();
    std::vector<int> sorted(candidates.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = static_cast<int>(i);
    const auto at = [&candidates](int index) -> const Candidate& {
        return candidates[static_cast<std::size_t>(index)];
    };
    const auto source_dir = [&dirs](const Candidate& candidate) -> const QString& {
        return dirs[static_cast<std::size_t>(candidate.dir)].source;
    };
    if (order == QLatin1String("ctime"))
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](int a, int b) { return at(a).ctime_ns < at(b).ctime_ns; });
    else if (order == QLatin1String("mtime"))
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](int a, int b) { return at(a).mtime_ns < at(b).mtime_ns; });
    else
        std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
            return joined_less(source_dir(at(a)), at(a).name, source_dir(at(b)), at(b).name);
        });

    // Every destination is checked before anything of the list is copied. The strings of an item are shared
    // with the record of what this bag claimed, so that each path is held once.
    const int bag_bytes = QFile::encodeName(QDir::cleanPath(bag.bag_directory)).size() + 1;
    const qint64 same_time_window = std::max(same_time_ns, settings_.destination.time_precision_ns + 1);
    // A drive that keeps local times without a zone (FAT) shows every time shifted by whole quarter hours
    // when it is mounted with another offset. Such a copy still counts as its source's; it is never trusted
    // on its time alone there, since that drive's status-change times cannot vouch for it: it is read first.
    const auto same_time = [&](qint64 source_ns, qint64 copy_ns) {
        const qint64 difference = std::llabs(source_ns - copy_ns);
        if (difference < same_time_window)
            return true;
        constexpr qint64 quarter_hour = qint64(15) * 60 * 1000000000;
        if (!settings_.destination.local_times || difference > 56 * quarter_hour + same_time_window)
            return false;
        const qint64 off = difference % quarter_hour;
        return off < same_time_window || quarter_hour - off < same_time_window;
    };
    result.files.reserve(static_cast<int>(sorted.size()));
    for (const int index : sorted) {
        const Candidate& candidate = at(index);
        if (raw && !passes_extension_filter(candidate.name, file_group)) {
            ++result.left_out[file_extension(candidate.name)];
            continue;
        }
        const ListedDir& dir = dirs[static_cast<std::size_t>(candidate.dir)];
        CopyItem item;
        item.source = dir.source % QLatin1Char('/') % candidate.name;
        item.relative = bag.stored_path(dir.relative_dest % QLatin1Char('/') % candidate.name);
        BagIt::check_manifest_path(item.relative);
        claim(bag, item.relative, dir.claimed_dir);
        // A UTF-8 character takes at most three bytes per UTF-16 unit: most paths need no encoding to know.
        if (bag_bytes + item.relative.size() * 3 >= max_path_bytes &&
            bag_bytes + item.relative.toUtf8().size() >= max_path_bytes) {
            report_problem(QStringLiteral("%1: its path in the package would be longer than the file system "
                                          "allows; it was left out of the package")
                               .arg(shown(item.source)));
            result.source_problem = true;
            continue;
        }
        // A copy is in place when it has the source's size and modification time, and its checksum line is
        // known to describe it: written by this run, or written after the copy last changed. A copy that
        // only looks the same is compared with its source; anything else is copied again, so that no damaged
        // or stale copy is certified.
        // Times are compared at the step the destination keeps them in (2 s on FAT, 10 ms on exFAT), so that
        // a resume onto such a drive does not copy everything again. A drive whose status-change times cannot
        // tell a copy changed in place (FAT, exFAT, network shares) cannot vouch for a copy by them: the copy
        // is compared with its source instead.
        const bool same = candidate.dest_file && candidate.dest_size == candidate.size &&
                          same_time(candidate.mtime_ns, candidate.dest_mtime_ns);
        if (same && (claimed_.value(item.relative).verified ||
                     (settings_.destination.trusted_change_time &&
                      bag.trusted_line(item.relative, candidate.dest_ctime_ns)))) {
            dest_files_exist = true;
            const QString source = shown(item.source);
            Q_EMIT signals_.update(QStringLiteral("SKIPPING: ") + source);
            packer_log_->info(
                text(QStringLiteral("Skipping file: ") + source + QStringLiteral(" already in package")));
            item.source.clear();
            mark_verified(item.relative);
            result.in_place.append(std::move(item));
        } else {
            item.compare = same;
            // Checking the copy against its line vouches for the source only when the source last changed
            // well before the line was written: an edit within one time step of the copy's time cannot be
            // told from the copy's time on such a drive, so a source changed since is compared with its copy.
            item.check_line =
                same && !settings_.destination.trusted_change_time &&
                candidate.mtime_ns + settings_.destination.time_precision_ns < bag.manifest_time_ns &&
                bag.listed_line(item.relative);
            result.files.append(std::move(item));
        }
    }
    result.files.squeeze();
    return result;
}

bool CopyPipeline::wait_for_answer() {
    for (;;) {
        if (interrupted_())
            return false;
        if (packing_.load())
            return true;
        QThread::msleep(10);
    }
}

bool CopyPipeline::pause(int milliseconds) {
    int left = milliseconds;
    while (left > 0) {
        if (interrupted_())
            return false;
        const int step = std::min(left, 20);
        QThread::msleep(static_cast<unsigned long>(step));
        left -= step;
    }
    return !interrupted_();
}

void CopyPipeline::log_waited(int failures, const QString& what) {
    packing_log_->warn(
        text(QStringLiteral("Packaging waited %1 seconds to copy %2")
                 .arg(QString::number(failures * (settings_.retry_interval_ms / 1000.0)), what)));
}

bool CopyPipeline::after_failure(const QString& what, const QString& error, int& failures, bool* skipped,
                                 bool lasting) {
    // A failure that cannot clear is put to the user at once, not tried again from its first byte.
    if (lasting)
        failures = std::max(failures, settings_.tries - 1);
    ++failures;
    if (failures >= settings_.tries) {
        packing_.store(false);
        Q_EMIT signals_.copy_error(what, error);
        if (!wait_for_answer())
            return false;
        if (skip_.load()) {
            const QString line =
                QStringLiteral("%1 was skipped due to copying error \"%2\"").arg(what, error);
            packing_log_->warn(text(line));
            packer_log_->warn(text(line));
            Q_EMIT signals_.update(line);
            skip_.store(false);
            *skipped = true;
            return false;
        }
        failures = 0;
    }
    if (!pause(settings_.retry_interval_ms))
        return false;
    if (failures > 0)
        log_waited(failures, what);
    return true;
}

int default_files_in_flight() {
    constexpr int least = 8;
    return std::max(least, QThread::idealThreadCount());
}

CopyWorkers& CopyPipeline::workers() {
    if (!workers_) {
        const int threads =
            settings_.files_in_flight > 0 ? settings_.files_in_flight : default_files_in_flight();
        workers_ = std::make_unique<CopyWorkers>(threads, settings_.chunk_size, settings_.copy_fault,
                                                 &signals_.bytes_copied, settings_.flush_interval);
    }
    return *workers_;
}

void CopyPipeline::release_workers() {
    workers_.reset();
}

void CopyPipeline::copy_files(const QVector<CopyItem>& file_list, BagIt& bag) {
    if (file_list.isEmpty())
        return;
    CopyWorkers& pool = workers();
    // Files are queued a few per thread ahead of the one whose outcome is taken next: enough that no thread
    // waits while that outcome is logged and entered, few enough that a stop leaves little work undone.
    const int ahead = pool.threads() * queued_per_thread;
    std::deque<CopyJob> jobs; // jobs.front() is file_list[taken]; a deque keeps the others in place
    int taken = 0;
    int queued = 0;
    // However the list is left, the files queued after the last one taken are stopped, and what they wrote
    // goes, with any entry the bag had for it: those copies were never announced.
    const auto drop_queued = [&] {
        for (CopyJob& job : jobs)
            job.cancel.store(true);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (pool.discard(jobs[i])) {
                const QString& relative = file_list.at(taken + static_cast<int>(i)).relative;
                bag.manifest_contents.remove(relative);
                bag.unverified.remove(relative);
            }
        }
        jobs.clear();
    };
    struct AtExit {
        const std::function<void()> run;
        ~AtExit() { run(); }
    } at_exit{drop_queued};

    for (; taken < file_list.size(); ++taken) {
        for (; queued < file_list.size() && queued - taken < ahead; ++queued) {
            const CopyItem& item = file_list.at(queued);
            jobs.emplace_back();
            CopyJob& job = jobs.back();
            job.source = item.source;
            job.destination = in_bag(bag, item.relative);
            job.compare = item.compare;
            job.check_line = item.check_line;
            if (item.check_line)
                job.line_md5 = bag.manifest_contents.value(item.relative);
            pool.start(job);
        }
        if (interrupted_())
            return;
        if (!take_outcome(file_list.at(taken), jobs.front(), bag))
            return;
        jobs.pop_front();
    }
}

bool CopyPipeline::take_outcome(const CopyItem& item, CopyJob& job, BagIt& bag) {
    using Outcome = CopyJob::Outcome;
    const QString source = shown(item.source);
    const QString& relative = item.relative;
    const QString& destination = job.destination;
    const bool done = workers_->wait_decided(job);
    if (done && job.outcome == Outcome::line_checked) {
        // The drive cannot say by status-change times whether the copy changed since its line was written:
        // the copy alone was read and checked against the line, one read instead of two.
        packer_log_->info(
            text(QStringLiteral("Skipping file: %1 already in package (checked against its manifest line)")
                     .arg(source)));
        Q_EMIT signals_.update(QStringLiteral("SKIPPING: ") + source);
        bag.unverified.remove(relative);
        mark_verified(relative);
        return true;
    }
    if (done && job.outcome == Outcome::compared) {
        // The copy only looked like its source: it holds the same bytes, and is certified as it is, without
        // writing it again.
        packer_log_->info(text(
            QStringLiteral("Skipping file: %1 already in package (compared with its source)").arg(source)));
        Q_EMIT signals_.update(QStringLiteral("SKIPPING: ") + source);
        bag.manifest_contents.set(relative, job.result.md5);
        bag.unverified.remove(relative);
        mark_verified(relative);
        return true;
    }
    packer_log_->info(text(QStringLiteral("COPYING: ") + source));
    Q_EMIT signals_.update(QStringLiteral("COPYING: ") + source);
    workers_->wait_done(job);

    int failures = 0;
    bool removed = false;
    bool copied = false;
    bool skipped = false;
    bool first = true; // the first attempt is the copying thread's; the retries are made here
    bool by_job = false;
    CopyResult result;
    while (!copied) {
        try {
            if (first) {
                first = false;
                if (job.outcome != Outcome::copied)
                    throw CopyError(job.error, job.destination_touched);
                result = job.result;
                by_job = true;
            } else {
                result = copier_.copy(item.source, destination);
            }
            copied = true;
        } catch (const CopyError& error) {
            // What a broken-off copy left behind is not the file: it must neither stay in the payload nor
            // keep an earlier manifest entry.
            if (error.destination_touched) {
                remove_file(destination);
                bag.manifest_contents.remove(relative);
                bag.unverified.remove(relative);
                removed = true;
            }
            const QString text = QString::fromStdString(error.what());
            const QString lasting = lasting_failure(text, destination);
            if (!after_failure(source, lasting.isEmpty() ? text : lasting + QLatin1Char(' ') + text, failures,
                               &skipped, !lasting.isEmpty()))
                break;
        }
    }
    if (removed && !copied)
        packing_log_->warn(
            text(QStringLiteral("%1 was removed because its copy did not complete").arg(shown(destination))));
    if (!copied)
        return skipped; // skipped: on with the next file; otherwise interrupted
    if (failures > 0)
        log_waited(failures, source);
    bag.manifest_contents.set(relative, result.md5);
    bag.unverified.remove(relative);
    mark_verified(relative);
    if (by_job) {
        // The copying thread carried the times over.
        if (!job.times_error.isEmpty())
            throw std::runtime_error(text(job.times_error));
    } else {
        FileCopier::set_times(result.source, destination);
    }
    return true;
}

void CopyPipeline::set_time(const QString& source_file, const QString& dest_file) {
    const FileStat stat = stat_path(source_file);
    if (!stat.exists)
        throw std::runtime_error(text(os_error_text(stat.error, shown(source_file))));
    FileCopier::set_times(stat, dest_file);
}

QString CopyPipeline::file_copy(const QString& source_file, const QString& dest_file) {
    return copier_.copy(source_file, dest_file).md5;
}

CopyResult CopyPipeline::copy_once(const QString& source_file, const QString& dest_file) {
    try {
        return copier_.copy(source_file, dest_file);
    } catch (const CopyError& error) {
        if (error.destination_touched)
            remove_file(dest_file);
        throw;
    }
}

void CopyPipeline::copy_docs(const QString& docs_path, const BagIt& main_bag, ManifestWriter& main_manifest) {
    const CopyList list = copy_prep(normalised(docs_path), main_bag, QStringLiteral("docs"));
    int count = 0;
    for (const CopyItem& item : list.files) {
        const QString destination = in_bag(main_bag, item.relative);
        const CopyResult copied = copy_once(item.source, destination);
        // The document keeps its source's times, so that the next run finds it in place.
        FileCopier::set_times(copied.source, destination);
        main_manifest.write_line(copied.md5, item.relative);
        top_files_.insert(item.relative);
        ++count;
    }
    // Documents found in place keep the line the previous run wrote (copy_prep took only those whose line
    // was written after they last changed).
    for (const CopyItem& item : list.in_place) {
        main_manifest.write_line(main_bag.manifest_contents.value(item.relative), item.relative);
        top_files_.insert(item.relative);
    }
    packing_log_->info(text(QStringLiteral("%1 document files copied").arg(count)));
}

void CopyPipeline::copy_omics(const QString& tracking_path, const BagIt& main_bag,
                              ManifestWriter& main_manifest) {
    try {
        const QString omics_dir = QDir::cleanPath(main_bag.bag_directory) + QStringLiteral("/data/omics");
        make_dir(omics_dir);
        const QString source = normalised(tracking_path);
        const QString destination = omics_dir + QLatin1Char('/') + QFileInfo(source).fileName();
        const QString relative = bag_relative(main_bag, destination);
        BagIt::check_manifest_path(relative);
        main_manifest.write_line(copy_once(source, destination).md5, relative);
        top_files_.insert(relative);
        packing_log_->info("Omics tracking sheet copied");
    } catch (const std::exception& error) {
        throw std::runtime_error(
            text(QStringLiteral(" Error \"%1\" occurred trying to copy omics data").arg(error_text(error))));
    }
}

void CopyPipeline::copy_local(BagIt& bag, const QString& local_data_path) {
    try {
        const QString destination = QDir::cleanPath(bag.data_directory) + QStringLiteral("/localData.sqlite");
        // The reference database is not part of the data the progress counts.
        copier_.count_bytes(nullptr);
        const auto counting = qScopeGuard([this] { copier_.count_bytes(&signals_.bytes_copied); });
        bag.manifest_contents.set(QStringLiteral("data/localData.sqlite"),
                                  copy_once(local_data_path, destination).md5);
    } catch (const std::exception& error) {
        throw std::runtime_error(
            text(QStringLiteral(" Error \"%1\" occurred trying to copy peopleData.sqlite")
                     .arg(error_text(error))));
    }
}

void CopyPipeline::report_problem(const QString& message) {
    problems_.append(message);
    packing_log_->warn(text(message));
    packer_log_->warn(text(message));
    Q_EMIT signals_.update(message);
}

QStringList CopyPipeline::unclaimed_files(const BagIt& bag) const {
    QStringList unclaimed;
    const auto consider = [&](const QString& path) {
        if (!claimed_.contains(path) && !bag.is_own_file(path))
            unclaimed.append(path);
    };
    for (const auto& entry : bag.manifest_contents)
        consider(entry.first);
    for (const QString& path : bag.unverified)
        consider(path);
    unclaimed.sort();
    return unclaimed;
}

void CopyPipeline::copy_dataset(BagIt& bag, const ordered_json& dataset, bool checkpoint) {
    const DatasetRecord record = DatasetRecord::from_json(dataset);
    Q_EMIT signals_.update(QStringLiteral("Packing ") + record.bag_name);
    const QString& extensions = record.extensions;
    const QString& instrument = record.instrument;
    const CopyList list =
        copy_prep(record.data_path, bag, record.dir_name, extensions, record.flatten, record.status);
    give_back_memory(list.files.size() + list.in_place.size()); // what the listing of a source held
    // What the extension filter left out is told once, at the end of the dataset, however it ends.
    const QString left_out = left_out_text(list.left_out);
    for (auto it = list.left_out.constBegin(); it != list.left_out.constEnd(); ++it)
        left_out_[it.key()] += it.value();
    const auto report_left_out = [&] {
        if (left_out.isEmpty())
            return;
        packer_log_->info(text(left_out));
        Q_EMIT signals_.update(left_out);
    };
    if (list.files.isEmpty() && !dest_files_exist && !list.source_problem) {
        report_left_out();
        const QString& type = record.type;
        if (record.raw() && !extensions.isEmpty())
            throw std::runtime_error(
                text(QStringLiteral("No files with extension(s) '%1' found for %2 instrument %3")
                         .arg(extensions, type, instrument)));
        throw std::runtime_error(
            text(QStringLiteral("No files found for %1 instrument %2.").arg(type, instrument)));
    }
    bool complete = false;
    try {
        if (!list.files.isEmpty())
            copy_files(list.files, bag);
        complete = copy_additional(bag, record);
    } catch (...) {
        report_left_out();
        throw;
    }
    report_left_out();
    if (complete && checkpoint) {
        // Where times cannot vouch, the lines wait for the bag's end: until then a line is used only to
        // check a copy read again.
        if (settings_.destination.trusted_change_time)
            settle_lines(bag);
        bag.update();
    }
}

void CopyPipeline::settle_lines(BagIt& bag) const {
    bag.settle_lines([this](const QString& relative) {
        const auto it = claimed_.constFind(relative);
        return it != claimed_.constEnd() && it->verified;
    });
}

bool CopyPipeline::copy_additional(BagIt& bag, const DatasetRecord& record) {
    for (const DatasetRecord::Additional& entry : record.additional_data) {
        if (interrupted_())
            return false;
        try {
            const QString& key = entry.kind;
            const QString& path = entry.path;
            // "skip" stands for "no files", as it does for a dataset's own path.
            if (path == QLatin1String("skip"))
                continue;
            const QString directory = additional_directory(key);
            if (QFileInfo(path).isDir()) {
                const CopyList extra = copy_prep(path, bag, directory);
                copy_files(extra.files, bag);
            } else if (!QFileInfo::exists(path)) {
                throw std::runtime_error(text(os_error_text(ENOENT, shown(path))));
            } else {
                const QString dest_dir = QDir::cleanPath(bag.data_directory) + QLatin1Char('/') + directory;
                make_dir(dest_dir);
                const QString source = normalised(path);
                const QString relative =
                    bag_relative(bag, dest_dir + QLatin1Char('/') + QFileInfo(source).fileName());
                BagIt::check_manifest_path(relative);
                claimed_dirs_.append(QFileInfo(source).path());
                claim(bag, relative, static_cast<int>(claimed_dirs_.size()) - 1);
                copy_files({CopyItem{source, relative, false}}, bag);
            }
        } catch (const std::exception& error) {
            throw std::runtime_error(
                text(QStringLiteral("Error '%1' occurred while packaging ancillary data for %2")
                         .arg(error_text(error), record.instrument)));
        }
    }
    return true;
}
