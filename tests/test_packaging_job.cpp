// The packaging job without a window (a run, its questions answered both ways, a refused run, copy failures
// under each answer, stop and resume), and "orvelle package", "check" and "list" as processes.

#include "bagger/amount_text.h"
#include "bagger/json_text.h"
#include "engine/package_log.h"
#include "engine/packer.h"
#include "engine/source_walk.h"
#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/my_combo_box.h"
#include "job/packaging_job.h"
#include "records/package_store.h"
#include "support/bag_checker.h"
#include "support/form_filler.h"
#include "support/small_drive.h"
#include "support/test_files.h"
#include "support/test_output_dir.h"
#include "support/widget_helpers.h"
#include "support/window_fixture.h"
#include "verify/package_verifier.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

const QString package_id = QStringLiteral("HX2101_L2");

// Every file under a directory with its bytes and modification time, to show that nothing changed.
QMap<QString, QPair<QByteArray, QDateTime>> snapshot(const QString& root) {
    QMap<QString, QPair<QByteArray, QDateTime>> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(root).relativeFilePath(path), {file.readAll(), it.fileInfo().lastModified()});
    }
    return files;
}

QByteArray metadata_text(const QString& bag) {
    return read_file(bag + QStringLiteral("/data/") + QFileInfo(bag).fileName() +
                     QStringLiteral("-metadata.json"));
}

struct Run {
    JobOutcome outcome;
    QList<JobQuestion> questions;
    QStringList statuses;
    QStringList failures;
};

} // namespace

class TestPackagingJob : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void job_packs_what_the_window_packs();
    void questions_data();
    void questions();
    void refused_run_leaves_the_package_as_it_was();
    void copy_failure_data();
    void copy_failure();
    void stop_and_resume();
    void space_on_a_small_drive();
    void progress_within_a_file();
    void command_line_data();
    void command_line();
    void command_line_stop_and_resume();

private:
    // Fills the form with a package of one raw dataset (two with `second_raw`) and saves it.
    void save_record(bool second_raw = false);
    PackageRecord record();
    // Runs a job on the saved record; `answers` answers the questions in turn (No once they run out).
    Run run_job(QList<JobAnswer> answers, JobSettings settings = JobSettings(),
                PackageRecord* changed = nullptr);
    // Runs the program in the sandbox, which then uses the sandbox's databases.
    int run_program(const QStringList& args, QString* out = nullptr, QString* err = nullptr);

    std::unique_ptr<TestOutputDir> dir;
    QString program;
};

void TestPackagingJob::init() {
    QVERIFY(set_up_windows());
    QVERIFY(open_main_window());
    dir = std::make_unique<TestOutputDir>();
    for (int i = 0; i < 6; ++i)
        write_file(dir->filePath(QStringLiteral("raw/sub%1/file%2.all").arg(i % 2).arg(i)),
                   QByteArray(1000 + i, 'r'));
    write_file(dir->filePath("raw2/extra.all"), "second");
    write_file(dir->filePath("docs/report.pdf"), "pdf");
    QVERIFY(QDir(dir->path()).mkpath("out"));
    // The program finds its databases beside itself: a copy of it in the sandbox uses the sandbox's.
    program = sandbox->root() + QStringLiteral("/orvelle");
    if (!QFileInfo::exists(program))
        QVERIFY(QFile::copy(QStringLiteral(ORVELLE_APP_DIR "/orvelle"), program));
}

void TestPackagingJob::cleanup() {
    close_logging(product_logger_name);
    tear_down_windows();
    dir.reset();
}

void TestPackagingJob::save_record(bool second_raw) {
    QTest::keyClicks(window->cruise_id, "HX2101");
    QTest::keyClicks(window->segment_id, "L2");
    window->destination_path->setText(dir->filePath("out"));
    window->docs_path->setText(dir->filePath("docs"));
    fill_seed_entries(*window);
    window->cruise_title->setText("Cruise");
    const QStringList paths = second_raw ? QStringList{"raw", "raw2"} : QStringList{"raw"};
    for (int i = 0; i < paths.size(); ++i) {
        if (i > 0)
            window->add_dataset_button->click();
        auto* row = row_widget(*window, i);
        row->data_type->setCurrentIndex(row->data_type->findText("Multibeam Bathymetry"));
        row = row_widget(*window, i);
        choose(row->instrument, "Multibeam T");
        row->data_path->setText(dir->filePath(paths[i]));
        row->raw_button->setChecked(true);
    }
    QCOMPARE(window->save_data(QStringLiteral("saving")), QString());
}

