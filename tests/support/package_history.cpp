#include "support/package_history.h"

#include "records/resources.h"
#include "support/bag_checker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>

namespace {

const QString wcs = QStringLiteral("Water Column Sonar");
const QString package_id = QStringLiteral("HI01_L1");

// The dataset rows a history can use: instrument, source directory (below src/), status.
struct PoolRow {
    const char* instrument;
    const char* dir;
    const char* status;
};
// History keeps positions in this table, not names, so the order matters to its starting rows.
// a_raw and a_raw2 let a history pack two raw directories of the same instrument.
const PoolRow pool[] = {{"Sonar A", "a_raw", "Raw"},
                        {"Sonar A", "a_proc", "Processed"},
                        {"Sonar B", "b_raw", "Raw"},
                        {"Sonar B", "b_proc", "Processed"},
                        {"Sonar A", "a_raw2", "Raw"}};
constexpr int pool_size = sizeof pool / sizeof pool[0];

// Restates which source files belong in a package, apart from the packing code, so that the two
// can disagree. Empty files and dot files are left out whatever the status; the extension list
// counts for raw data only.
bool selected(const QString& status, const QString& extensions, const QFileInfo& file) {
    if (file.size() == 0 || file.fileName().startsWith(QLatin1Char('.')))
        return false;
    if (status != QLatin1String("Raw") || extensions.isEmpty())
        return true;
    const QString name = file.fileName();
    const int point = name.lastIndexOf(QLatin1Char('.'));
    // The extension is searched for in the whole comma-separated text: with "raw,dat", f4.raw is
    // selected and notes.txt is not.
    return extensions.contains(point < 0 ? QString() : name.mid(point + 1));
}

// Expected destination (relative to `dest_root`) -> source, for one source tree.
QHash<QString, QString> expected_files(const QString& source, bool flat, const QString& status,
                                       const QString& extensions) {
    QHash<QString, QString> expected;
    QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (!selected(status, extensions, info))
            continue;
        // In a flat tree the bare file name is the key, so two files of the same name in different
        // subdirectories would fall together into one entry. The sources made by History avoid
        // this by numbering their files.
        expected.insert(flat ? info.fileName() : QDir(source).relativeFilePath(path), path);
    }
    return expected;
}

// Compares in both directions, since either alone would miss something: the first loop finds
// missing or differing copies, the second finds files that no source accounts for. Whole contents
// are compared, so times and sizes play no part.
void compare_tree(const QString& dest_root, const QHash<QString, QString>& expected, QStringList& problems) {
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const QString copy = dest_root + QLatin1Char('/') + it.key();
        if (!QFileInfo(copy).isFile())
            problems << QStringLiteral("missing from the package: %1 (source %2)").arg(copy, it.value());
        else if (read_file(copy) != read_file(it.value()))
            problems << QStringLiteral("differs from its source: %1 (source %2)").arg(copy, it.value());
    }
    for (const QString& file : list_files(dest_root))
        if (!expected.contains(file))
            problems << QStringLiteral("in the package without a source: %1/%2").arg(dest_root, file);
}

} // namespace

// The instrument names are the ones used in pool. Sonar B carries an extension list, which keeps
// b_raw/notes.txt out of the package; Sonar A has none.
QList<InstrumentRow> history_instruments() {
    return {{QStringLiteral("Sonar A"), wcs, QStringLiteral("SA"), QStringLiteral("WCS"), QStringLiteral("Y"),
             QVariant(), QStringLiteral("a0000000-0000-4000-8000-000000000001")},
            {QStringLiteral("Sonar B"), wcs, QStringLiteral("SB"), QStringLiteral("WCS"), QStringLiteral("N"),
             QStringLiteral("raw,dat"), QStringLiteral("b0000000-0000-4000-8000-000000000002")}};
}

