// Benchmark of the packing engine. Creates the synthetic payloads in <dir> (kept for later runs), packs them
// with the real worker, and prints one "name: value" line per figure on standard output:
//   large_mb_s, large_ratio_md5sum      several large files (2 GiB in all) packed one at a time (one MD5
//                                       stream) against md5sum over the same files
//   multi_files_in_flight, multi_mb_s, multi_ratio_md5sum
//                                       8 files of 256 MiB packed several at once (one per core and at least
//                                       four, the default) against md5sum over the same files in one process
//   small_s, small_ratio_cp_md5sum      20,000 files of 4 KiB in nested directories against cp -r + md5sum
//   resume_s, resume_bytes_read, small_payload_bytes, resume_ratio_rsync
//                                       a second run over the finished small package against an idle rsync -a
//   peak_rss_mib                        peak resident memory while the large files are packed (one at a
//                                       time, and several at once)
//   many_files, many_first_s, many_resume_s, many_resume_after_chmod_s, many_peak_rss_mib
//                                       200,000 files of 1 B to 4 KiB in nested directories: a first run, a
//                                       resume, and a resume after every status-change time of the package
//                                       moved (chmod -R), which must compare or copy everything again
//   verify_mb_s, verify_ratio_md5sum, verify_ratio_parallel_md5sum
//                                       verification of a package of large files (warm cache) against md5sum
//                                       of the same files in one process, and against md5sum on every core
//                                       at once (xargs -P)
//   verify_many_s, verify_peak_rss_mib  verification of the many-file package, and the larger peak resident
//                                       memory of the two verifications (each runs in a process of its own)
// "orvelle-bench <dir> drive <destination> [count [KiB]]" packs count files of 64 KiB (default 2,000; or of
// KiB each, large files going through the copier's ring) onto another drive as probed, then resumes:
// drive_first_s, drive_resume_s, drive_resume_copied, drive_payload_bytes, drive_resume_bytes_read.
// "orvelle-bench <dir> drive-resume <destination>" resumes the package that run made (or left when it
// failed), from the same payload. "orvelle-bench <dir> base" measures only the large-file, several-file,
// small-file and resume figures; "orvelle-bench <dir> multi" only the large-file and several-file figures;
// "orvelle-bench <dir> resume" only the resume figures, once each (for profiling: it packs the small-file
// package first only when it is not there, and notes the resume's processor time); "orvelle-bench <dir> many"
// only the many-file figures; "orvelle-bench <dir> verify [MiB [count]]" only the verification figures, over
// large files of MiB in all (default 2048) and count small files (default 200,000); "orvelle-bench <dir>
// verify-scale" only verify_problems_peak_rss_mib (a bag whose manifest lists 1,000,000 missing files,
// verified with and without a JSON report), verify_bags_4000_s, verify_bags_16000_s and verify_bags_ratio
// (plain bags of one file each in one top bag) and verify_files_peak_rss_mib (a valid bag of 3,000,000 empty
// files, made once and kept); "orvelle-bench <dir> verify-scale files" only the last. Each figure and its
// baseline are measured twice, alternately, and the better of each is kept (resume mode: once). Baselines and
// details go to standard error as "# " lines. Linux only (reads /proc/self).

#include "bagger/bagit.h"
#include "bagger/json_text.h"
#include "engine/destination_probe.h"
#include "engine/package_log.h"
#include "engine/packer.h"
#include "engine/top_bag.h"
#include "missing_files_bag.h"
#include "verify/package_verifier.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int large_files = 4;
constexpr qint64 large_file_size = 512LL * 1024 * 1024;
constexpr int multi_files = 8;
constexpr qint64 multi_file_size = 256LL * 1024 * 1024;
constexpr int small_files = 20000;
constexpr qint64 small_file_size = 4096;

// Seconds from one processor time of getrusage to a later one.
double seconds(const struct timeval& from, const struct timeval& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_usec - from.tv_usec) / 1e6;
}

void note(const QString& text) {
    std::fprintf(stderr, "# %s\n", text.toUtf8().constData());
}

void figure(const char* name, double value) {
    std::printf("%s: %.3f\n", name, value);
}
void figure(const char* name, qint64 value) {
    std::printf("%s: %lld\n", name, static_cast<long long>(value));
}

// Fills a buffer with pseudo-random bytes (xorshift), so that no file compresses or deduplicates.
void fill(std::vector<char>& buffer, quint64& state) {
    for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(buffer.data() + i, &state, 8);
    }
}

bool write_payload_file(const QString& path, qint64 size, quint64 seed, std::vector<char>& buffer) {
    if (QFileInfo(path).size() == size)
        return true; // kept from an earlier run
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    quint64 state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (qint64 done = 0; done < size;) {
        fill(buffer, state);
        const qint64 part = std::min<qint64>(static_cast<qint64>(buffer.size()), size - done);
        if (file.write(buffer.data(), part) != part)
            return false;
        done += part;
    }
    return true;
}

// `count` files of `size` bytes in <root>/<dir>; empty when they cannot be made.
QStringList large_payload(const QString& root, const QString& dir, int count, qint64 size,
                          quint64 first_seed) {
    QStringList paths;
    std::vector<char> buffer(4 * 1024 * 1024);
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/%2/file%3.bin").arg(root, dir).arg(i);
        if (!write_payload_file(path, size, first_seed + static_cast<quint64>(i), buffer))
            return {};
        paths << path;
    }
    return paths;
}