PackageRecord TestPackagingJob::record() {
    const std::optional<PackageRecord> loaded =
        PackageStore(window->cruise_curs, window->local_curs).load(package_id);
    return loaded ? *loaded : PackageRecord();
}

Run TestPackagingJob::run_job(QList<JobAnswer> answers, JobSettings settings, PackageRecord* changed) {
    Run run;
    settings.packer.retry_interval_ms = 1;
    settings.packer.tries = 2;
    PackagingJob job(changed ? *changed : record(), window->source_curs, window->local_curs,
                     std::move(settings), [&](const JobQuestion& question) {
                         run.questions.append(question);
                         return answers.isEmpty() ? JobAnswer::no : answers.takeFirst();
                     });
    connect(&job, &PackagingJob::status, this, [&](const QString& text) { run.statuses.append(text); });
    connect(&job, &PackagingJob::failure, this,
            [&](const QString& title, const QString&) { run.failures.append(title); });
    if (job.start() && !QTest::qWaitFor([&] { return job.is_finished(); }, 60000))
        qWarning("the run did not end in time");
    run.outcome = job.outcome();
    return run;
}

int TestPackagingJob::run_program(const QStringList& args, QString* out, QString* err) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000))
        return -1;
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The job makes, from the saved record, the package the window makes from the form: the same metadata
// documents byte for byte and the same manifests.
void TestPackagingJob::job_packs_what_the_window_packs() {
    save_record();
    recorder->answer(QMessageBox::No); // "Package Created": stay
    window->create_package->click();
    QVERIFY(wait_for_run_end(*window));
    const QString by_window = dir->filePath("out/" + package_id);
    QVERIFY(check_bag(by_window).isEmpty());

    QVERIFY(QDir(dir->path()).mkpath("job"));
    JobSettings settings;
    settings.destination = dir->filePath("job");
    const Run run = run_job({}, settings);
    QCOMPARE(int(run.outcome.status), int(JobOutcome::Status::created));
    QVERIFY(run.questions.isEmpty());
    QCOMPARE(run.statuses.last(), QStringLiteral("Packaging completed"));
    const QString by_job = dir->filePath("job/" + package_id);
    QVERIFY2(check_bag(by_job).isEmpty(), qPrintable(check_bag(by_job).join('\n')));
    QCOMPARE(metadata_text(by_job), metadata_text(by_window));
    const QString nested = "/data/HX2101_L2_MB_MBT";
    QCOMPARE(metadata_text(by_job + nested), metadata_text(by_window + nested));
    // The logs and the bagging dates hold times (and the logs the destination's path); the files that list
    // them differ by their checksums alone.
    const auto timeless = [](const QString& file) {
        QStringList lines = QString::fromUtf8(read_file(file)).split('\n');
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString& line) {
                                       return line.endsWith(".log") || line.endsWith("bag-info.txt") ||
                                              line.endsWith("manifest-md5.txt") ||
                                              line.startsWith("Bagging-Date:");
                                   }),
                    lines.end());
        return lines;
    };
    for (const QString& file : {QString("/manifest-md5.txt"), QString("/bag-info.txt"),
                                nested + "/manifest-md5.txt", nested + "/bag-info.txt"})
        QCOMPARE(timeless(by_job + file), timeless(by_window + file));
}

void TestPackagingJob::questions_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("yes");
    for (const bool yes : {true, false}) {
        const char* word = yes ? "yes" : "no";
        QTest::addRow("warnings %s", word) << int(JobQuestion::Kind::entry_errors) << yes;
        QTest::addRow("existing package %s", word) << int(JobQuestion::Kind::existing_package) << yes;
        QTest::addRow("several raw datasets %s", word) << int(JobQuestion::Kind::multiple_raw) << yes;
    }
}

// Each question answered Yes lets the run go through; answered No it ends the run before anything is written.
void TestPackagingJob::questions() {
    QFETCH(int, kind);
    QFETCH(bool, yes);
    const auto asked = JobQuestion::Kind(kind);
    save_record(asked == JobQuestion::Kind::multiple_raw);
    JobSettings settings;
    if (asked == JobQuestion::Kind::entry_errors)
        settings.checks = [](const PackageRecord&) {
            CheckResult result;
            result.findings.append({false,
                                    {QStringLiteral("sea_area")},
                                    QStringLiteral("You should specify the sea area"),
                                    false,
                                    {}});
            return result;
        };
    const QString bag = dir->filePath("out/" + package_id);
    if (asked == JobQuestion::Kind::existing_package)
        QCOMPARE(int(run_job({}).outcome.status), int(JobOutcome::Status::created));
    const auto before = snapshot(dir->filePath("out"));
    const Run run = run_job({yes ? JobAnswer::go_on : JobAnswer::no}, settings);
    QCOMPARE(run.questions.size(), 1);
    QCOMPARE(int(run.questions[0].kind), kind);
    if (asked == JobQuestion::Kind::entry_errors)
        QCOMPARE(run.questions[0].warnings, QStringList{"You should specify the sea area"});
    if (yes) {
        QCOMPARE(int(run.outcome.status), int(JobOutcome::Status::created));
        QVERIFY(check_bag(bag).isEmpty());
    } else {
        QCOMPARE(int(run.outcome.status), int(JobOutcome::Status::not_started));
        QCOMPARE(snapshot(dir->filePath("out")), before);
    }
}

