// A realistic package made through the main window the way a user makes it: the form typed and chosen, the
// paths picked through the choosers, six datasets of five data types (a water column sonar with calibration
// entries, flattened raw data with an extension filter), documents and an omics tracking sheet. Every bag of
// the result is checked independently of the bag class, then the package is made again as a resume.
//
// With ORVELLE_KEEP_TEST_OUTPUT naming a directory, the sources and packages stay in
// $ORVELLE_KEEP_TEST_OUTPUT/test_end_to_end/<test function>.

#include "bagger/file_system.h"
#include "bagger/json_text.h"
#include "engine/package_log.h"
#include "engine/packer.h"
#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/grav_widget.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/nav_widget.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "gui/wcsd_widget.h"
#include "orvelle/packaging.h"
#include "support/bag_checker.h"
#include "support/reference_seed.h"
#include "support/sandbox.h"
#include "support/test_files.h"
#include "support/test_output_dir.h"
#include "support/widget_helpers.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

const QString package = QStringLiteral("EE2201_L1");

// The test's own instruments: a flattened sonar whose raw files are filtered by extension, a multibeam
// filtered but not flattened, and ancillary casts whose group key has two equal pieces.
const QStringList instrument_rows{
    QStringLiteral("('E2E Sonar', 'Water Column Sonar', 'ES', 'WCS', 'Y', 'raw,idx', "
                   "'e2e00000-0000-4000-8000-000000000001', 'Y')"),
    QStringLiteral("('E2E Gravimeter', 'Gravity', 'EG', 'GRV', 'N', NULL, "
                   "'e2e00000-0000-4000-8000-000000000002', 'Y')"),
    QStringLiteral("('E2E Navigator', 'Navigation', 'EN', 'NAV', 'N', NULL, "
                   "'e2e00000-0000-4000-8000-000000000003', 'Y')"),
    QStringLiteral("('E2E Multibeam', 'Multibeam Bathymetry', 'EM', 'MB', 'N', 'all', "
                   "'e2e00000-0000-4000-8000-000000000004', 'Y')"),
    QStringLiteral("('E2E CTD Casts', 'Ancillary Data', 'ANC', 'ANC', 'N', NULL, "
                   "'e2e00000-0000-4000-8000-000000000005', 'Y')")};

// Bag, directory name and instrument UUID of each dataset row, in table order.
struct Row {
    QString bag, dir, uuid;
};
const QVector<Row> rows{{package + "_WCS_ES", "ES", "e2e00000-0000-4000-8000-000000000001"},
                        {package + "_WCS_ES", "ES_processed", "e2e00000-0000-4000-8000-000000000001"},
                        {package + "_GRV_EG", "EG", "e2e00000-0000-4000-8000-000000000002"},
                        {package + "_NAV_EN", "EN_processed", "e2e00000-0000-4000-8000-000000000003"},
                        {package + "_MB_EM", "EM", "e2e00000-0000-4000-8000-000000000004"},
                        {package + "_ANC", "ANC", "e2e00000-0000-4000-8000-000000000005"}};

// The instrument bags, in plan order.
QStringList bags() {
    QStringList list;
    for (const Row& row : rows)
        if (!list.contains(row.bag))
            list << row.bag;
    return list;
}