// While walking the plan it builds lists of the names allowed in the package and in each bag, and
// afterwards reports whatever else lies there. This is how the remains of a removed dataset row
// are found.
QStringList compare_with_sources(const QString& top, const PackingPlan& plan, const QString& docs_path,
                                 const QString& local_data_path) {
    QStringList problems;
    QStringList top_entries{QFileInfo(top).fileName() + QStringLiteral("_packager.log"),
                            QFileInfo(top).fileName() + QStringLiteral("-metadata.json")};
    for (const PlanGroup& group : plan) {
        // The first dataset supplies the bag name for the whole group, so a group must not be
        // empty.
        const QString bag_name = json_string(group.datasets.front(), "bag_name");
        top_entries << bag_name;
        const QString data = top + QStringLiteral("/data/") + bag_name + QStringLiteral("/data");
        QStringList bag_entries{bag_name + QStringLiteral("_packager.log"),
                                bag_name + QStringLiteral("-metadata.json"),
                                QStringLiteral("localData.sqlite")};
        if (read_file(data + QStringLiteral("/localData.sqlite")) != read_file(local_data_path))
            problems << QStringLiteral("localData.sqlite of %1 differs from the delivered one").arg(bag_name);
        for (const ordered_json& dataset : group.datasets) {
            const QString dir = json_string(dataset, "dir_name");
            bag_entries << dir;
            const QString status = json_string(dataset, "status");
            // The flatten flag has an effect on raw data only; processed data keeps its
            // subdirectories even if the flag is set.
            const bool flat = dataset.value("flatten", false) && status == QLatin1String("Raw");
            compare_tree(data + QLatin1Char('/') + dir,
                         expected_files(json_string(dataset, "data_path"), flat, status,
                                        json_string(dataset, "extensions")),
                         problems);
        }
        QStringList found = QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // This looks for surplus entries only. A missing dataset file is reported by compare_tree
        // above, once for each file.
        for (const QString& entry : found)
            if (!bag_entries.contains(entry))
                problems << QStringLiteral("in the bag without a dataset: %1/%2").arg(data, entry);
    }
    // Without a docs path the name docs is not allowed either, so a docs directory left in the
    // package is reported.
    if (!docs_path.isEmpty()) {
        top_entries << QStringLiteral("docs");
        // The empty status and extension list switch the extension filter off, so only empty files
        // and dot files of the documents are left out.
        compare_tree(top + QStringLiteral("/data/docs"),
                     expected_files(docs_path, false, QString(), QString()), problems);
    }
    for (const QString& entry : QDir(top + QStringLiteral("/data"))
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (!top_entries.contains(entry))
            problems << QStringLiteral("in the package without a dataset: %1/data/%2").arg(top, entry);
    return problems;
}

namespace {

class History {
public:
    explicit History(const HistoryOptions& options)
        : options_(options), rng_(options.seed), work_(QDir::cleanPath(options.work_dir)) {}

    HistoryOutcome run() {
        make_sources();
        // These are positions in pool: a_raw, a_proc and b_raw. The other two rows wait for
        // edit_rows to bring them in.
        rows_ = {0, 1, 2};
        note(QStringLiteral("sources made; rows a_raw, a_proc, b_raw"));
        check_run(pack_plain(), QStringLiteral("first run"));
        for (int step = 0; step < options_.steps && outcome_.ok; ++step)
            one_step();
        // However the steps went, the history has to end with a clean run that holds up, which
        // shows that the earlier damage could be repaired.
        if (outcome_.ok)
            restore(QStringLiteral("final run"));
        return outcome_;
    }

private:
    // Tells check_run how a run may end. For a stop or a copy error the handler sets it when it is
    // called, so a run that never reached the chosen point stays plain and is held to full
    // success. disk_full is set before the run.
    enum class Ending { plain, stopped, killed, skipped, continued, aborted, disk_full };

    // Gives 0 to count - 1, so count must be at least 1; callers rule out empty lists first. The
    // standard leaves the distribution's method open, so one seed can give different histories
    // with different standard libraries.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(rng_); }
    QByteArray bytes(int size) {
        QByteArray data(size, '\0');
        for (char& c : data)
            c = static_cast<char>(pick(256));
        return data;
    }
    QString src(const QString& relative = QString()) const {
        return work_ + QStringLiteral("/src") +
               (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }
    QString top() const { return work_ + QStringLiteral("/out/") + package_id; }
    void note(const QString& step) { steps_ << step; }
    void fail(const QString& what) {
        // Only the first failure is kept, because later ones may just follow from it.
        if (!outcome_.ok)
            return;
        outcome_.ok = false;
        outcome_.report = QStringLiteral("seed %1 failed: %2\nsteps:\n  %3")
                              .arg(options_.seed)
                              .arg(what, steps_.join(QStringLiteral("\n  ")));
    }

    void new_file(const QString& dir, const QString& ext) {
        // Names are unique across the whole source, so that flattened raw data never collide.
        const QString sub = pick(2) == 0 ? QString() : QStringLiteral("d%1/").arg(pick(2));
        // With dir a_raw, subdirectory d1/ and the counter going to 4 this is src/a_raw/d1/f4.raw.
        // The size is 1 to 6000 bytes: not empty, since empty files are not packed, and with
        // chunks of 4096 bytes some files need one chunk and others two.
        write_file(src(QStringLiteral("%1/%2f%3.%4").arg(dir, sub).arg(++counter_).arg(ext)),
                   bytes(1 + pick(6000)));
    }
    // Each pool row gets its files now, also those not in use yet, so that edit_rows can add a row
    // without making sources for it.
    void make_sources() {
        for (const PoolRow& row : pool)
            for (int i = 0; i < 3; ++i)
                new_file(QLatin1String(row.dir), QStringLiteral("raw"));
        write_file(src(QStringLiteral("b_raw/notes.txt")), "left out by the extension filter");
        write_file(src(QStringLiteral("docs/plan.txt")), "cruise plan");
        write_file(src(QStringLiteral("docs/sub/log.pdf")), bytes(3000));
    }

    ordered_json datasets() const {
        ordered_json list = ordered_json::array();
        for (int row : rows_)
            list.push_back(dataset_record(wcs, QLatin1String(pool[row].instrument),
                                          src(QLatin1String(pool[row].dir)),
                                          QLatin1String(pool[row].status)));
        return list;
    }
    ordered_json metadata() const {
        ordered_json doc = cruise_document(package_id);
        doc["instruments"] = datasets();
        return doc;
    }
    PackOptions options() const {
        PackOptions opts;
        opts.docs_path = src(QStringLiteral("docs"));
        opts.settings.tries = 2;
        opts.settings.retry_interval_ms = 1;
        opts.settings.chunk_size = 4096;
        // One to four files copied at once, or eight, whose large copies are hashed side by side.
        constexpr int in_flight[] = {1, 2, 3, 4, 8};
        opts.settings.files_in_flight = in_flight[options_.seed % 5];
        // Every other history flushes its large copies to the drive after each chunk they write.
        opts.settings.flush_interval = options_.seed % 2 == 1 ? 4096 : WriteBehind::default_interval;
        // Every third history packs onto a drive like FAT: modification times in steps of 2 s and
        // status-change times that follow them, which cannot vouch for a copy.
        if (options_.seed % 3 == 0) {
            opts.settings.destination.probed = true;
            opts.settings.destination.time_precision_ns = 2000000000;
            opts.settings.destination.trusted_change_time = false;
            // Every sixth is also mounted with another time-zone offset: its times show an hour later.
            const bool shifted = options_.seed % 6 == 0;
            opts.settings.destination.local_times = shifted;
            opts.settings.destination_stat_fault = [shifted](FileStat& there) {
                there.mtime_ns -= there.mtime_ns % 2000000000;
                if (shifted && there.exists)
                    there.mtime_ns += qint64(3600) * 1000000000;
                there.ctime_ns = there.mtime_ns;
            };
        }
        opts.handlers.multi_raw = [](PackControl& control, const QString&) { control.go_on(); };
        return opts;
    }
    PackRun pack_with(const PackOptions& opts) {
        ++outcome_.runs;
        return pack(work_ + QStringLiteral("/out"), metadata(), plan_for(datasets()), opts);
    }
    PackRun pack_plain() { return pack_with(options()); }

    // The selected, non-empty files of a source directory (what a step may change without emptying it).
    QStringList files_of(const QString& dir) const {
        QStringList files;
        // The .txt file among the dataset sources is notes.txt, which the extension filter leaves
        // out; editing it would not change what belongs in the package.
        for (const QString& file : list_files(src(dir)))
            if (QFileInfo(src(dir + QLatin1Char('/') + file)).size() > 0 &&
                !file.endsWith(QLatin1String(".txt")))
                files << src(dir + QLatin1Char('/') + file);
        return files;
    }
    // Payload files of the package's dataset directories (not the bags' own files).
    QStringList package_files() const {
        // Goes down two levels, data/<bag>/data/<dataset directory>. Looking only at directories
        // there passes over the log, metadata document and database that lie directly in a bag's
        // data, and the test for bagit.txt passes over docs.
        QStringList files;
        QDirIterator bags(top() + QStringLiteral("/data"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (bags.hasNext()) {
            const QString bag = bags.next();
            if (!QFileInfo::exists(bag + QStringLiteral("/bagit.txt")))
                continue;
            QDirIterator it(bag + QStringLiteral("/data"), QDir::Dirs | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                const QString dir = it.next();
                for (const QString& file : list_files(dir))
                    files << dir + QLatin1Char('/') + file;
            }
        }
        // damage_package chooses by position, and a directory iterator promises no order. Without
        // the sort the same seed could hit a different file.
        files.sort();
        return files;
    }
    QStringList bags() const {
        QStringList list;
        QDirIterator it(top() + QStringLiteral("/data"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString bag = it.next();
            if (QFileInfo::exists(bag + QStringLiteral("/bagit.txt")))
                list << bag;
        }
        // Sorted for the same reason as package_files: a bag is chosen by its position.
        list.sort();
        return list;
    }

    void edit_source() {
        const int row = rows_.at(pick(rows_.size()));
        const QString dir = QLatin1String(pool[row].dir);
        const QStringList files = files_of(dir);
        const int what = pick(6);
        // With fewer than two usable files a file is added whatever was drawn. Deleting or
        // emptying one therefore leaves at least one file to pack in the directory.
        if (what == 0 || files.size() < 2) {
            new_file(dir, pick(4) == 0 ? QStringLiteral("dat") : QStringLiteral("raw"));
            note(QStringLiteral("add a file to %1").arg(dir));
            return;
        }
        const QString file = files.at(pick(files.size()));
        const FileStat before = stat_path(file);
        QByteArray content = read_file(file);
        // Lets the clock move on, so that the file written next gets a later modification time
        // than the one it replaces.
        QThread::msleep(3);
        switch (what) {
        case 1: // same size, other bytes, a new time
        {
            const int at = pick(content.size());
            // The mask runs from 1 to 255 and is never 0, so the byte is sure to differ: 0x41 with
            // mask 0x01 becomes 0x40.
            content[at] = static_cast<char>(content[at] ^ (1 + pick(255)));
        }
            write_file(file, content);
            note(QStringLiteral("change a byte of %1").arg(file));
            break;
        case 2:
            write_file(file, content + bytes(1 + pick(5000)));
            note(QStringLiteral("grow %1").arg(file));
            break;
        case 3:
            // The new length is 0 to size - 1. At 0 the file is no longer selected, and its copy
            // must disappear from the package.
            write_file(file, content.left(pick(content.size())));
            note(QStringLiteral("truncate %1").arg(file));
            break;
        case 4:
            QFile::remove(file);
            note(QStringLiteral("delete %1").arg(file));
            break;
        default: // replaced by an older file of the same size
            write_file(file, bytes(content.size()));
            // The time goes back by one day, 86400 seconds. A run that copied only sources newer
            // than their copies would miss this change.
            set_file_times(file, before.atime_ns, before.mtime_ns - 86400LL * 1000000000LL);
            note(QStringLiteral("replace %1 by an older file of the same size").arg(file));
            break;
        }
    }

    void edit_rows() {
        const int what = pick(3);
        // A draw that can't be carried out falls through: adding with all rows in use turns into a
        // swap, and removing or swapping with a single row does nothing. So rows_ keeps at least
        // one row and no duplicates.
        if (what == 0 && rows_.size() < pool_size) {
            QVector<int> unused;
            for (int i = 0; i < pool_size; ++i)
                if (!rows_.contains(i))
                    unused << i;
            const int row = unused.at(pick(unused.size()));
            // One more position than there are rows, so the new row can also go at the end.
            rows_.insert(pick(rows_.size() + 1), row);
            note(QStringLiteral("add row %1").arg(QLatin1String(pool[row].dir)));
        } else if (what == 1 && rows_.size() > 1) {
            const int at = pick(rows_.size());
            // The note is written before the removal, while the position still refers to the row
            // being removed.
            note(QStringLiteral("remove row %1").arg(QLatin1String(pool[rows_.at(at)].dir)));
            rows_.remove(at);
        } else if (rows_.size() > 1) {
            const int a = pick(rows_.size());
            const int b = pick(rows_.size());
            std::swap(rows_[a], rows_[b]);
            note(QStringLiteral("swap rows %1 and %2").arg(a).arg(b));
        }
    }

    void damage_package() {
        if (!QFileInfo::exists(top()))
            return;
        // The damage comes measurably after the last manifest write, as any real damage does.
        QThread::msleep(15);
        const QStringList files = package_files();
        const int what = pick(6);
        if (what <= 2 && !files.isEmpty()) {
            const QString file = files.at(pick(files.size()));
            const FileStat before = stat_path(file);
            QByteArray content = read_file(file);
            // An empty copy has no byte to change, so a draw of 0 then ends in the last branch and
            // deletes the file.
            if (what == 0 && !content.isEmpty()) {
                const int at = pick(content.size());
                content[at] = static_cast<char>(content.at(at) ^ 0x01);
                write_file(file, content);
                // Half of the time the old times are put back. Size and modification time then
                // look untouched, and only the status-change time or the content can show the
                // damage.
                if (pick(2) == 0)
                    set_file_times(file, before.atime_ns, before.mtime_ns);
                note(QStringLiteral("change a byte of the copy %1").arg(file));
            } else if (what == 1) {
                write_file(file, content.left(content.size() / 2));
                note(QStringLiteral("truncate the copy %1").arg(file));
            } else {
                QFile::remove(file);
                note(QStringLiteral("delete the copy %1").arg(file));
            }
            return;
        }
        // Draws of 3 to 5 damage a bag's own files. Lower draws come here too when the package
        // holds no payload files, and end in the last branch.
        const QStringList list = bags();
        if (list.isEmpty())
            return;
        const QString bag = list.at(pick(list.size()));
        if (what == 5) {
            // What a run that met a full disk left before bag files were replaced whole.
            const QString manifest = (pick(2) == 0 ? top() : bag) + QStringLiteral("/manifest-md5.txt");
            const QByteArray content = read_file(manifest);
            // Finds the start of the last line by searching from before the final line feed: in
            // "aa\nbb\n", six bytes long, the search from index 4 finds 2, so the line starts at
            // 3.
            const int line = content.lastIndexOf('\n', content.size() - 2) + 1;
            // Keeps 1 to 40 bytes of the last line. A whole line has 32 digits, two spaces, a path
            // below data/ and a line feed, which is more than 40 bytes, so at least the line feed
            // is lost.
            write_file(manifest, content.left(line + 1 + pick(40)));
            note(QStringLiteral("cut %1 in its last line").arg(manifest));
            return;
        }
        if (what == 3) {
            QFile::remove(bag + QStringLiteral("/manifest-md5.txt"));
            note(QStringLiteral("delete the manifest of %1").arg(bag));
        } else {
            QFile::remove(bag + QStringLiteral("/data/") + QFileInfo(bag).fileName() +
                          QStringLiteral("-metadata.json"));
            note(QStringLiteral("delete the metadata document of %1").arg(bag));
        }
    }

    // A run that may end otherwise than by going through.
    void eventful_run() {
        // Draws 0 to 4 and 6 each prepare a disturbance; 5 leaves an ordinary run. Unless the
        // outcome was a clean success, clean runs follow, so the next step starts from a package
        // in order.
        const int what = pick(7);
        PackOptions opts = options();
        // Shared because the handlers are copied into the options, and what they write must still
        // reach the check after the run.
        auto ending = std::make_shared<Ending>(Ending::plain);
        if (what == 0) {
            const int at = 1 + pick(8);
            auto seen = std::make_shared<int>(0);
            opts.handlers.update = [seen, at, ending](PackControl& control, const QString& text) {
                // The counter moves only for texts that announce a copy. If the run makes fewer
                // copies than the number drawn, it isn't stopped and must succeed.
                if (text.startsWith(QLatin1String("COPYING: ")) && ++*seen == at) {
                    *ending = Ending::stopped;
                    control.stop();
                }
            };
            note(QStringLiteral("run, stopped at the %1th copy").arg(at));
        } else if (what == 1) {
            const int at = 1 + pick(8);
            note(QStringLiteral("run in a child process, killed at the %1th copy").arg(at));
            ++outcome_.runs;
            // A killed process hands back no PackRun to check, so the proof lies in the clean runs
            // that follow.
            kill_child_run(at);
            restore(QStringLiteral("clean run after the kill"));
            return;
        } else if (what <= 4) {
            // Any file of the current rows may be chosen, also one that this run has no need to
            // copy. In that case copy_error isn't called, and the run is judged as a plain one.
            QStringList all;
            for (int row : rows_)
                all += files_of(QLatin1String(pool[row].dir));
            if (all.isEmpty())
                return;
            const QString failing = all.at(pick(all.size()));
            const Ending answer = what == 2   ? Ending::skipped
                                  : what == 3 ? Ending::continued
                                              : Ending::aborted;
            auto broken = std::make_shared<std::atomic<bool>>(true); // read by the copying threads
            opts.settings.copy_fault = [failing, broken](const QString& source, qint64) {
                return source == failing && *broken ? QStringLiteral("Simulated read error") : QString();
            };
            opts.handlers.copy_error = [answer, broken, ending](PackControl& control, const QString&,
                                                                const QString&) {
                *ending = answer;
                if (answer == Ending::skipped) {
                    control.skip_file();
                } else if (answer == Ending::continued) {
                    // The fault is lifted before going on, so that the next attempt at the file
                    // can succeed; left in place, it would raise the same error again.
                    broken->store(false);
                    control.go_on();
                } else {
                    control.interrupt();
                }
            };
            note(QStringLiteral("run with %1 failing, answered %2")
                     .arg(failing, answer == Ending::skipped     ? QStringLiteral("Skip File")
                                   : answer == Ending::continued ? QStringLiteral("Continue")
                                                                 : QStringLiteral("Abort Packaging")));
        } else if (what == 6) {
            // One of the files the run replaces whole meets a full disk part-way.
            const int at = pick(40);
            const qint64 room = pick(100);
            // Counts from zero, which is why the note below names the file as at + 1. Being
            // atomic, it gives each call its own number even if calls overlap.
            auto seen = std::make_shared<std::atomic<int>>(0);
            opts.settings.bag_write_fault = [seen, at, room](const QString&) {
                return (*seen)++ == at ? room : qint64(-1);
            };
            *ending = Ending::disk_full;
            note(QStringLiteral("run whose bag file %1 meets a full disk after %2 bytes")
                     .arg(at + 1)
                     .arg(room));
        } else {
            note(QStringLiteral("run"));
        }
        // Damage that an earlier step made stays where the full disk keeps the old file.
        const QStringList damaged = *ending == Ending::disk_full && QFileInfo::exists(top())
                                        ? half_written_files(top())
                                        : QStringList();
        const PackRun result = pack_with(opts);
        if (*ending == Ending::disk_full) {
            // Only damage that is new after this run counts. Reports already present before it are
            // taken out by their text, so the wording of half_written_files must be the same for
            // the same damage.
            QStringList half = half_written_files(top());
            for (const QString& before : damaged)
                half.removeAll(before);
            if (!half.isEmpty())
                fail(QStringLiteral("this run left bag files half-written:\n    %1")
                         .arg(half.join(QStringLiteral("\n    "))));
        }
        const bool clean = check_run(result, QStringLiteral("this run"), *ending);
        if (!clean)
            restore(QStringLiteral("clean run after it"));
    }

    void kill_child_run(int copies) {
        ordered_json job = ordered_json::object();
        job["resource_root"] = to_std(resource_root());
        job["destination"] = to_std(work_ + QStringLiteral("/out"));
        job["docs"] = to_std(src(QStringLiteral("docs")));
        job["metadata"] = metadata();
        job["plan"] = plan_to_json(plan_for(datasets()));
        job["chunk_size"] = 4096;
        job["files_in_flight"] = options().settings.files_in_flight;
        job["flush_interval"] = options().settings.flush_interval;
        job["delay_ms"] = 1;
        write_file(work_ + QStringLiteral("/job.json"), QByteArray::fromStdString(dump_json(job)));
        if (kill_child_after(options_.pack_child, work_ + QStringLiteral("/job.json"), copies) ==
            ChildEnd::not_started)
            fail(QStringLiteral("the child process did not start"));
    }

    // Checks one run; true when it was a clean success (and the promise holds).
    bool check_run(const PackRun& run, const QString& name, Ending ending = Ending::plain) {
        // The answer alone is not enough: the run must also have recorded a copy error. Otherwise
        // it is held to full success.
        const bool skipped = ending == Ending::skipped && !run.copy_errors.isEmpty();
        if (run.finished) {
            // Checked before errors and problems are looked at, so a package finished with
            // problems must still consist of valid bags.
            const QStringList invalid = check_bag(top());
            if (!invalid.isEmpty())
                fail(QStringLiteral("%1 finished the package but a bag is invalid:\n    %2")
                         .arg(name, invalid.join(QStringLiteral("\n    "))));
        }
        // An error is an acceptable end as long as it has a text and the package was not reported
        // as finished. The false result makes the caller go on to clean runs.
        if (!run.errors.isEmpty()) {
            for (const QString& error : run.errors)
                if (error.trimmed().isEmpty())
                    fail(QStringLiteral("%1 ended on an error without a text").arg(name));
            if (run.finished)
                fail(QStringLiteral("%1 ended on an error but finished the package").arg(name));
            return false;
        }
        if (!run.finished) {
            // These endings give the run no reason to stop, so without an error it must have
            // finished. A stopped, aborted or full-disk run may end unfinished here.
            if (ending == Ending::plain || ending == Ending::continued || ending == Ending::skipped)
                fail(QStringLiteral("%1 did not finish the package and gave no cause").arg(name));
            return false;
        }
        if (skipped || !run.problems.isEmpty())
            return false; // "Problems Packaging": no success, and the bags are valid (checked above)
        // Uses the plan that the run returned, not the one handed in, so bag and directory names
        // are those the run worked with.
        const QStringList different = compare_with_sources(
            top(), run.plan, src(QStringLiteral("docs")),
            relative_path(QStringLiteral("database"), QStringLiteral("localData.sqlite")));
        if (!different.isEmpty())
            fail(QStringLiteral("%1 reported success, but the package differs from its sources:\n    %2")
                     .arg(name, different.join(QStringLiteral("\n    "))));
        return true;
    }

    // What the user does about a run that named its cause: removes what it names from the package.
    bool remove_named_cause(const PackRun& run) {
        // Does what a user would, going only by what the run reports: paths in its unclaimed list,
        // and directories named in an error text. True means that something was named, not that
        // its removal succeeded.
        bool removed = false;
        for (const QString& path : run.unclaimed) {
            const QFileInfo info(path);
            if (info.isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
            note(QStringLiteral("  user removes %1").arg(path));
            removed = true;
        }
        for (const QString& error : run.errors) {
            // The path is cut out of the message, so this depends on the wording of the packing
            // code. In "Move /out/X out of the package" start is 0 and end is 11, and the 6
            // characters from position 5 are "/out/X".
            const int start = error.indexOf(QLatin1String("Move "));
            const int end = error.indexOf(QLatin1String(" out of the package"));
            if (start < 0 || end < start)
                continue;
            const QString path = error.mid(start + 5, end - start - 5);
            QDir(path).removeRecursively();
            note(QStringLiteral("  user removes %1").arg(path));
            removed = true;
        }
        return removed;
    }

    // Clean runs until the promise holds; the user removes what each run names. A history can leave several
    // things to remove that the runs name one after the other (two dataset directories after rows were
    // swapped, then a copy whose source is gone), so a few more runs are allowed, each naming something.
    void restore(const QString& name) {
        constexpr int most_runs = 5;
        for (int attempt = 0; attempt < most_runs && outcome_.ok; ++attempt) {
            const PackRun run = pack_plain();
            note(QStringLiteral("%1 (attempt %2): %3")
                     .arg(name)
                     .arg(attempt + 1)
                     .arg(run.errors.isEmpty() ? QStringLiteral("%1 problems").arg(run.problems.size())
                                               : run.errors.join(QLatin1Char(' '))));
            if (check_run(run, name))
                return;
            if (!outcome_.ok)
                return;
            if (!remove_named_cause(run)) {
                fail(QStringLiteral("%1 did not restore the promise and named nothing to remove").arg(name));
                return;
            }
        }
        fail(QStringLiteral("%1: %2 clean runs did not restore the promise").arg(name).arg(most_runs));
    }

    void one_step() {
        // Out of ten draws three edit a source, one edits the rows, two damage the package and
        // four run the packer. Several changes can therefore pile up before the next run has to
        // deal with them.
        const int what = pick(10);
        if (what <= 2)
            edit_source();
        else if (what == 3)
            edit_rows();
        else if (what <= 5)
            damage_package();
        else
            eventful_run();
    }

    HistoryOptions options_;
    std::mt19937 rng_;
    QString work_;
    // Positions in pool, in the order of the dataset rows; no position occurs twice and the list
    // doesn't become empty.
    QVector<int> rows_;
    QStringList steps_;
    // Only goes up, so the name of a deleted file is not used again.
    int counter_ = 0;
    HistoryOutcome outcome_;
};

} // namespace

HistoryOutcome run_history(const HistoryOptions& options) {
    History history(options);
    return history.run();
}