// A run whose plan does not fit the package on disk (the dataset's source changed since the package was made)
// is refused before anything is written: the finished package stays valid, byte for byte as it was.
void TestPackagingJob::refused_run_leaves_the_package_as_it_was() {
    save_record();
    QCOMPARE(int(run_job({}).outcome.status), int(JobOutcome::Status::created));
    const QString bag = dir->filePath("out/" + package_id);
    const auto before = snapshot(bag);
    PackageRecord changed = record();
    changed.datasets =
        QString(changed.datasets->toString()).replace(dir->filePath("raw"), dir->filePath("raw2"));
    const Run run = run_job({JobAnswer::go_on}, JobSettings(), &changed); // "Overwrite Danger": Yes
    QCOMPARE(int(run.outcome.status), int(JobOutcome::Status::failed));
    QCOMPARE(run.failures, QStringList{"Packaging Aborted"});
    QVERIFY2(run.outcome.error.contains("rows were removed, reordered or changed"),
             qPrintable(run.outcome.error));
    QCOMPARE(snapshot(bag), before);
    PackageVerifier verifier(bag);
    QCOMPARE(verifier.run().exit_status(), 0);
}

void TestPackagingJob::copy_failure_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("problems");
    QTest::newRow("continue") << int(JobAnswer::go_on) << int(JobOutcome::Status::created) << 0;
    QTest::newRow("skip file") << int(JobAnswer::skip_file) << int(JobOutcome::Status::created) << 1;
    QTest::newRow("abort") << int(JobAnswer::abort) << int(JobOutcome::Status::aborted) << 0;
}

// A file that keeps failing: Continue tries it again (here it then copies), Skip File leaves it out and
// counts it, Abort Packaging ends the run unfinished.
void TestPackagingJob::copy_failure() {
    QFETCH(int, answer);
    QFETCH(int, status);
    QFETCH(int, problems);
    save_record();
    JobSettings settings;
    auto failures = std::make_shared<std::atomic<int>>(0);
    settings.packer.copy_fault = [failures](const QString& source, qint64) {
        return source.endsWith("file3.all") && failures->fetch_add(1) < 2 ? QStringLiteral("Device not ready")
                                                                          : QString();
    };
    const Run run = run_job({JobAnswer(answer)}, settings);
    QCOMPARE(run.questions.size(), 1);
    QCOMPARE(int(run.questions[0].kind), int(JobQuestion::Kind::copy_problem));
    QVERIFY(run.questions[0].source.endsWith("file3.all"));
    QCOMPARE(run.questions[0].error, QStringLiteral("Device not ready"));
    QCOMPARE(int(run.outcome.status), status);
    QCOMPARE(run.outcome.problems.size(), problems);
    const QString bag = dir->filePath("out/" + package_id);
    if (status == int(JobOutcome::Status::created))
        QVERIFY(check_bag(bag).isEmpty());
    else
        QVERIFY(!QFileInfo::exists(bag + "/tagmanifest-md5.txt") ||
                QFileInfo(bag + "/tagmanifest-md5.txt").size() == 0);
}

// Stopped part-way, the package is left for the next run, which resumes it to a valid package.
void TestPackagingJob::stop_and_resume() {
    save_record();
    JobSettings settings;
    PackagingJob* running = nullptr;
    settings.packer.copy_fault = [&running](const QString& source, qint64) {
        if (source.endsWith("file2.all") && running) {
            QMetaObject::invokeMethod(
                running, [running] { running->stop(); }, Qt::QueuedConnection);
            while (!running->packer()->isInterruptionRequested())
                QThread::msleep(1);
        }
        return QString();
    };
    PackagingJob job(record(), window->source_curs, window->local_curs, settings, nullptr);
    running = &job;
    QVERIFY(job.start());
    QTRY_VERIFY_WITH_TIMEOUT(job.is_finished(), 60000);
    QCOMPARE(int(job.outcome().status), int(JobOutcome::Status::stopped));
    running = nullptr;
    const Run resumed = run_job({JobAnswer::go_on});
    QCOMPARE(int(resumed.outcome.status), int(JobOutcome::Status::created));
    QVERIFY(check_bag(dir->filePath("out/" + package_id)).isEmpty());
}