// Source files, relative to the source directory, with their contents. The sizes differ so that a mix-up
// shows in the checksums.
const QList<QPair<QString, QByteArray>> source_files{
    // Flattened raw sonar data: only .raw, .idx and names without a point are packed.
    {"sonar_raw/c.raw", "raw sonar c"},
    {"sonar_raw/README", "read me"},
    {"sonar_raw/line1/a.raw", "raw sonar a, line 1"},
    {"sonar_raw/line1/a.idx", "index a"},
    {"sonar_raw/line1/a.txt", "a text file, left out"},
    {"sonar_raw/line2/deep/b.raw", "raw sonar b, deep in line 2"},
    {"sonar_raw/line2/deep/b.RAW", "upper-case extension, left out"},
    {"sonar_raw/line2/empty.raw", ""},
    {"sonar_raw/line2/.hidden.raw", "hidden, left out"},
    // Processed sonar data keep their tree and ignore the extension filter.
    {"sonar_proc/summary.csv", "summary"},
    {"sonar_proc/notes.txt", "processing notes"},
    {"sonar_proc/sv/grid1.nc", "grid one"},
    {"sonar_proc/sv/grid2.nc", "grid two, larger"},
    // Calibration report and calibration data.
    {"calibration/report.pdf", "calibration report"},
    {"cal_data/settings.xml", "<settings/>"},
    {"cal_data/sphere/run1.csv", "run,1"},
    {"cal_data/sphere/2021/run2.csv", "run,2,2021"},
    {"grav/grav_2021.dat", "gravity"},
    {"grav/ties/tie_sheet.csv", "ties"},
    {"nav/nav.gpx", "<gpx/>"},
    {"nav/posmv/pos_001.txt", "position 1"},
    // Multibeam: filtered by extension, tree kept.
    {"mb/line_0001.all", "multibeam line 1"},
    {"mb/line_0002.all", "multibeam line two"},
    {"mb/sub/line_0003.all", "multibeam line three"},
    {"mb/line_0001.txt", "left out by the filter"},
    {"anc/ctd_001.cnv", "cast 1"},
    {"anc/casts/ctd_002.cnv", "cast two"},
    {"docs/readme.txt", "cruise documents"},
    {"docs/plans/cruise_plan.pdf", "plan"},
    {"docs/plans/maps/track.png", "track map"},
    {"omics/tracking.xlsx", "tracking sheet"}};

// Every file of the finished package, relative to the top bag.
QStringList expected_tree() {
    QStringList tree{"bag-info.txt",
                     "bagit.txt",
                     "manifest-md5.txt",
                     "tagmanifest-md5.txt",
                     "data/" + package + "-metadata.json",
                     "data/" + package + "_packager.log",
                     "data/docs/readme.txt",
                     "data/docs/plans/cruise_plan.pdf",
                     "data/docs/plans/maps/track.png",
                     "data/omics/tracking.xlsx"};
    const QMap<QString, QStringList> payload{
        {package + "_WCS_ES",
         {"ES/c.raw", "ES/README", "ES/a.raw", "ES/a.idx", "ES/b.raw", "ES_processed/summary.csv",
          "ES_processed/notes.txt", "ES_processed/sv/grid1.nc", "ES_processed/sv/grid2.nc",
          "calibration/report.pdf", "calibration/data/settings.xml", "calibration/data/sphere/run1.csv",
          "calibration/data/sphere/2021/run2.csv"}},
        {package + "_GRV_EG", {"EG/grav_2021.dat", "EG/ties/tie_sheet.csv"}},
        {package + "_NAV_EN", {"EN_processed/nav.gpx", "EN_processed/posmv/pos_001.txt"}},
        {package + "_MB_EM", {"EM/line_0001.all", "EM/line_0002.all", "EM/sub/line_0003.all"}},
        {package + "_ANC", {"ANC/ctd_001.cnv", "ANC/casts/ctd_002.cnv"}}};
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        const QString bag = "data/" + it.key() + "/";
        for (const char* tag : {"bag-info.txt", "bagit.txt", "manifest-md5.txt", "tagmanifest-md5.txt"})
            tree << bag + QLatin1String(tag);
        tree << bag + "data/" + it.key() + "-metadata.json" << bag + "data/" + it.key() + "_packager.log"
             << bag + "data/localData.sqlite";
        for (const QString& file : it.value())
            tree << bag + "data/" + file;
    }
    tree.sort();
    return tree;
}

// True for a file a run copies from a dataset or its calibration entries, given relative to the top bag:
// whatever lies in a sub-directory of an instrument bag's data directory.
bool dataset_file(const QString& path) {
    static const QRegularExpression form(QStringLiteral("^data/[^/]+/data/[^/]+/"));
    return form.match(path).hasMatch();
}