bool small_payload(const QString& root) {
    std::vector<char> buffer(small_file_size);
    for (int i = 0; i < small_files; ++i) {
        const QString path =
            QStringLiteral("%1/small/d%2/s%3/f%4.dat").arg(root).arg(i / 1000).arg((i / 100) % 10).arg(i);
        if (!write_payload_file(path, small_file_size, static_cast<quint64>(1000 + i), buffer))
            return false;
    }
    return true;
}

// Seconds of wall time of a shell command; negative when it failed.
double timed_shell(const QString& command) {
    QElapsedTimer timer;
    timer.start();
    const int status = QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    const double seconds = timer.nsecsElapsed() / 1e9;
    return status == 0 ? seconds : -1.0;
}

QString quoted(const QString& path) {
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

qint64 proc_value(const char* file, const char* key) {
    QFile in(QString::fromLatin1(file));
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : in.readAll().split('\n')) {
        if (line.startsWith(key)) {
            const QByteArray value =
                line.mid(static_cast<int>(std::strlen(key))).trimmed().split(' ').first();
            return value.toLongLong();
        }
    }
    return -1;
}

void reset_peak_rss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The reference data and the user's list the run needs, made in <dir>/db.
bool make_databases(const QString& root, QString* local_data) {
    QDir().mkpath(root + QStringLiteral("/db"));
    *local_data = root + QStringLiteral("/db/localData.sqlite");
    const QString source = root + QStringLiteral("/db/sourceData.sqlite");
    QFile::remove(source);
    QFile::remove(*local_data);
    bool ok = true;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-source"));
        db.setDatabaseName(source);
        ok = db.open();
        QSqlQuery query(db);
        ok = ok && query.exec(QStringLiteral(
                       "CREATE TABLE INSTRUMENTS (ID INTEGER PRIMARY KEY, NAME TEXT, DATA_TYPE "
                       "TEXT, SHORT_NAME TEXT, SHORT_TYPE TEXT, FLATTEN TEXT, FILE_EXTENSIONS "
                       "TEXT, UUID TEXT, USE TEXT)"));
        ok = ok && query.exec(QStringLiteral(
                       "INSERT INTO INSTRUMENTS (NAME, DATA_TYPE, SHORT_NAME, SHORT_TYPE, FLATTEN, "
                       "FILE_EXTENSIONS, UUID, USE) VALUES ('Bench Sonar', 'Water Column Sonar', "
                       "'BS', 'WCS', 'N', NULL, 'b0000000-0000-4000-8000-000000000001', 'Y')"));
        QSqlDatabase people =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-local"));
        people.setDatabaseName(*local_data);
        ok = ok && people.open();
        QSqlQuery create(people);
        ok = ok && create.exec(
                       QStringLiteral("CREATE TABLE PEOPLE (ID INTEGER PRIMARY KEY, NAME TEXT, UUID TEXT)"));
        people.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-local"));
    return ok;
}

PackingPlan plan_for(const QString& data_path) {
    ordered_json record = ordered_json::object();
    record["type"] = "Water Column Sonar";
    record["instrument"] = "Bench Sonar";
    record["short_name"] = "BS";
    record["release_date"] = "2024-01-01";
    record["data_path"] = to_std(data_path);
    record["status"] = "Processed";
    record["data_comment"] = "";
    record["uuid"] = nullptr;
    record["additional_data"] = ordered_json::array();
    const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bench-source"));
    return get_instruments_dic(ordered_json::array({record}), db);
}

ordered_json cruise_document(const QString& package_id) {
    ordered_json doc = ordered_json::object();
    doc["cruise_id"] = to_std(package_id);
    doc["segment_id"] = "";
    doc["package_id"] = to_std(package_id);
    doc["cruise_title"] = "Benchmark cruise";
    doc["metadata_author"] = {
        {"name", "Bench Author"}, {"uuid", nullptr}, {"phone", nullptr}, {"email", nullptr}};
    doc["sponsors"] = ordered_json::array({{{"name", "Bench Sponsor"}, {"uuid", nullptr}}});
    doc["projects"] = ordered_json::array();
    return doc;
}

// The destination drive as probed ("drive" figures); elsewhere a drive that tells every name apart.
DestinationTraits bench_drive;

struct RunResult {
    double seconds = -1;
    int copied = 0;
    int skipped = 0;
    QString error;
};