// The checks compare what a run still has to copy with what the drive has free: short is critical and
// nothing is written, less than 5 % to spare is a warning, and a resume needs only what is not yet there.
void TestPackagingJob::space_on_a_small_drive() {
    const SmallDrive drive(dir->filePath("small"), 512 * 1024);
    if (!drive.mounted())
        QSKIP("no right to mount a small drive here");
    const qint64 local_data = QFileInfo(window->local_curs.databaseName()).size();
    const auto space_finding = [](const Run& run) {
        for (const JobQuestion& question : run.questions)
            for (const QString& text : question.critical + question.warnings)
                if (text.startsWith(QLatin1String("The destination has ")))
                    return text;
        return QString();
    };
    write_file(dir->filePath("raw/big.all"), QByteArray(600 * 1024, 'b'));
    save_record();
    JobSettings settings;
    settings.destination = drive.path();
    qint64 free = drive.free_bytes();
    Run run = run_job({JobAnswer::go_on}, settings);
    QCOMPARE(int(run.outcome.status), int(JobOutcome::Status::not_started));
    QCOMPARE(run.questions.size(), 1);
    QCOMPARE(space_finding(run), QStringLiteral("The destination has %1 free; this run needs %2 more.")
                                     .arg(bytes_text(free), bytes_text(6015 + 600 * 1024 + 3 + local_data)));
    QVERIFY(run.questions.first().critical.contains(space_finding(run)));
    QCOMPARE(QDir(drive.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    // Without the large file the package fits; a resume then needs only a new file's bytes.
    QVERIFY(QFile::remove(dir->filePath("raw/big.all")));
    run = run_job({}, settings);
    QCOMPARE(int(run.outcome.status), int(JobOutcome::Status::created));
    free = drive.free_bytes();
    write_file(dir->filePath("raw/new.all"), QByteArray(free + 4096, 'n'));
    run = run_job({JobAnswer::go_on}, settings);
    QCOMPARE(space_finding(run), QStringLiteral("The destination has %1 free; this run needs %2 more.")
                                     .arg(bytes_text(free), bytes_text(free + 4096)));
    QCOMPARE(int(run.outcome.status), int(JobOutcome::Status::not_started));
    write_file(dir->filePath("raw/new.all"), QByteArray(free * 97 / 100, 'n'));
    run = run_job({JobAnswer::no}, settings);
    QCOMPARE(space_finding(run), QStringLiteral("The destination has %1 free; this run needs %2 more, which "
                                                "leaves less than 5 % to spare.")
                                     .arg(bytes_text(free), bytes_text(free * 97 / 100)));
    QVERIFY(run.questions.first().warnings.contains(space_finding(run)));
    QVERIFY(run.questions.first().critical.isEmpty());
}

// Through a large file the progress moves with the bytes copied, not only from file to file, and at the end
// it has done all there was.
void TestPackagingJob::progress_within_a_file() {
    const qint64 size = 1024 * 1024;
    write_file(dir->filePath("raw/large.all"), QByteArray(int(size), 'l'));
    save_record();
    std::atomic<bool> reached{false}, release{false};
    JobSettings settings;
    settings.progress_interval_ms = 10;
    settings.packer.chunk_size = 64 * 1024;
    settings.packer.copy_fault = [&](const QString& source, qint64 offset) {
        if (source.endsWith("large.all") && offset == size / 2) {
            reached = true;
            while (!release)
                QThread::msleep(1);
        }
        return QString();
    };
    PackagingJob job(record(), window->source_curs, window->local_curs, settings, nullptr);
    QList<JobProgress> seen;
    connect(&job, &PackagingJob::progress, this, [&](const JobProgress& progress) { seen.append(progress); });
    QVERIFY(job.start());
    QVERIFY(QTest::qWaitFor([&] { return reached.load(); }, 20000));
    const qint64 expected = 6015 + 3 + size; // the raw files and the document
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !seen.isEmpty() && seen.last().bytes_done >= size / 2 && seen.last().bytes_done < expected;
        },
        5000));
    QCOMPARE(seen.last().bytes_total, expected);
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(job.is_finished(), 60000);
    QCOMPARE(int(job.outcome().status), int(JobOutcome::Status::created));
    QCOMPARE(seen.last().bytes_done, expected);
    QCOMPARE(seen.last().bytes_total, expected);
    QCOMPARE(seen.last().files_done, seen.last().files_total);
    QCOMPARE(job.outcome().account.bytes_copied, expected);
}