int dataset_file_count() {
    const QStringList tree = expected_tree();
    return int(std::count_if(tree.cbegin(), tree.cend(), dataset_file));
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList titles(const QVector<MessageSpec>& boxes) {
    QStringList list;
    for (const MessageSpec& box : boxes)
        list << box.title;
    return list;
}

// The checksum a manifest gives a path; empty when the path is not listed.
QString manifest_checksum(const QString& manifest, const QString& path) {
    for (const QByteArray& line : read(manifest).split('\n'))
        if (line.mid(34) == path.toUtf8())
            return QString::fromLatin1(line.left(32));
    return QString();
}

// Inode and modification time of every file a run copies from a source: dataset and calibration files and
// documents (logs, metadata documents, localData.sqlite and the omics sheet are written afresh every run).
QMap<QString, QPair<qint64, qint64>> payload_identity(const QString& top) {
    QMap<QString, QPair<qint64, qint64>> identity;
    for (const QString& file : list_files(top)) {
        if (!dataset_file(file) && !file.startsWith(QStringLiteral("data/docs/")))
            continue;
        const FileStat st = stat_path(top + QLatin1Char('/') + file);
        identity.insert(file, {st.inode, st.mtime_ns});
    }
    return identity;
}

// The messages of a log's lines that contain a text (the text after the logger's name).
QStringList log_lines_with(const QString& log, const QString& text) {
    QStringList found;
    for (const QString& line : QString::fromUtf8(read(log)).split('\n'))
        if (line.contains(text))
            found << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
    return found;
}

ordered_json read_json(const QString& path) {
    const QByteArray text = read(path);
    return ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

} // namespace

class TestEndToEnd : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void package_check_and_resume();
    void changed_sources_copied_again();
    void stopped_run_resumed();
    void command_line_packs_what_the_window_packs();

private:
    QString src(const QString& relative) const { return work->filePath("src/" + relative); }
    QString top(const QString& relative = QString()) const {
        return work->filePath("packages/" + package + (relative.isEmpty() ? QString() : "/" + relative));
    }
    QString bag_data(const QString& bag, const QString& relative) const {
        return top("data/" + bag + "/data/" + relative);
    }
    // Fills the whole form as a user does; paths are picked through the choosers.
    void fill_package(Packaging& window);
    // Presses "Package Data" and waits until the run's end has been handled.
    bool run(Packaging& window);
    // Checks the finished package: every bag, the tree, the metadata documents, the logs of a run that copied
    // `documents` document files.
    void check_package(int documents);

    std::unique_ptr<TestOutputDir> work;
};

void TestEndToEnd::init() {
    QVERIFY(set_up_windows());
    QVERIFY(execute_sql(sandbox->path("database", "sourceData.sqlite"),
                        {"INSERT INTO INSTRUMENTS (NAME, DATA_TYPE, SHORT_NAME, SHORT_TYPE, FLATTEN, "
                         "FILE_EXTENSIONS, UUID, USE) VALUES " +
                         instrument_rows.join(", ")}));
    Packaging::set_exit_handler([](int) { QFAIL("the program ended"); });
    // The raw data hold files the extension filter leaves out, which the checks name: the runs go on.
    recorder->answer_always(QStringLiteral("Data Entry Errors"), DialogRecorder::Escape);
    work = std::make_unique<TestOutputDir>();
    QVERIFY(work->isValid());
    for (const auto& file : source_files)
        write_file(src(file.first), file.second);
    QVERIFY(QDir().mkpath(src("sonar_proc/empty_dir")));
    QVERIFY(QDir().mkpath(work->filePath("packages")));
}

void TestEndToEnd::cleanup() {
    close_logging(product_logger_name);
    tear_down_windows();
    work.reset();
}