// One packaging run as the main window makes it: top bag, package log, top metadata document, worker, and
// the finishing of the top bag.
RunResult pack(const QString& destination, const QString& package_id, const QString& data_path,
               const QString& local_data, int files_in_flight = 0) {
    RunResult result;
    QElapsedTimer timer;
    timer.start();
    const QDateTime start_time = QDateTime::currentDateTime();
    ordered_json metadata = cruise_document(package_id);
    const PackingPlan plan = plan_for(data_path);
    metadata["instruments"] = ordered_json::array({plan.front().datasets.front()});
    try {
        BagIt main_bag(destination + QLatin1Char('/') + package_id, false, {}, top_manifest_scope());
        reset_logging(product_logger_name, main_bag.bag_directory, package_id);
        get_logger(product_logger_name)->info("Starting packaging " + main_bag.bag_directory.toStdString());
        get_logger(product_logger_name)->info("Orvelle version: 3.3.2");
        export_metadata(main_bag, metadata);
        std::atomic<bool> packing{true};
        std::atomic<bool> skip{false};
        PackerInputs inputs(main_bag, metadata, packing, skip);
        inputs.instruments = plan;
        inputs.version = QStringLiteral("3.3.2");
        inputs.local_data_path = local_data;
        inputs.settings.destination = bench_drive;
        inputs.settings.files_in_flight = files_in_flight;
        Packer packer(inputs);
        QObject::connect(
            &packer.signals, &PackingSignals::update, &packer.signals,
            [&result](const QString& text) {
                if (text.startsWith(QLatin1String("COPYING: ")))
                    ++result.copied;
                else if (text.startsWith(QLatin1String("SKIPPING: ")))
                    ++result.skipped;
            },
            Qt::DirectConnection);
        QObject::connect(
            &packer.signals, &PackingSignals::packing_error, &packer.signals,
            [&result](const QString& text) { result.error = text; }, Qt::DirectConnection);
        // A copy that keeps failing (a full disk, say) ends the run, as "Abort Packaging" would.
        QObject::connect(
            &packer.signals, &PackingSignals::copy_error, &packer.signals,
            [&result, &packer](const QString& file, const QString& text) {
                result.error = file + QStringLiteral(": ") + text;
                packer.requestInterruption();
            },
            Qt::DirectConnection);
        packer.start();
        packer.wait();
        if (!packing.load() && result.error.isEmpty())
            result.error = QStringLiteral("the run did not go through");
        if (result.error.isEmpty())
            finish_top_bag(main_bag, metadata, start_time);
    } catch (const std::exception& error) {
        result.error = QString::fromStdString(error.what());
    }
    close_logging(product_logger_name);
    result.seconds = timer.nsecsElapsed() / 1e9;
    return result;
}

} // namespace

int many_files = 200000; // "orvelle-bench <dir> many <count>" takes another count, for profiling

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 200,000 files of 1 B to 4 KiB in 40 x 10 directories, made once.
bool many_payload(const QString& root) {
    const QString dir = root + QStringLiteral("/many");
    // The marker beside the payload records how many files it holds.
    const QString marker = root + QStringLiteral("/many.count");
    if (read_all(marker) == QByteArray::number(many_files))
        return true;
    QDir(dir).removeRecursively();
    QByteArray content(4096, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131) % 251);
    for (int i = 0; i < many_files; ++i) {
        const QString sub = QStringLiteral("%1/d%2/e%3").arg(dir).arg(i % 40).arg((i / 40) % 10);
        if (i < 400)
            QDir().mkpath(sub);
        QFile file(QStringLiteral("%1/f%2.dat").arg(sub).arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(content.constData(), 1 + (i * 37) % 4096);
    }
    QFile done(marker);
    return done.open(QIODevice::WriteOnly) && done.write(QByteArray::number(many_files)) > 0;
}

int many_figures(const QString& root, const QString& local_data) {
    if (!many_payload(root)) {
        std::fprintf(stderr, "cannot create the many-file payload in %s\n", qPrintable(root));
        return 1;
    }
    const QString dest = root + QStringLiteral("/pkg_many");
    QDir(dest).removeRecursively();
    QDir().mkpath(dest);
    ::sync();
    reset_peak_rss();
    const RunResult first =
        pack(dest, QStringLiteral("BENCH_MANY"), root + QStringLiteral("/many"), local_data);
    if (!first.error.isEmpty() || first.copied != many_files) {
        std::fprintf(stderr, "many-file run failed: %s (%d copied)\n", qPrintable(first.error), first.copied);
        return 1;
    }
    note(QStringLiteral("peak after the first run: %1 MiB")
             .arg(proc_value("/proc/self/status", "VmHWM:") / 1024.0));
    ::sync();
    const RunResult resume =
        pack(dest, QStringLiteral("BENCH_MANY"), root + QStringLiteral("/many"), local_data);
    if (!resume.error.isEmpty() || resume.copied != 0) {
        std::fprintf(stderr, "many-file resume failed: %s (%d copied)\n", qPrintable(resume.error),
                     resume.copied);
        return 1;
    }
    note(QStringLiteral("peak after the resume: %1 MiB")
             .arg(proc_value("/proc/self/status", "VmHWM:") / 1024.0));
    timed_shell(QStringLiteral("chmod -R u+w %1").arg(quoted(dest)));
    const RunResult after_chmod =
        pack(dest, QStringLiteral("BENCH_MANY"), root + QStringLiteral("/many"), local_data);
    const qint64 peak_kib = proc_value("/proc/self/status", "VmHWM:");
    // Every copy's status changed, so no checksum line vouches for it: each is compared with its source (and
    // copied again only where it differs).
    if (!after_chmod.error.isEmpty() || after_chmod.copied + after_chmod.skipped != many_files) {
        std::fprintf(stderr, "many-file resume after chmod failed: %s (%d copied, %d compared)\n",
                     qPrintable(after_chmod.error), after_chmod.copied, after_chmod.skipped);
        return 1;
    }
    note(QStringLiteral("resume after chmod -R compared %1 files with their sources and copied %2 again")
             .arg(after_chmod.skipped)
             .arg(after_chmod.copied));
    figure("many_files", static_cast<qint64>(many_files));
    figure("many_first_s", first.seconds);
    figure("many_resume_s", resume.seconds);
    figure("many_resume_after_chmod_s", after_chmod.seconds);
    figure("many_resume_after_chmod_ratio_first", after_chmod.seconds / first.seconds);
    figure("many_peak_rss_mib", peak_kib / 1024.0);
    return 0;
}

