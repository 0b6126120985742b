/*
 * Works out what a packing run would put on the destination drive, without copying anything.
 * check_destination goes through the documents, the tracking file and the datasets of the plan,
 * and check_tree and check_single hand the files they find to one NameCheck. That object gathers
 * name clashes, names and sizes the drive cannot take, and byte totals, which findings turns into
 * messages at the end. The paths and filters used here have to match those of the copying run, or
 * the forecast no longer fits it.
 */
#include "engine/destination_check.h"

#include "engine/copy_pipeline.h"
#include "engine/dataset_record.h"
#include "engine/extension_filter.h"
#include "engine/source_walk.h"

#include "bagger/amount_text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstdlib>

namespace {

// How many files of one kind are named before the rest are counted.
constexpr int named_at_most = 10;

QString native_path(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Counts a GB as 10^9 bytes: 4294967295 bytes reads as "4.3 GB".
QString size_text(qint64 bytes) {
    return QStringLiteral("%1 GB").arg(static_cast<double>(bytes) / 1e9, 0, 'f', 1);
}

// Gathers findings over the whole package, so one object has to see all the files: a clash shows
// only against names entered earlier. It keeps a reference to the traits, which must outlive it.
class NameCheck {
public:
    NameCheck(const DestinationTraits& traits, const QString& destination)
        : traits_(traits), destination_(destination) {}

    // One file the run copies from `source` to `relative` (its path in the package), with the source's size
    // and modification time.
    void file(const QString& source, const QString& relative, qint64 size, qint64 mtime_ns) {
        ++files_;
        reckon(relative, size, mtime_ns);
        const QString key = destination_key(relative, traits_);
        const auto taken = keys_.constFind(key);
        // Two different paths with one key would be one file on this drive. The first path keeps
        // the key, so later ones are reported against it.
        if (taken != keys_.constEnd() && taken->second != relative) {
            add(collisions_, collision_text(quoted(taken->first), quoted(source), taken->second, relative,
                                            native_path(relative), traits_) +
                                 QStringLiteral(" Rename one of them."));
        } else if (taken == keys_.constEnd()) {
            keys_.insert(key, {source, relative});
        }
        if (traits_.max_file_size > 0 && size > traits_.max_file_size)
            add(too_large_, QStringLiteral("%1 is %2; the destination drive (%3) holds files of at most %4.")
                                .arg(quoted(source), size_text(size), traits_.file_system,
                                     size_text(traits_.max_file_size)));
        // The names the source gives (the package's own directories are named safely).
        const QString name = QFileInfo(source).fileName();
        const QString problem = windows_name_problem(name);
        if (!problem.isEmpty()) {
            // A name this drive cannot hold is critical; one that only other drives would refuse
            // is a warning. For a drive that merely drops trailing dots, the choice rests on the
            // problem text starting with "ends", so rewording that text in windows_name_problem
            // would change the result here.
            if (traits_.refuses_windows_names ||
                (traits_.drops_trailing_dot && problem.startsWith(QLatin1String("ends"))))
                add(refused_,
                    QStringLiteral("%1: the destination drive (%2) cannot hold the name \"%3\", which %4.")
                        .arg(quoted(source), traits_.file_system, name, problem));
            else
                add(unportable_,
                    QStringLiteral("%1: the name %2; Windows and FAT drives cannot hold it, so an "
                                   "archive copying the package to one would lose the file.")
                        .arg(quoted(source), problem));
        }
    }

    // What the run must copy to `relative` of `size` bytes: a copy already there with the same size and
    // time is kept, and a copy there of another size is overwritten in place. Only the package's own files
    // (not the reference database copied into every bag) count as bytes to copy.
    void reckon(const QString& relative, qint64 size, qint64 mtime_ns, bool payload = true) {
        const qint64 to_copy = payload ? size : 0;
        // With no destination to look at, nothing can be in place already and the file counts in
        // full.
        if (destination_.isEmpty()) {
            to_copy_ += to_copy;
            needed_ += size;
            return;
        }
        const FileStat copy = stat_path(destination_ + QLatin1Char('/') + relative);
        if (!copy.exists || !copy.is_file) {
            to_copy_ += to_copy;
            needed_ += size;
            return;
        }
        // Times closer than the drive's precision count as equal; the floor of 1 keeps identical
        // times equal when the precision is 0. With a step of 2000000000, a copy 1.5 seconds off
        // is kept and one 2 seconds off is copied again.
        const qint64 step = std::max<qint64>(traits_.time_precision_ns, 1);
        if (copy.size != size || std::llabs(copy.mtime_ns - mtime_ns) >= step)
            to_copy_ += to_copy;
        // Overwriting needs room for the growth alone: 500 bytes over a copy of 300 need 200 more,
        // though all 500 are copied. A shrinking file counts as 0, so it does not offset what
        // other files need.
        needed_ += std::max<qint64>(0, size - copy.size);
    }

    DestinationFindings findings() const {
        DestinationFindings result;
        for (const Kind* kind : {&collisions_, &refused_, &too_large_})
            append(result.critical, *kind);
        append(result.warnings, unportable_);
        result.files = files_;
        result.bytes_to_copy = to_copy_;
        result.bytes_needed = needed_;
        // With negative free space, or nothing needed, no text is made. If 100 GB are needed, 90
        // free is short; 104 leaves 4, under the 5 % margin, and gets a text without space_short
        // being set; 110 gets none.
        if (!destination_.isEmpty() && traits_.free_bytes >= 0 && needed_ > 0) {
            const QString free = bytes_text(traits_.free_bytes);
            const QString needed = bytes_text(needed_);
            if (traits_.free_bytes < needed_) {
                result.space_short = true;
                result.space =
                    QStringLiteral("The destination has %1 free; this run needs %2 more.").arg(free, needed);
            } else if (double(traits_.free_bytes - needed_) < 0.05 * double(needed_)) {
                result.space =
                    QStringLiteral("The destination has %1 free; this run needs %2 more, which leaves "
                                   "less than 5 % to spare.")
                        .arg(free, needed);
            }
        }
        return result;
    }

private:
    struct Kind {
        QStringList named;
        int more = 0;
    };

    static QString quoted(const QString& path) {
        return QLatin1Char('"') + native_path(path) + QLatin1Char('"');
    }

    static void add(Kind& kind, const QString& text) {
        // Of 13 files of one kind, ten are named and three are counted, which append turns into
        // "... and 3 more files like these."
        if (kind.named.size() < named_at_most)
            kind.named.append(text);
        else
            ++kind.more;
    }

    static void append(QStringList& list, const Kind& kind) {
        list += kind.named;
        if (kind.more > 0)
            list.append(QStringLiteral("... and %1 more files like these.").arg(kind.more));
    }

    const DestinationTraits& traits_;
    const QString destination_;
    int files_ = 0;
    qint64 to_copy_ = 0;
    qint64 needed_ = 0;
    QHash<QString, QPair<QString, QString>> keys_; // key -> (source, relative)
    Kind collisions_, refused_, too_large_, unportable_;
};

// Lists a source directory as the run does: hidden and empty files are left out, raw data keeps only the
// files its instrument's extensions admit, and flattened raw data loses its sub-directories.
void check_tree(NameCheck& check, const QString& source, const QString& dest_root,
                const QString& extensions = {}, bool raw = false, bool flat = false) {
    SourceWalker walker;
    walker.visit = [&](const QString& directory, const QString& relative, const QStringList& files,
                       const QVector<FileStat>& status) {
        // With dest_root P/data/SA and relative run1, files go to P/data/SA/run1, or to P/data/SA
        // itself when flat.
        const QString dest_dir =
            (flat || relative.isEmpty()) ? dest_root : dest_root + QLatin1Char('/') + relative;
        for (int i = 0; i < files.size(); ++i) {
            const QString& name = files.at(i);
            if (status.at(i).size == 0 || name.startsWith(QLatin1Char('.')))
                continue;
            if (raw && !passes_extension_filter(name, extensions))
                continue;
            check.file(directory + QLatin1Char('/') + name, dest_dir + QLatin1Char('/') + name,
                       status.at(i).size, status.at(i).mtime_ns);
        }
    };
    walker.problem = [](const QString&, const QString&) {}; // the run reports these
    walker.unlistable = [](const QString&, const QString&) { return false; };
    walk_source(QDir::cleanPath(QDir::fromNativeSeparators(source)), walker);
}

// For a file named directly by its path: one that is missing or is a directory adds nothing, and
// the filters of check_tree do not apply.
void check_single(NameCheck& check, const QString& source, const QString& dest_dir) {
    const FileStat status = stat_path(source);
    if (status.exists && status.is_file)
        check.file(source, dest_dir + QLatin1Char('/') + QFileInfo(source).fileName(), status.size,
                   status.mtime_ns);
}

} // namespace

DestinationFindings check_destination(const PackingPlan& plan, const QString& package_id,
                                      const QString& docs_path, const QString& tracking_path,
                                      const DestinationTraits& traits, const QString& destination,
                                      qint64 local_data_size) {
    NameCheck check(traits, destination.isEmpty() ? QString() : QDir::cleanPath(destination));
    const QString top = package_id + QStringLiteral("/data");
    if (!docs_path.isEmpty() && docs_path != QLatin1String("skip"))
        check_tree(check, docs_path, top + QStringLiteral("/docs"));
    if (!tracking_path.isEmpty())
        check_single(check, tracking_path, top + QStringLiteral("/omics"));
    // A group must hold at least one dataset, as the first one's bag name is read unconditionally
    // and stands for the group's database copy.
    for (const PlanGroup& group : plan) {
        // Every instrument bag receives the reference database, copied again by every run.
        const QString bag = DatasetRecord::from_json(group.datasets.front()).bag_name;
        // Goes straight to reckon, past the name checks and the file count. The time of -1 has no
        // effect, because a file that is not payload adds 0 to the bytes to copy either way; its
        // size still counts towards the space needed.
        if (local_data_size > 0)
            check.reckon(top + QLatin1Char('/') + bag + QStringLiteral("/data/localData.sqlite"),
                         local_data_size, -1, false);
        for (const ordered_json& json : group.datasets) {
            const DatasetRecord dataset = DatasetRecord::from_json(json);
            const QString bag_data = top + QLatin1Char('/') + dataset.bag_name + QStringLiteral("/data/");
            // Flattening takes effect for raw data alone, whatever the flag in the record says.
            if (dataset.data_path != QLatin1String("skip"))
                check_tree(check, dataset.data_path, bag_data + dataset.dir_name, dataset.extensions,
                           dataset.raw(), dataset.flatten && dataset.raw());
            // Additional data is looked at even when the dataset's own path is "skip".
            for (const DatasetRecord::Additional& entry : dataset.additional_data) {
                if (entry.path == QLatin1String("skip"))
                    continue;
                const QString directory = bag_data + CopyPipeline::additional_directory(entry.kind);
                // A directory is walked with the defaults of check_tree, so no extension filter
                // applies and sub-directories are kept.
                if (QFileInfo(entry.path).isDir())
                    check_tree(check, entry.path, directory);
                else
                    check_single(check, entry.path, directory);
            }
        }
    }
    return check.findings();
}