void TestEndToEnd::fill_package(Packaging& window) {
    QTest::keyClicks(window.cruise_id, "EE2201");
    QTest::keyClicks(window.segment_id, "L1");
    QCOMPARE(window.package_id->currentText(), package);
    recorder->choose(work->filePath("packages"));
    window.destination_select->click();
    recorder->choose(src("docs"));
    window.docs_select->click();
    choose(window.ship, seed::ship);
    choose(window.departure_port, seed::port_a);
    choose(window.arrival_port, seed::port_b);
    choose(window.sea_area, seed::sea);
    window.departure_date_time->setDate(QDate::currentDate().addDays(-30));
    window.arrival_date_time->setDate(QDate::currentDate().addDays(-12));
    window.master_release_date->setDate(QDate::currentDate().addYears(1));
    choose(window.metadata_author, seed::author);
    choose(window.scientists->selectors().first(), seed::scientist);
    choose(window.sponsors->selectors().first(), seed::org_one);
    choose(window.funders->selectors().first(), seed::org_two);
    choose(window.projects->selectors().first(), "Existing Project");
    QTest::keyClicks(window.cruise_title, "Seamount survey ");
    window.cruise_title->insert(QStringLiteral("\u00e9t\u00e9")); // typed through an input method
    window.purpose->setPlainText("Map the seamount.");
    window.cruise_description->setPlainText("Six datasets, documents and omics sampling.");

    window.omics->omics_yes_button->click();
    choose(window.omics->omics_poc, seed::author);
    recorder->choose(src("omics/tracking.xlsx"));
    window.omics->tracking_select->click();
    QTest::keyClicks(window.omics->omics_accession, "PRJNA000001");
    const auto boxes = window.omics->findChildren<QCheckBox*>();
    QVERIFY(!boxes.isEmpty());
    boxes.first()->click();

    // One row per dataset: choosing the data type swaps the row's widget for the type's own.
    struct Entry {
        QString type, instrument, path;
        QRadioButton* BaseDataWidget::*status;
    };
    const QVector<Entry> entries{
        {"Water Column Sonar", "E2E Sonar", "sonar_raw", &BaseDataWidget::raw_button},
        {"Water Column Sonar", "E2E Sonar", "sonar_proc", &BaseDataWidget::processed_button},
        {"Gravity", "E2E Gravimeter", "grav", &BaseDataWidget::raw_button},
        {"Navigation", "E2E Navigator", "nav", &BaseDataWidget::processed_button},
        {"Multibeam Bathymetry", "E2E Multibeam", "mb", &BaseDataWidget::raw_button},
        {"Ancillary Data", "E2E CTD Casts", "anc", nullptr}};
    for (int i = 0; i < entries.size(); ++i) {
        if (i > 0)
            window.add_dataset_button->click();
        QCOMPARE(window.datasets_table->rowCount(), i + 1);
        auto* widget = qobject_cast<BaseDataWidget*>(window.datasets_table->cellWidget(i, 0));
        QVERIFY(widget);
        choose(widget->data_type, entries[i].type);
        widget = qobject_cast<BaseDataWidget*>(window.datasets_table->cellWidget(i, 0));
        QVERIFY(widget);
        choose(widget->instrument, entries[i].instrument);
        recorder->choose(src(entries[i].path));
        widget->data_select->click();
        if (entries[i].status)
            (widget->*entries[i].status)->click();
        widget->comment->setPlainText(QStringLiteral("Dataset %1").arg(i + 1));
        if (auto* grav = qobject_cast<GRAVWidget*>(widget)) {
            choose(grav->correction_model, "IAG-80");
            QTest::keyClicks(grav->dep_ties, "978000.1");
            QTest::keyClicks(grav->arr_ties, "978000.3");
        } else if (auto* nav = qobject_cast<NAVWidget*>(widget)) {
            choose(nav->datum, "WGS84");
        } else if (auto* sonar = qobject_cast<WCSDWidget*>(widget); sonar && i == 0) {
            choose(sonar->calibration_state, "Calibrated w/ calibration data");
            sonar->calibration_date->setDate(QDate::currentDate().addDays(-31));
            recorder->choose(src("calibration/report.pdf"));
            sonar->report_select->click();
            recorder->choose(src("cal_data"));
            sonar->calibration_select->click();
        }
    }
    QCOMPARE(QString(window.datasets_table->cellWidget(0, 0)->metaObject()->className()),
             QStringLiteral("WCSDWidget"));
    QCOMPARE(QString(window.datasets_table->cellWidget(5, 0)->metaObject()->className()),
             QStringLiteral("AncillaryWidget"));
    QCOMPARE(recorder->choosers().size(), 11);
}

bool TestEndToEnd::run(Packaging& window) {
    window.create_package->click();
    if (!window.packer())
        return false;
    return wait_for_run_end(window, 20000);
}