// One verification in a process of its own (so that its peak memory is its own): "<seconds> <peak KiB>".
struct VerifyRun {
    double seconds = -1;
    double peak_mib = 0;
};

VerifyRun verify_in_child(const QString& package, const QString& report = QString()) {
    QProcess child;
    QStringList args{QStringLiteral("verify-once"), package};
    if (!report.isEmpty())
        args << report;
    child.start(QCoreApplication::applicationFilePath(), args);
    VerifyRun run;
    // Exit status 1: the verification found problems, as the figures of damaged packages want it to.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() > 1) {
        std::fprintf(stderr, "verification of %s failed: %s%s\n", qPrintable(package),
                     child.readAllStandardOutput().constData(), child.readAllStandardError().constData());
        return run;
    }
    const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
    run.seconds = values.value(0).toDouble();
    run.peak_mib = values.value(1).toDouble() / 1024.0;
    return run;
}

// With a report file, as the command line does: every problem spooled as found, the report written from it.
int verify_once(const QString& package, const QString& report_file) {
    PackageVerifier verifier(package);
    ProblemSpool spool;
    if (!report_file.isEmpty())
        QObject::connect(&verifier, &PackageVerifier::problem_found,
                         [&spool](const VerifyProblem& problem) { spool.add(problem); });
    const VerifyReport report = verifier.run();
    if (!report_file.isEmpty() && !write_report(report, report_file, nullptr, &spool))
        return 1;
    for (int i = 0; i < report.problems.size() && i < 20; ++i)
        std::fprintf(stderr, "%s\n", qPrintable(report.problems[i].text()));
    std::printf("%.3f %lld\n", report.elapsed_ms / 1000.0,
                static_cast<long long>(proc_value("/proc/self/status", "VmHWM:")));
    return report.exit_status();
}