void TestPackagingJob::command_line_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // a text the output or error stream holds
    QTest::newRow("help") << QStringList{"--help"} << 0 << "orvelle package PACKAGE_ID";
    QTest::newRow("package help") << QStringList{"package", "--help"} << 0 << "--on-copy-error";
    QTest::newRow("check help") << QStringList{"check", "--help"} << 0 << "Usage: orvelle check";
    QTest::newRow("list help") << QStringList{"list", "--help"} << 0 << "Usage: orvelle list";
    QTest::newRow("list") << QStringList{"list"} << 0 << "HX2101_L2\tCruise\t";
    QTest::newRow("no package ID") << QStringList{"package"} << 2 << "a package ID is needed";
    QTest::newRow("unknown option") << QStringList{"package", "HX2101_L2", "--fast"} << 2 << "unknown option";
    QTest::newRow("bad policy") << QStringList{"package", "HX2101_L2", "--on-copy-error", "ignore"} << 2
                                << "retry, skip or abort";
    QTest::newRow("unknown record") << QStringList{"package", "XX0000"} << 2 << "no saved record";
    QTest::newRow("check") << QStringList{"check", "HX2101_L2"} << 0 << "can be packaged";
    QTest::newRow("package") << QStringList{"package", "HX2101_L2"} << 0 << "Package Created: ";
}

void TestPackagingJob::command_line() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, output);
    save_record();
    QString out;
    QString err;
    QCOMPARE(run_program(args, &out, &err), status);
    QVERIFY2((out + err).contains(output), qPrintable(out + err));
    if (args == QStringList{"package", "HX2101_L2"}) {
        QVERIFY(check_bag(dir->filePath("out/" + package_id)).isEmpty());
        QVERIFY2(out.contains("COPYING: "), qPrintable(out));
        QVERIFY2(err.contains("Packaging: 7 of 7 files, 6.0 kB of 6.0 kB\n"), qPrintable(err)); // plain lines
        // The account: where the package is, what it holds and how to verify it.
        const QString package = QDir::toNativeSeparators(dir->filePath("out/" + package_id));
        const FileTotals contents = file_totals({dir->filePath("out/" + package_id)});
        QVERIFY2(
            out.contains(QStringLiteral("Package Created: %1\n  The package is the folder %1.\n  It holds %2 "
                                        "files, %3; this run copied ")
                             .arg(package)
                             .arg(contents.files)
                             .arg(bytes_text(contents.bytes))) &&
                out.endsWith(QStringLiteral("Verify it with: orvelle verify %1\n").arg(package)),
            qPrintable(out));
        // Again: the package exists, and only --yes resumes it.
        QCOMPARE(run_program(args, &out, &err), 1);
        QVERIFY2(err.contains("already exists") && err.contains("--yes"), qPrintable(err));
        QCOMPARE(run_program(args + QStringList{"--yes"}, &out, &err), 0);
        QVERIFY2(out.contains("Resuming the existing package"), qPrintable(out));
    }
}

// Ctrl+C during a large file stops the run after that file (exit 3); the same command with --yes resumes it
// to a package that verifies.
void TestPackagingJob::command_line_stop_and_resume() {
    write_file(dir->filePath("raw/big/0000.all"), QByteArray(256 * 1024 * 1024, 'b'));
    save_record();
    QProcess process;
    process.start(program, {"package", package_id});
    QVERIFY(process.waitForStarted());
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += QString::fromUtf8(process.readAllStandardOutput())).contains("big/0000.all"), 60000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(120000));
    out += QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 3);
    QVERIFY2(err.contains("run the same command again to resume"), qPrintable(err));
    // The last status line says where the run stopped; nothing the wind-down said comes after it.
    QVERIFY2(
        QRegularExpression("\nPackaging stopped at [0-9]+ of [0-9]+ files; run the same command again to "
                           "resume it\\.\n$")
            .match(out)
            .hasMatch(),
        qPrintable(out.right(500)));
    QString resumed;
    QCOMPARE(run_program({"package", package_id, "--yes"}, &resumed), 0);
    QVERIFY2(resumed.contains("Package Created: "), qPrintable(resumed));
    QCOMPARE(run_program({"verify", dir->filePath("out/" + package_id)}), 0);
}

QTEST_MAIN(TestPackagingJob)
#include "test_packaging_job.moc"