void TestEndToEnd::check_package(int documents) {
    const QStringList problems = check_bag(top());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QCOMPARE(list_files(top()), expected_tree());
    QVERIFY(QFileInfo(bag_data(rows[1].bag, "ES_processed/empty_dir")).isDir());
    for (const Row& row : rows)
        QVERIFY2(read(top("data/" + row.bag + "/data/localData.sqlite")) ==
                     read(sandbox->path("database", "localData.sqlite")),
                 qPrintable(row.bag));
    QVERIFY(read(top("data/" + rows[0].bag + "/bag-info.txt")).contains("\nInstrument: E2E Sonar\n"));
    QVERIFY(!read(top("bag-info.txt")).contains("Instrument:"));

    // The top bag's document: every dataset with its instrument's UUID, no bag's own datasets.
    const QByteArray top_text = read(top("data/" + package + "-metadata.json"));
    for (const char c : top_text)
        QVERIFY2(static_cast<unsigned char>(c) < 0x80, "the metadata document is not plain ASCII");
    const ordered_json doc = read_json(top("data/" + package + "-metadata.json"));
    QVERIFY2(doc.is_object(), top_text.constData());
    QVERIFY(!doc.contains("package_instruments"));
    QCOMPARE(json_string(doc, "package_id"), package);
    QCOMPARE(json_string(doc, "cruise_title"), QStringLiteral("Seamount survey \u00e9t\u00e9"));
    QCOMPARE(json_string(doc.at("metadata_author"), "uuid"), seed::author_uuid);
    QCOMPARE(json_string(doc.at("omics").at("omics_poc"), "uuid"), seed::author_uuid);
    QCOMPARE(json_string(doc.at("omics"), "tracking_path"), src("omics/tracking.xlsx"));
    const ordered_json& instruments = doc.at("instruments");
    QCOMPARE(int(instruments.size()), rows.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(json_string(instruments[i], "uuid"), rows[i].uuid);
    QCOMPARE(json_string(instruments[0].at("additional_data")[0], "calibration_data"), src("cal_data"));
    QCOMPARE(json_string(instruments[0].at("additional_data")[1], "calibration_report"),
             src("calibration/report.pdf"));

    // Each instrument bag's document: the cruise, all datasets, and exactly the bag's own datasets.
    QMap<QString, QStringList> own;
    for (const Row& row : rows)
        own[row.bag] << row.dir;
    for (auto it = own.begin(); it != own.end(); ++it) {
        const ordered_json bag_doc = read_json(bag_data(it.key(), it.key() + "-metadata.json"));
        QVERIFY2(bag_doc.is_object(), qPrintable(it.key()));
        QVERIFY(bag_doc.at("instruments") == instruments);
        QStringList dirs;
        for (const auto& entry : bag_doc.at("package_instruments").items()) {
            dirs << QString::fromStdString(entry.key());
            QCOMPARE(json_string(entry.value(), "bag_name"), it.key());
            QCOMPARE(json_string(entry.value(), "dir_name"), QString::fromStdString(entry.key()));
        }
        QCOMPARE(dirs, it.value());
    }
    const ordered_json sonar = read_json(bag_data(rows[0].bag, rows[0].bag + "-metadata.json"));
    const ordered_json& raw = sonar.at("package_instruments").at("ES");
    QVERIFY(raw.at("flatten") == ordered_json(true));
    QCOMPARE(json_string(raw, "extensions"), QStringLiteral("raw,idx"));
    QCOMPARE(json_string(raw, "data_path"), src("sonar_raw"));
    QCOMPARE(json_string(sonar.at("package_instruments").at("ES_processed"), "data_path"), src("sonar_proc"));

    // Logs of the run.
    const QString package_log = QString::fromUtf8(read(top("data/" + package + "_packager.log")));
    QVERIFY2(package_log.contains(
                 QStringLiteral("INFO:Orvelle.Packing: %1 document files copied").arg(documents)) &&
                 package_log.contains("INFO:Orvelle.Packing: Omics tracking sheet copied") &&
                 package_log.trimmed().section('\n', -1).contains(
                     QRegularExpression("INFO:Orvelle: Execution time [0-9.]+ minutes$")),
             qPrintable(package_log));
    for (auto it = own.begin(); it != own.end(); ++it) {
        const QString log = bag_data(it.key(), it.key() + "_packager.log");
        for (const QString& dir : it.value())
            QCOMPARE(log_lines_with(log, "Packing " + dir + " complete").size(), 1);
    }
}

void TestEndToEnd::package_check_and_resume() {
    Packaging window;
    QCOMPARE(window.startup_status(), 0);
    fill_package(window);
    if (QTest::currentTestFailed())
        return;

    recorder->answer(QMessageBox::No); // "Package Created": stay
    QVERIFY(run(window));
    QCOMPARE(titles(recorder->boxes()), QStringList({"Data Entry Errors", "Package Created"}));
    QCOMPARE(window.status_line->text(), QStringLiteral("Packaging completed"));
    QCOMPARE(window.copied_files, dataset_file_count() + 4); // and three documents and the calibration report
    QVERIFY(window.create_package->isEnabled());
    QVERIFY(!window.stop->isEnabled());
    check_package(3);
    if (QTest::currentTestFailed())
        return;
    // Left out: other extensions in raw data, the empty file and the hidden file; everything flattened.
    const QString sonar_log = bag_data(rows[0].bag, rows[0].bag + "_packager.log");
    QStringList left_out = log_lines_with(sonar_log, "is too small or is a hidden file");
    left_out.sort();
    QCOMPARE(left_out, QStringList({".hidden.raw is too small or is a hidden file. Skipping file copy",
                                    "empty.raw is too small or is a hidden file. Skipping file copy"}));
    QCOMPARE(log_lines_with(sonar_log, "COPYING: " + src("sonar_raw")).size(), 5);

    // Again over the finished package: it is resumed and nothing already in place is copied again.
    const auto identity = payload_identity(top());
    QCOMPARE(identity.size(), dataset_file_count() + 3); // and the three documents
    recorder->clear();
    recorder->answer(QMessageBox::Yes); // "Overwrite Danger"
    recorder->answer(QMessageBox::No);  // "Package Created"
    QVERIFY(run(window));
    QCOMPARE(titles(recorder->boxes()),
             QStringList({"Data Entry Errors", "Overwrite Danger", "Package Created"}));
    QVERIFY2(
        recorder->boxes()[1].text.startsWith(
            QStringLiteral("A package with ID %1 already exists. Do you want to continue?").arg(package)),
        qPrintable(recorder->boxes()[1].text));
    QCOMPARE(window.status_line->text(), QStringLiteral("Packaging completed"));
    check_package(0);
    // The calibration report is copied on every run (as a new file, with its times); nothing else changes.
    const auto without_report = [](QMap<QString, QPair<qint64, qint64>> files) {
        for (const QString& key : files.keys())
            if (key.endsWith(QStringLiteral("calibration/report.pdf")))
                files.remove(key);
        return files;
    };
    QCOMPARE(without_report(payload_identity(top())), without_report(identity));
    // A calibration report given as a file is the one file copied on every run (in place, with its times).
    QStringList copying;
    for (const QString& bag : bags())
        copying << log_lines_with(bag_data(bag, bag + "_packager.log"), "COPYING: ");
    QCOMPARE(copying, QStringList({"COPYING: " + src("calibration/report.pdf")}));
    QCOMPARE(log_lines_with(sonar_log, "Skipping file: ").size(), 5 + 4 + 3);
    QCOMPARE(window.copied_files, dataset_file_count() + 4); // skipped data files, documents, the report
}

void TestEndToEnd::changed_sources_copied_again() {
    {
        Packaging window;
        fill_package(window);
        if (QTest::currentTestFailed())
            return;
        recorder->answer(QMessageBox::No);
        QVERIFY(run(window));
        QCOMPARE(window.status_line->text(), QStringLiteral("Packaging completed"));
    }

    // A flattened raw file grows, a processed file and a document shrink: source path, copy in the package.
    const QMap<QString, QString> changed{
        {"sonar_raw/line2/deep/b.raw", rows[0].bag + "/data/ES/b.raw"},
        {"sonar_proc/sv/grid2.nc", rows[1].bag + "/data/ES_processed/sv/grid2.nc"},
        {"docs/plans/cruise_plan.pdf", "docs/plans/cruise_plan.pdf"}};
    write_file(src("sonar_raw/line2/deep/b.raw"), QByteArray(3000, 'b'));
    write_file(src("sonar_proc/sv/grid2.nc"), "grid");
    write_file(src("docs/plans/cruise_plan.pdf"), "pl");

    // Orvelle started again: the package is picked from the records and packaged again as saved.
    recorder->clear();
    Packaging window;
    choose(window.package_id, package);
    QCOMPARE(window.datasets_table->rowCount(), rows.size());
    recorder->answer(QMessageBox::Yes); // "Overwrite Danger"
    recorder->answer(QMessageBox::No);  // "Package Created"
    QVERIFY(run(window));
    QCOMPARE(titles(recorder->boxes()),
             QStringList({"Data Entry Errors", "Overwrite Danger", "Package Created"}));
    QCOMPARE(window.status_line->text(), QStringLiteral("Packaging completed"));
    check_package(1);
    if (QTest::currentTestFailed())
        return;

    const QString sonar_log = bag_data(rows[0].bag, rows[0].bag + "_packager.log");
    QCOMPARE(log_lines_with(sonar_log, "COPYING: "),
             QStringList({"COPYING: " + src("sonar_raw/line2/deep/b.raw"),
                          "COPYING: " + src("calibration/report.pdf"),
                          "COPYING: " + src("sonar_proc/sv/grid2.nc")}));
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        const QString copy = top("data/" + it.value());
        QCOMPARE(read(copy), read(src(it.key())));
        const QString checksum = plain_md5(src(it.key()));
        QCOMPARE(manifest_checksum(top("manifest-md5.txt"), "data/" + it.value()), checksum);
        if (it.value().startsWith(rows[0].bag))
            QCOMPARE(manifest_checksum(top("data/" + rows[0].bag + "/manifest-md5.txt"),
                                       it.value().mid(rows[0].bag.size() + 1)),
                     checksum);
    }
}