// A package of four large files (MiB in all) and the many-file package, packed once each, then verified
// beside md5sum over the same large files, in one process and on every core at once.
int verify_figures(const QString& root, const QString& local_data, qint64 large_mib) {
    const int parts = 4;
    const qint64 part_size = large_mib * 1024 * 1024 / parts;
    QStringList sources;
    std::vector<char> buffer(4 * 1024 * 1024);
    for (int i = 0; i < parts; ++i) {
        const QString path = QStringLiteral("%1/verify_large/file%2.bin").arg(root).arg(i);
        if (!write_payload_file(path, part_size, static_cast<quint64>(100 + i), buffer)) {
            std::fprintf(stderr, "cannot create the large payload in %s\n", qPrintable(root));
            return 1;
        }
    }
    const QString large_dest = root + QStringLiteral("/pkg_verify_large");
    QDir(large_dest).removeRecursively();
    QDir().mkpath(large_dest);
    const RunResult packed =
        pack(large_dest, QStringLiteral("BENCH_VLARGE"), root + QStringLiteral("/verify_large"), local_data);
    if (!packed.error.isEmpty()) {
        std::fprintf(stderr, "packing the large files failed: %s\n", qPrintable(packed.error));
        return 1;
    }
    const QString large_package = large_dest + QStringLiteral("/BENCH_VLARGE");
    QStringList packaged;
    QDirIterator it(large_package, {QStringLiteral("*.bin")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        packaged << quoted(it.next());
    const QString md5sum = QStringLiteral("md5sum %1 > /dev/null").arg(packaged.join(QLatin1Char(' ')));
    const int cores = std::max(1, QThread::idealThreadCount());
    const QString parallel_md5sum = QStringLiteral("printf '%s\\n' %1 | xargs -P %2 -n 1 md5sum > /dev/null")
                                        .arg(packaged.join(QLatin1Char(' ')))
                                        .arg(cores);
    timed_shell(md5sum); // brings the files into the cache
    double md5sum_s = 1e9;
    double parallel_s = 1e9;
    double verify_s = 1e9;
    double peak_mib = 0;
    for (int round = 0; round < 2; ++round) {
        md5sum_s = std::min(md5sum_s, timed_shell(md5sum));
        parallel_s = std::min(parallel_s, timed_shell(parallel_md5sum));
        const VerifyRun run = verify_in_child(large_package);
        if (run.seconds < 0)
            return 1;
        verify_s = std::min(verify_s, run.seconds);
        peak_mib = std::max(peak_mib, run.peak_mib);
    }
    const double mb = parts * part_size / 1e6;
    note(QStringLiteral("large files: %1 MB in %2 files; md5sum %3 s, md5sum on %4 cores %5 s, verify %6 s")
             .arg(mb)
             .arg(parts)
             .arg(md5sum_s)
             .arg(cores)
             .arg(parallel_s)
             .arg(verify_s));

    if (!many_payload(root)) {
        std::fprintf(stderr, "cannot create the many-file payload in %s\n", qPrintable(root));
        return 1;
    }
    const QString many_dest = root + QStringLiteral("/pkg_verify_many");
    QDir(many_dest).removeRecursively();
    QDir().mkpath(many_dest);
    const RunResult many_packed =
        pack(many_dest, QStringLiteral("BENCH_VMANY"), root + QStringLiteral("/many"), local_data);
    if (!many_packed.error.isEmpty()) {
        std::fprintf(stderr, "packing the many files failed: %s\n", qPrintable(many_packed.error));
        return 1;
    }
    const QString many_package = many_dest + QStringLiteral("/BENCH_VMANY");
    double many_s = 1e9;
    for (int round = 0; round < 2; ++round) {
        const VerifyRun run = verify_in_child(many_package);
        if (run.seconds < 0)
            return 1;
        many_s = std::min(many_s, run.seconds);
        peak_mib = std::max(peak_mib, run.peak_mib);
    }
    note(QStringLiteral("many files: %1 files verified in %2 s").arg(many_files).arg(many_s));
    figure("verify_mb_s", mb / verify_s);
    figure("verify_ratio_md5sum", md5sum_s / verify_s);
    figure("verify_ratio_parallel_md5sum", parallel_s / verify_s);
    figure("verify_many_files", static_cast<qint64>(many_files));
    figure("verify_many_s", many_s);
    figure("verify_peak_rss_mib", peak_mib);
    return 0;
}

// A plain top bag holding `count` bags of one small file each, every manifest right.
bool many_bags(const QString& dir, int count) {
    QDir(dir).removeRecursively();
    const QByteArray declaration = "BagIt-Version: 0.97\nTag-File-Character-Encoding: UTF-8\n";
    const auto write = [](const QString& path, const QByteArray& content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    const auto md5 = [](const QByteArray& content) {
        return QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex();
    };
    QByteArray top_manifest;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "data/group" + QByteArray::number(i / 100) + "/bag" + QByteArray::number(i);
        const QString bag = dir + QLatin1Char('/') + QString::fromLatin1(name);
        const QByteArray content = "file of bag " + QByteArray::number(i) + '\n';
        const QByteArray manifest = md5(content) + "  data/file.txt\n";
        if (!QDir().mkpath(bag + QStringLiteral("/data")) ||
            !write(bag + QStringLiteral("/bagit.txt"), declaration) ||
            !write(bag + QStringLiteral("/manifest-md5.txt"), manifest) ||
            !write(bag + QStringLiteral("/data/file.txt"), content))
            return false;
        top_manifest += md5(declaration) + "  " + name + "/bagit.txt\n" + md5(manifest) + "  " + name +
                        "/manifest-md5.txt\n" + md5(content) + "  " + name + "/data/file.txt\n";
    }
    return write(dir + QStringLiteral("/bagit.txt"), declaration) &&
           write(dir + QStringLiteral("/manifest-md5.txt"), top_manifest);
}

// Peak memory of the verification of a bag of 3,000,000 empty files (valid): what a run holds per file.
int verify_files_figure(const QString& root) {
    const int count = 3000000;
    const QString bag = root + QStringLiteral("/verify_files");
    if (!empty_files_bag(bag, count)) {
        std::fprintf(stderr, "cannot create the bag of %d files in %s\n", count, qPrintable(bag));
        return 1;
    }
    const VerifyRun run = verify_in_child(bag);
    if (run.seconds < 0)
        return 1;
    note(QStringLiteral("%1 files verified in %2 s, %3 MiB").arg(count).arg(run.seconds).arg(run.peak_mib));
    figure("verify_files_peak_rss_mib", run.peak_mib);
    return 0;
}

// How verification scales: peak memory with 1,000,000 problems and a JSON report, and the time of 16,000
// bags against 4,000 (linear: a ratio of 4).
int verify_scale_figures(const QString& root) {
    const QString missing = root + QStringLiteral("/verify_missing");
    if (!missing_files_bag(missing, 1000000)) {
        std::fprintf(stderr, "cannot create the bag of missing files in %s\n", qPrintable(root));
        return 1;
    }
    const VerifyRun problems = verify_in_child(missing, root + QStringLiteral("/verify_missing_report.json"));
    const VerifyRun problems_plain = verify_in_child(missing);
    if (problems.seconds < 0 || problems_plain.seconds < 0)
        return 1;
    note(QStringLiteral("1,000,000 missing files: %1 s, %2 MiB; with a JSON report %3 s, %4 MiB")
             .arg(problems_plain.seconds)
             .arg(problems_plain.peak_mib)
             .arg(problems.seconds)
             .arg(problems.peak_mib));
    double seconds[2] = {1e9, 1e9};
    const int counts[2] = {4000, 16000};
    for (int i = 0; i < 2; ++i) {
        const QString dir = root + QStringLiteral("/verify_bags_%1").arg(counts[i]);
        if (!many_bags(dir, counts[i])) {
            std::fprintf(stderr, "cannot create %d bags in %s\n", counts[i], qPrintable(dir));
            return 1;
        }
        for (int round = 0; round < 2; ++round) {
            const VerifyRun run = verify_in_child(dir);
            if (run.seconds < 0)
                return 1;
            seconds[i] = std::min(seconds[i], run.seconds);
        }
        note(QStringLiteral("%1 bags verified in %2 s").arg(counts[i]).arg(seconds[i]));
    }
    figure("verify_problems_peak_rss_mib", std::max(problems.peak_mib, problems_plain.peak_mib));
    figure("verify_bags_4000_s", seconds[0]);
    figure("verify_bags_16000_s", seconds[1]);
    figure("verify_bags_ratio", seconds[1] / seconds[0]);
    return verify_files_figure(root);
}

// A first run and a resume of `count` files of `kib` KiB onto another drive (an exFAT image through FUSE,
// say), as probed before the run.
int drive_figures(const QString& root, const QString& destination, int count, qint64 kib,
                  const QString& local_data, bool resume_only) {
    const QString source = root + QStringLiteral("/drive_payload");
    if (resume_only)
        count = 0;
    else
        QDir(source).removeRecursively();
    QByteArray content(static_cast<int>(kib * 1024), '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131) % 251);
    for (int i = 0; i < count; ++i) {
        const QString dir = QStringLiteral("%1/d%2").arg(source).arg(i % 20);
        QDir().mkpath(dir);
        QFile file(QStringLiteral("%1/f%2.dat").arg(dir).arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return 1;
        // Recorded on the cruise, days before it is packaged.
        file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    }
    bench_drive = probe_destination(destination);
    if (!bench_drive.probed) {
        std::fprintf(stderr, "cannot probe %s: %s\n", qPrintable(destination), qPrintable(bench_drive.error));
        return 1;
    }
    note(QStringLiteral("drive: %1, time step %2 ns, status-change times trusted %3")
             .arg(bench_drive.file_system)
             .arg(bench_drive.time_precision_ns)
             .arg(bench_drive.trusted_change_time));
    RunResult first;
    if (!resume_only) {
        QDir(destination + QStringLiteral("/BENCH_DRIVE")).removeRecursively();
        first = pack(destination, QStringLiteral("BENCH_DRIVE"), source, local_data);
        if (!first.error.isEmpty() || first.copied != count) {
            // The package stays as the run left it, for "drive-resume" (a disk that was full, say).
            std::fprintf(stderr, "first run failed: %s (%d copied)\n", qPrintable(first.error), first.copied);
            return 1;
        }
    }
    ::sync();
    const qint64 read_before = proc_value("/proc/self/io", "rchar:");
    const RunResult resume = pack(destination, QStringLiteral("BENCH_DRIVE"), source, local_data);
    const qint64 read = proc_value("/proc/self/io", "rchar:") - read_before;
    if (!resume.error.isEmpty()) {
        std::fprintf(stderr, "resume failed: %s\n", qPrintable(resume.error));
        return 1;
    }
    if (!resume_only)
        figure("drive_first_s", first.seconds);
    figure("drive_resume_s", resume.seconds);
    figure("drive_resume_copied", static_cast<qint64>(resume.copied));
    if (!resume_only)
        figure("drive_payload_bytes", static_cast<double>(count) * content.size());
    figure("drive_resume_bytes_read", static_cast<double>(read));
    return 0;
}

// "resume": the resume figures alone, over the small-file package (packed first when it is not there), for
// profiling: "valgrind --tool=callgrind orvelle-bench <dir> resume".
int resume_figures(const QString& root, const QString& local_data) {
    if (!small_payload(root)) {
        std::fprintf(stderr, "cannot create the payloads in %s\n", qPrintable(root));
        return 1;
    }
    const QString small_src = root + QStringLiteral("/small");
    const QString dest = root + QStringLiteral("/pkg_small");
    if (QFileInfo(dest + QStringLiteral("/BENCH_SMALL/tagmanifest-md5.txt")).size() == 0) {
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        const RunResult first = pack(dest, QStringLiteral("BENCH_SMALL"), small_src, local_data);
        if (!first.error.isEmpty()) {
            std::fprintf(stderr, "small run failed: %s\n", qPrintable(first.error));
            return 1;
        }
        ::sync();
    }
    const QString rsync_dest = root + QStringLiteral("/rsync_small");
    const QString rsync = QStringLiteral("rsync -a %1/ %2/").arg(quoted(small_src), quoted(rsync_dest));
    timed_shell(rsync);
    const double rsync_s = timed_shell(rsync);
    const qint64 read_before = proc_value("/proc/self/io", "rchar:");
    struct rusage before;
    ::getrusage(RUSAGE_SELF, &before);
    const RunResult run = pack(dest, QStringLiteral("BENCH_SMALL"), small_src, local_data);
    struct rusage after;
    ::getrusage(RUSAGE_SELF, &after);
    const qint64 read = proc_value("/proc/self/io", "rchar:") - read_before;
    if (!run.error.isEmpty() || run.copied != 0) {
        std::fprintf(stderr, "resume run failed: %s (%d files copied)\n", qPrintable(run.error), run.copied);
        return 1;
    }
    note(QStringLiteral("resume: %1 s in all, %2 s user, %3 s system, %4 page faults; rsync -a %5 s")
             .arg(run.seconds)
             .arg(seconds(before.ru_utime, after.ru_utime))
             .arg(seconds(before.ru_stime, after.ru_stime))
             .arg(after.ru_minflt - before.ru_minflt)
             .arg(rsync_s));
    figure("resume_s", run.seconds);
    figure("resume_bytes_read", read);
    figure("resume_ratio_rsync", run.seconds / rsync_s);
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool drive_resume = argc == 4 && QByteArray(argv[2]) == "drive-resume";
    if ((argc >= 4 && argc <= 6 && QByteArray(argv[2]) == "drive") || drive_resume) {
        const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
        QDir().mkpath(root);
        QString local_data;
        if (!make_databases(root, &local_data))
            return 1;
        return drive_figures(root, QDir(QString::fromLocal8Bit(argv[3])).absolutePath(),
                             argc >= 5 ? QByteArray(argv[4]).toInt() : 2000,
                             argc == 6 ? QByteArray(argv[5]).toLongLong() : 64, local_data, drive_resume);
    }
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "verify-once")
        return verify_once(QString::fromLocal8Bit(argv[2]),
                           argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    if ((argc == 3 || (argc == 4 && QByteArray(argv[3]) == "files")) &&
        QByteArray(argv[2]) == "verify-scale") {
        const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
        QDir().mkpath(root);
        return argc == 4 ? verify_files_figure(root) : verify_scale_figures(root);
    }
    if (argc >= 3 && argc <= 5 && QByteArray(argv[2]) == "verify") {
        const qint64 large_mib = argc >= 4 ? QByteArray(argv[3]).toLongLong() : 2048;
        if (argc == 5)
            many_files = QByteArray(argv[4]).toInt();
        const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
        QDir().mkpath(root);
        QString local_data;
        if (large_mib < 4 || many_files <= 0 || !make_databases(root, &local_data)) {
            std::fprintf(stderr, "usage: orvelle-bench <dir> verify [MiB [count]]\n");
            return 2;
        }
        return verify_figures(root, local_data, large_mib);
    }
    const bool only_many = (argc == 3 || argc == 4) && QByteArray(argv[2]) == "many";
    const bool only_base = argc == 3 && QByteArray(argv[2]) == "base";
    const bool only_multi = argc == 3 && QByteArray(argv[2]) == "multi";
    const bool only_resume = argc == 3 && QByteArray(argv[2]) == "resume";
    if (argc == 4)
        many_files = QByteArray(argv[3]).toInt();
    if ((argc != 2 && !only_many && !only_base && !only_multi && !only_resume) || many_files <= 0) {
        std::fprintf(
            stderr,
            "usage: orvelle-bench <dir> [base | multi | resume | many [count] | verify [MiB [count]]]\n");
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(root);
    QString local_data;
    if (!make_databases(root, &local_data)) {
        std::fprintf(stderr, "cannot create the benchmark databases in %s\n", qPrintable(root));
        return 1;
    }
    if (only_many)
        return many_figures(root, local_data);
    if (only_resume)
        return resume_figures(root, local_data);
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        note(QStringLiteral("load average at start: ") + QString::fromLatin1(loadavg.readAll().trimmed()));

    note(QStringLiteral("creating payloads in %1").arg(root));
    const QStringList large = large_payload(root, QStringLiteral("large"), large_files, large_file_size, 1);
    const QStringList multi = large_payload(root, QStringLiteral("multi"), multi_files, multi_file_size, 200);
    if (large.isEmpty() || multi.isEmpty() || (!only_multi && !small_payload(root))) {
        std::fprintf(stderr, "cannot create the payloads in %s\n", qPrintable(root));
        return 1;
    }

    // Each figure and its baseline are measured twice, alternately, and the better time of each is kept, so
    // that both see the same mix of load on a shared machine.
    // Large files, one at a time (one MD5 stream), and several files at once (the default): md5sum in one
    // process over the same files against the packing run.
    qint64 peak_kib = 0;
    const auto stream_figure = [&](const QStringList& files, const QString& name, int files_in_flight,
                                   double* mb_s, double* ratio) {
        QStringList quoted_files;
        for (const QString& path : files)
            quoted_files << quoted(path);
        const QString md5sum =
            QStringLiteral("md5sum %1 > /dev/null").arg(quoted_files.join(QLatin1Char(' ')));
        timed_shell(md5sum); // brings the files into the cache
        const QString dest = root + QStringLiteral("/pkg_") + name;
        double md5sum_s = 1e9;
        double pack_s = 1e9;
        for (int round = 0; round < 2; ++round) {
            md5sum_s = std::min(md5sum_s, timed_shell(md5sum));
            QDir(dest).removeRecursively();
            QDir().mkpath(dest);
            ::sync();
            reset_peak_rss();
            struct rusage before;
            ::getrusage(RUSAGE_SELF, &before);
            const RunResult run = pack(dest, QStringLiteral("BENCH_") + name.toUpper(),
                                       root + QLatin1Char('/') + name, local_data, files_in_flight);
            struct rusage after;
            ::getrusage(RUSAGE_SELF, &after);
            note(QStringLiteral("packing the %1 files, round %2: %3 s, processor %4 s user, %5 s system")
                     .arg(name)
                     .arg(round + 1)
                     .arg(run.seconds)
                     .arg(seconds(before.ru_utime, after.ru_utime))
                     .arg(seconds(before.ru_stime, after.ru_stime)));
            peak_kib = std::max(peak_kib, proc_value("/proc/self/status", "VmHWM:"));
            if (!run.error.isEmpty()) {
                std::fprintf(stderr, "%s run failed: %s\n", qPrintable(name), qPrintable(run.error));
                return false;
            }
            pack_s = std::min(pack_s, run.seconds);
            ::sync();
        }
        const double mb = static_cast<double>(QFileInfo(files.first()).size()) * files.size() / 1e6;
        *mb_s = mb / pack_s;
        *ratio = md5sum_s / pack_s;
        note(QStringLiteral("md5sum over the %1 files: %2 s, %3 MB/s")
                 .arg(name)
                 .arg(md5sum_s)
                 .arg(mb / md5sum_s));
        note(QStringLiteral("packing the %1 files: %2 s").arg(name).arg(pack_s));
        QDir(dest).removeRecursively();
        return true;
    };
    double large_mb_s = 0;
    double large_ratio = 0;
    double multi_mb_s = 0;
    double multi_ratio = 0;
    if (!stream_figure(large, QStringLiteral("large"), 1, &large_mb_s, &large_ratio) ||
        !stream_figure(multi, QStringLiteral("multi"), 0, &multi_mb_s, &multi_ratio))
        return 1;
    figure("large_mb_s", large_mb_s);
    figure("large_ratio_md5sum", large_ratio);
    figure("multi_files_in_flight", static_cast<qint64>(default_files_in_flight()));
    figure("multi_mb_s", multi_mb_s);
    figure("multi_ratio_md5sum", multi_ratio);
    if (only_multi) {
        figure("peak_rss_mib", peak_kib / 1024.0);
        return 0;
    }
    std::fflush(stdout);

    // Small files: cp -r followed by md5sum over the copy, against the packing run.
    const QString small_src = root + QStringLiteral("/small");
    const QString cp_dest = root + QStringLiteral("/cp_small");
    double cp_md5sum_s = 1e9;
    double small_s = 1e9;
    for (int round = 0; round < 2; ++round) {
        QDir(cp_dest).removeRecursively();
        ::sync();
        cp_md5sum_s = std::min(
            cp_md5sum_s,
            timed_shell(QStringLiteral("cp -r %1 %2 && find %2 -type f -print0 | xargs -0 md5sum > /dev/null")
                            .arg(quoted(small_src), quoted(cp_dest))));
        QDir(root + QStringLiteral("/pkg_small")).removeRecursively();
        QDir().mkpath(root + QStringLiteral("/pkg_small"));
        ::sync();
        const RunResult run =
            pack(root + QStringLiteral("/pkg_small"), QStringLiteral("BENCH_SMALL"), small_src, local_data);
        if (!run.error.isEmpty() || run.copied != small_files) {
            std::fprintf(stderr, "small run failed: %s\n", qPrintable(run.error));
            return 1;
        }
        small_s = std::min(small_s, run.seconds);
    }
    ::sync();
    note(QStringLiteral("cp -r + md5sum over the small files: %1 s").arg(cp_md5sum_s));
    note(QStringLiteral("packing the small files: %1 s").arg(small_s));

    // Resume: an rsync -a with nothing to do against a second run over the finished package.
    const QString rsync_dest = root + QStringLiteral("/rsync_small");
    const QString rsync = QStringLiteral("rsync -a %1/ %2/").arg(quoted(small_src), quoted(rsync_dest));
    timed_shell(rsync);
    double rsync_s = 1e9;
    double resume_s = 1e9;
    qint64 resume_read = 0;
    for (int round = 0; round < 2; ++round) {
        rsync_s = std::min(rsync_s, timed_shell(rsync));
        const qint64 read_before = proc_value("/proc/self/io", "rchar:");
        const RunResult run =
            pack(root + QStringLiteral("/pkg_small"), QStringLiteral("BENCH_SMALL"), small_src, local_data);
        resume_read = proc_value("/proc/self/io", "rchar:") - read_before;
        if (!run.error.isEmpty() || run.copied != 0) {
            std::fprintf(stderr, "resume run failed: %s (%d files copied)\n", qPrintable(run.error),
                         run.copied);
            return 1;
        }
        resume_s = std::min(resume_s, run.seconds);
    }
    note(QStringLiteral("idle rsync -a over the small files: %1 s").arg(rsync_s));
    note(QStringLiteral("resumed run: %1 s").arg(resume_s));
    loadavg.close();
    if (loadavg.open(QIODevice::ReadOnly))
        note(QStringLiteral("load average at end: ") + QString::fromLatin1(loadavg.readAll().trimmed()));

    figure("small_s", small_s);
    figure("small_ratio_cp_md5sum", small_s / cp_md5sum_s);
    figure("resume_s", resume_s);
    figure("resume_bytes_read", resume_read);
    figure("small_payload_bytes", static_cast<qint64>(small_files) * small_file_size);
    figure("resume_ratio_rsync", resume_s / rsync_s);
    figure("peak_rss_mib", peak_kib / 1024.0);
    if (only_base)
        return 0;
    const int many_status = many_figures(root, local_data);
    return many_status != 0 ? many_status : verify_figures(root, local_data, 2048);
}