void TestEndToEnd::stopped_run_resumed() {
    Packaging window;
    fill_package(window);
    if (QTest::currentTestFailed())
        return;
    // The copy of the gravity data's first file waits until the test lets it go, so that "Stop Packaging"
    // lands in the middle of the run, after the sonar's bag and before the other bags.
    std::atomic<bool> reached{false}, release{false};
    window.packer_settings.copy_fault = [&](const QString& source, qint64) {
        if (source.endsWith(QStringLiteral("grav_2021.dat"))) {
            reached = true;
            while (!release)
                QThread::msleep(1);
        }
        return QString();
    };
    window.create_package->click();
    QVERIFY(window.packer());
    QVERIFY(QTest::qWaitFor([&] { return reached.load(); }, 20000));
    recorder->answer(QMessageBox::No); // "Stop Packaging": do not close
    window.stop->click();
    QCOMPARE(window.status_line->text(), QStringLiteral("Packaging stopped. Click Package Data to restart."));
    // The stopped worker has not ended yet: no second run starts on the same bags.
    const Packer* stopped = window.packer();
    window.create_package->click();
    QCOMPARE(window.packer(), stopped);
    QCOMPARE(titles(recorder->boxes()), QStringList({"Data Entry Errors", "Stop Packaging"}));
    release = true;
    QVERIFY(wait_for_run_end(window, 20000));
    QCOMPARE(QFileInfo(top("tagmanifest-md5.txt")).size(), 0); // the top bag is not finished
    const int copied_before_stop = window.copied_files;
    QVERIFY(copied_before_stop > 0 && copied_before_stop < dataset_file_count());
    // The bar shows what the stopped run did, not a full bar.
    QVERIFY2(window.bar_status->text().startsWith(
                 QStringLiteral("%1 of %2 files, ").arg(copied_before_stop).arg(window.total_files)),
             qPrintable(window.bar_status->text()));
    QVERIFY(window.pbar->value() < window.pbar->maximum());
    // The status line says where the run stopped, and the package log says so too.
    QCOMPARE(window.status_line->text(),
             QStringLiteral("Packaging stopped at %1 of %2 files; Package Data resumes it.")
                 .arg(copied_before_stop)
                 .arg(window.total_files));
    const QString package_log = QString::fromUtf8(read(top("data/" + package + "_packager.log")));
    QVERIFY2(
        package_log.contains(QStringLiteral("Packaging stopped by the user at %1 of %2 files; the package is "
                                            "not finished, and the next run resumes it")
                                 .arg(copied_before_stop)
                                 .arg(window.total_files)),
        qPrintable(package_log));
    // Bags whose files the stopped run did not copy are not said to be complete.
    QVERIFY2(!package_log.contains(rows.last().bag + " packaging complete"), qPrintable(package_log));
    QVERIFY2(package_log.contains(rows.last().bag + " packaging stopped before all its files were copied"),
             qPrintable(package_log));

    // Resumed: every file not yet in place is copied, and only those (and the calibration report).
    recorder->clear();
    recorder->answer(QMessageBox::Yes); // "Overwrite Danger"
    recorder->answer(QMessageBox::No);  // "Package Created"
    QVERIFY(run(window));
    QCOMPARE(titles(recorder->boxes()),
             QStringList({"Data Entry Errors", "Overwrite Danger", "Package Created"}));
    QCOMPARE(window.status_line->text(), QStringLiteral("Packaging completed"));
    // The stopped run never finished the top bag, so its manifest does not vouch for the documents it
    // copied: they are copied again.
    check_package(3);
    int copying = 0;
    for (const QString& bag : bags())
        copying += log_lines_with(bag_data(bag, bag + "_packager.log"), "COPYING: ").size();
    QCOMPARE(copying, dataset_file_count() - copied_before_stop + 1);
}

// "orvelle package" of the saved record, from a process without a display, makes the package the window made:
// the same files, the metadata documents byte for byte, the logs line for line with times and the
// destination's path aside.
void TestEndToEnd::command_line_packs_what_the_window_packs() {
    Packaging window;
    QCOMPARE(window.startup_status(), 0);
    fill_package(window);
    if (QTest::currentTestFailed())
        return;
    recorder->answer(QMessageBox::No); // "Package Created": stay
    QVERIFY(run(window));
    QCOMPARE(titles(recorder->boxes()), QStringList({"Data Entry Errors", "Package Created"}));

    // The program finds its databases beside itself: a copy of it in the sandbox uses the sandbox's.
    const QString program = sandbox->root() + "/orvelle";
    QVERIFY(QFile::copy(QStringLiteral(ORVELLE_APP_DIR "/orvelle"), program));
    const QString other = work->filePath("cli");
    QVERIFY(QDir().mkpath(other));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(environment);
    // The checks name the files the extension filter leaves out; --yes goes on as Continue does.
    process.start(program, {"package", package, "--dest", other, "--yes"});
    QVERIFY(process.waitForFinished(60000));
    const QString output =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains("Package Created: " + QDir::toNativeSeparators(other + "/" + package)) &&
                 output.contains("(.RAW differs from a listed extension only in letter case)") &&
                 output.contains("Going on despite the warnings (--yes)."),
             qPrintable(output));

    const QString by_window = top();
    const QString by_command = other + "/" + package;
    QVERIFY(check_bag(by_command).isEmpty());
    QCOMPARE(list_files(by_command), list_files(by_window));
    static const QRegularExpression stamp(QStringLiteral("^[^A-Z]*(?=(DEBUG|INFO|WARNING|ERROR|CRITICAL):)"));
    static const QRegularExpression minutes(QStringLiteral("Execution time [0-9.]+ minutes"));
    const auto timeless = [&](const QString& file, const QString& root) {
        QStringList lines = QString::fromUtf8(read(file)).split('\n');
        for (QString& line : lines)
            line = line.remove(stamp).replace(root, "<package>").replace(minutes, "Execution time minutes");
        return lines;
    };
    int documents = 0;
    int logs = 0;
    for (const QString& relative : list_files(by_window)) {
        if (relative.endsWith(".json")) {
            ++documents;
            QVERIFY2(read(by_command + "/" + relative) == read(by_window + "/" + relative),
                     qPrintable(relative));
        } else if (relative.endsWith(".log")) {
            ++logs;
            QCOMPARE(timeless(by_command + "/" + relative, by_command),
                     timeless(by_window + "/" + relative, by_window));
        }
    }
    QCOMPARE(documents, 1 + int(bags().size()));
    QCOMPARE(logs, 1 + int(bags().size()));
}

QTEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
