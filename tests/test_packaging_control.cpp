// "Package Data" from the main window: the stopping points before a run, the worker's questions, stopping,
// and the finishing of the top bag, with the real worker running on small payloads.

#include "bagger/amount_text.h"
#include "bagger/json_text.h"
#include "engine/package_log.h"
#include "engine/packer.h"
#include "engine/source_walk.h"
#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "orvelle/packaging.h"
#include "records/database.h"
#include "support/bag_checker.h"
#include "support/form_filler.h"
#include "support/reference_seed.h"
#include "support/sandbox.h"
#include "support/small_drive.h"
#include "support/test_files.h"
#include "support/test_output_dir.h"
#include "support/widget_helpers.h"
#include "support/window_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

QString read_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

int box_index(const QVector<MessageSpec>& boxes, const QString& title) {
    for (int i = 0; i < boxes.size(); ++i)
        if (boxes[i].title == title)
            return i;
    return -1;
}

// Every file and directory below a directory, as relative paths.
QStringList tree(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(root).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

QStringList package_records() {
    QStringList ids;
    QSqlDatabase db = database_connect("cruiseData.sqlite");
    {
        QSqlQuery query = run_query(db, "SELECT PACKAGE_ID FROM CRUISE_DATA WHERE USE != 'D' ORDER BY ID");
        while (query.next())
            ids.append(query.value(0).toString());
    }
    database_close(db);
    return ids;
}

QString boxes_text(const QVector<MessageSpec>& boxes) {
    QStringList lines;
    for (const MessageSpec& box : boxes)
        lines.append(box.title + ": " + box.text);
    return lines.join('\n');
}

} // namespace

class TestPackagingControl : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void empty_destination_stops_at_the_checks();
    void nothing_to_copy_leaves_an_idle_bar();
    void warnings_only_data();
    void warnings_only();
    void package_id_outside_the_destination_data();
    void package_id_outside_the_destination();
    void stored_package_id_outside_the_destination();
    void record_renamed_to_a_package_id_outside_the_destination();
    void selection_no_longer_listed_data();
    void selection_no_longer_listed();
    void missing_parent_directory();
    void existing_directory_that_is_not_a_package();
    void damaged_package_completed_data();
    void damaged_package_completed();
    void complete_run_and_resume();
    void existing_package_answered_no();
    void raw_question_answered_no();
    void copy_problem_data();
    void copy_problem();
    void full_drive_aborted();
    void stop_during_a_run_data();
    void stop_during_a_run();

private:
    // A valid package of one raw sonar dataset (and, with `second_raw`, another raw dataset of the same
    // sonar).
    void fill_package(Packaging& window, bool second_raw = false);
    // Waits until the run's thread has ended and its end has been handled.
    bool wait_for_end(Packaging& window);

    std::unique_ptr<TestOutputDir> dir;
    QStringList opened; // folders the window opened
};

void TestPackagingControl::init() {
    QVERIFY(set_up_windows());
    dir = std::make_unique<TestOutputDir>();
    for (int i = 0; i < 6; ++i)
        write_file(dir->filePath(QStringLiteral("raw/sub%1/file%2.all").arg(i % 2).arg(i)),
                   QByteArray(1000 + i, 'r'));
    write_file(dir->filePath("raw2/extra.all"), "second");
    write_file(dir->filePath("docs/report.pdf"), "pdf");
    QVERIFY(QDir(dir->path()).mkpath("out"));
}

void TestPackagingControl::cleanup() {
    close_logging(product_logger_name);
    tear_down_windows();
    dir.reset();
}

void TestPackagingControl::fill_package(Packaging& window, bool second_raw) {
    window.packer_settings.retry_interval_ms = 1;
    window.packer_settings.tries = 3;
    QTest::keyClicks(window.cruise_id, "HX2101");
    QTest::keyClicks(window.segment_id, "L2");
    window.destination_path->setText(dir->filePath("out"));
    window.docs_path->setText(dir->filePath("docs"));
    fill_seed_entries(window);
    window.cruise_title->setText("Cruise");
    const QStringList paths = second_raw ? QStringList{"raw", "raw2"} : QStringList{"raw"};
    for (int i = 0; i < paths.size(); ++i) {
        if (i > 0)
            window.add_dataset_button->click();
        auto* row = qobject_cast<BaseDataWidget*>(window.datasets_table->cellWidget(i, 0));
        row->data_type->setCurrentIndex(row->data_type->findText("Multibeam Bathymetry"));
        row = qobject_cast<BaseDataWidget*>(window.datasets_table->cellWidget(i, 0));
        choose(row->instrument, "Multibeam T");
        row->data_path->setText(dir->filePath(paths[i]));
        row->raw_button->setChecked(true);
    }
}

bool TestPackagingControl::wait_for_end(Packaging& window) {
    return wait_for_run_end(window);
}

// A run that did not go through: the bar and its label show the files reported of those expected, never full.
void verify_partial_count(const Packaging& window) {
    QVERIFY(window.total_files > 0);
    QVERIFY2(window.copied_files < window.total_files, qPrintable(window.bar_status->text()));
    QVERIFY2(window.bar_status->text().startsWith(
                 QStringLiteral("%1 of %2 files, ").arg(window.copied_files).arg(window.total_files)),
             qPrintable(window.bar_status->text()));
    QVERIFY(window.pbar->value() < window.pbar->maximum());
}

void TestPackagingControl::empty_destination_stops_at_the_checks() {
    Packaging window;
    fill_package(window);
    window.destination_path->clear();
    window.copied_files = 7;
    recorder->answer(0);
    window.create_package->click();
    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes()[0];
    QCOMPARE(box.title, QStringLiteral("Data Entry Errors"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.custom_buttons.size(), 1);
    QVERIFY(box.text.contains(QStringLiteral("\u25aaYou must specify the package destination.")));
    QCOMPARE(window.status_line->text(),
             QStringLiteral("Critical errors exist and must be fixed before packaging."));
    QCOMPARE(window.copied_files, 0);
    QCOMPARE(window.total_files, 7); // six raw files and one document
    QVERIFY(!window.packer());
    QVERIFY(window.create_package->isEnabled());
    QVERIFY(!window.id.isNull()); // the record was saved before the checks
    QCOMPARE(QDir(dir->filePath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
}

void TestPackagingControl::nothing_to_copy_leaves_an_idle_bar() {
    // No file expected: the bar must not be left busy (a range of 0 to 0) after the checks stop the run.
    Packaging window;
    fill_package(window);
    window.destination_path->clear();
    window.docs_path->clear();
    qobject_cast<BaseDataWidget*>(window.datasets_table->cellWidget(0, 0))->data_path->setText("skip");
    recorder->answer(0); // "Fix Data"
    window.create_package->click();
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(window.total_files, 0);
    QVERIFY(window.pbar->maximum() > window.pbar->minimum());
    QCOMPARE(window.pbar->value(), window.pbar->minimum());
    QCOMPARE(window.bar_status->text(), QString());
}

void TestPackagingControl::warnings_only_data() {
    QTest::addColumn<int>("reply");
    QTest::addColumn<bool>("runs");
    QTest::newRow("fix data") << 0 << false;
    QTest::newRow("continue") << 1 << true;
    QTest::newRow("escape") << -1 << true;
}

void TestPackagingControl::warnings_only() {
    QFETCH(int, reply);
    QFETCH(bool, runs);
    Packaging window;
    fill_package(window);
    window.sea_area->setCurrentIndex(0);
    recorder->answer(reply >= 0 ? reply : DialogRecorder::Escape);
    recorder->answer(QMessageBox::No); // "Package Created"
    window.create_package->click();
    QCOMPARE(recorder->boxes()[0].title, QStringLiteral("Data Entry Errors"));
    QCOMPARE(recorder->boxes()[0].icon, QMessageBox::Information);
    QCOMPARE(bool(window.packer()), runs);
    if (runs)
        QVERIFY(wait_for_end(window));
    QCOMPARE(QFileInfo::exists(dir->filePath("out/HX2101_L2")), runs);
}

void TestPackagingControl::package_id_outside_the_destination_data() {
    QTest::addColumn<QString>("cruise");
    QTest::addColumn<QString>("fault");
    QTest::newRow("destination itself")
        << "."
        << "\".\" stands for the destination directory itself, not for a directory of its own";
    QTest::newRow("above the destination")
        << ".."
        << "\"..\" stands for the directory above the destination, not for a directory of its own";
    QTest::newRow("inside another package") << "OLD01/data"
                                            << "it contains \"/\"";
}

void TestPackagingControl::package_id_outside_the_destination() {
    QFETCH(QString, cruise);
    QFETCH(QString, fault);
    // Another package lies in the destination already.
    write_file(dir->filePath("out/OLD01/data/kept.txt"), "another package");
    const QStringList before = tree(dir->path());
    Packaging window;
    fill_package(window);
    window.cruise_id->clear();
    window.segment_id->clear();
    QTest::keyClicks(window.cruise_id, cruise);
    window.create_package->click();

    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes()[0];
    QCOMPARE(box.title, QStringLiteral("Invalid Package ID"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.startsWith(
                 QStringLiteral("The package ID \"%1\" cannot be the name of the package directory: %2. A "
                                "package ID may have up to 50 characters: letters, digits, blanks, ")
                     .arg(cruise, fault)),
             qPrintable(box.text));
    QVERIFY(window.cruise_id->styleSheet().contains("red"));
    // No record is made under that name and nothing is written anywhere.
    QVERIFY(window.id.isNull());
    QVERIFY(!package_records().contains(cruise));
    QVERIFY(!window.packer());
    QCOMPARE(tree(dir->path()), before);
}

void TestPackagingControl::stored_package_id_outside_the_destination() {
    // A record that already holds such a package ID (saved before the rule, or written by another program)
    // is refused by the checks before packaging.
    {
        Packaging first;
        fill_package(first);
        QCOMPARE(first.save_data(), QString());
    }
    QVERIFY(execute_sql(sandbox->path("database", "cruiseData.sqlite"),
                        {"UPDATE CRUISE_DATA SET CRUISE_ID = '..', SEGMENT_ID = '', PACKAGE_ID = '..' "
                         "WHERE PACKAGE_ID = 'HX2101_L2'"}));
    const QStringList before = tree(dir->path());
    Packaging window;
    choose(window.package_id, "..");
    QCOMPARE(window.package_id->currentText(), QStringLiteral(".."));
    recorder->answer(0); // "Fix Data"
    window.create_package->click();

    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes()[0];
    QCOMPARE(box.title, QStringLiteral("Data Entry Errors"));
    QCOMPARE(box.custom_buttons.size(), 1);
    QVERIFY2(box.text.contains(QStringLiteral("\u25aaThe package ID \"..\" cannot be the name of the package "
                                              "directory: \"..\" stands for the directory above the "
                                              "destination")),
             qPrintable(box.text));
    QVERIFY(!window.packer());
    QCOMPARE(tree(dir->path()), before);
}

void TestPackagingControl::record_renamed_to_a_package_id_outside_the_destination() {
    Packaging window;
    fill_package(window);
    QCOMPARE(window.save_data(), QString());
    const QVariant saved = window.id;
    window.segment_id->clear();
    QTest::keyClicks(window.segment_id, "../up");
    recorder->answer(0); // "Overwrite Danger": "Update"
    QCOMPARE(window.save_data(), QStringLiteral("conflict"));
    QCOMPARE(recorder->boxes().size(), 2);
    QCOMPARE(recorder->boxes()[1].title, QStringLiteral("Invalid Package ID"));
    QVERIFY(recorder->boxes()[1].text.startsWith(
        "The package ID \"HX2101_../up\" cannot be the name of the package directory: it contains \"/\". "));
    QVERIFY(window.segment_id->styleSheet().contains("red"));
    QCOMPARE(window.id, saved);
    QCOMPARE(package_records(), QStringList({"HX2101_L2"}));
}

void TestPackagingControl::selection_no_longer_listed_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message"); // with the tab the window names after it
    const QString unlisted = QStringLiteral(
        "The %1 \"%2\" of this record is not in its list (hidden, renamed or imported as typed). You must "
        "choose an entry of the list. (%3 tab)");
    QTest::newRow("metadata author hidden")
        << "localData.sqlite"
        << "UPDATE PEOPLE SET USE = 'N' WHERE NAME = 'Bob Baker'"
        << unlisted.arg("metadata author", "Bob Baker", "People / Organizations");
    QTest::newRow("ship no longer listed") << "sourceData.sqlite"
                                           << "UPDATE SHIPS SET USE = 'N' WHERE NAME = 'RV Test Vessel'"
                                           << unlisted.arg("ship name", "RV Test Vessel", "Package");
    QTest::newRow("source organization hidden")
        << "localData.sqlite"
        << "UPDATE ORGANIZATIONS SET USE = 'N' WHERE NAME = 'Org One'"
        << unlisted.arg("source organization", "Org One", "People / Organizations");
}

void TestPackagingControl::selection_no_longer_listed() {
    QFETCH(QString, database);
    QFETCH(QString, statement);
    QFETCH(QString, message);
    {
        Packaging first;
        fill_package(first);
        QCOMPARE(first.save_data(), QString());
    }
    // Hidden after the record was saved: the stored name is no longer offered. The reloaded selector keeps
    // showing it (so that a save stores it unchanged), and the checks refuse the run.
    QVERIFY(execute_sql(sandbox->path("database", database), {statement}));
    Packaging window;
    choose(window.package_id, "HX2101_L2");
    QVERIFY(!window.id.isNull());
    recorder->answer(0); // "Fix Data"
    window.create_package->click();

    // The run is refused before anything is copied; the bag-info files at its end could not be written.
    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes()[0];
    QCOMPARE(box.title, QStringLiteral("Data Entry Errors"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text,
             QStringLiteral("The following critical data entry errors/omissions exist. They must be "
                            "corrected before packaging can proceed.\n\n\u25aa%1\n\n")
                 .arg(message));
    QVERIFY(!window.packer());
    QCOMPARE(QDir(dir->filePath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestPackagingControl::missing_parent_directory() {
    Packaging window;
    fill_package(window);
    window.destination_path->setText(dir->filePath("out"));
    QVERIFY(QDir(dir->path()).rmdir("out"));
    // Validation refuses a missing destination, so go on past it to reach the bag's own failure.
    recorder->answer(1);
    window.destination_path->setText("skip");
    window.create_package->click();
    const int index = box_index(recorder->boxes(), "Error Creating Package Directory");
    QVERIFY(index >= 0);
    const MessageSpec& box = recorder->boxes()[index];
    QCOMPARE(box.icon, QMessageBox::Critical);
    // The error's text form is quoted; the directory did not exist, so the status line adds no quotes of its
    // own.
    QVERIFY2(
        box.text.startsWith("Encountered the error \"Bag Could Not Be Created: ") &&
            box.text.endsWith("'skip/HX2101_L2'\". Check the path entered for the destination directory."),
        qPrintable(box.text));
    QVERIFY2(
        window.status_line->text().startsWith("Packaging terminated due to \"Bag Could Not Be Created: ") &&
            window.status_line->text().endsWith("'skip/HX2101_L2'\""),
        qPrintable(window.status_line->text()));
    QVERIFY(!window.packer());
}

void TestPackagingControl::existing_directory_that_is_not_a_package() {
    // A directory of the package's name that holds files of its own is not resumed as a package: it would
    // become a bag with files that no manifest may list.
    write_file(dir->filePath("out/HX2101_L2/notes.txt"), "not a package");
    const QStringList before = tree(dir->path());
    Packaging window;
    fill_package(window);
    recorder->answer(QMessageBox::Yes); // "Overwrite Danger"
    window.create_package->click();
    QCOMPARE(recorder->boxes().size(), 2);
    const MessageSpec& box = recorder->boxes()[1];
    QCOMPARE(box.title, QStringLiteral("Error Creating Package Directory"));
    const QString error =
        QStringLiteral("The directory %1 is not a package: it holds notes.txt. Choose another "
                       "destination directory, or move that directory away")
            .arg(QDir::toNativeSeparators(dir->filePath("out/HX2101_L2")));
    QCOMPARE(box.text,
             QStringLiteral("Encountered the error %1. Check the path entered for the destination directory.")
                 .arg(error));
    QVERIFY(!window.packer());
    QCOMPARE(tree(dir->path()), before);
}

void TestPackagingControl::damaged_package_completed_data() {
    QTest::addColumn<bool>("packaged"); // a run created the package first
    QTest::addColumn<QString>("file");  // below the top bag
    QTest::addColumn<QByteArray>("content");
    // A run killed while it created the top bag left only part of it.
    QTest::newRow("half-made top bag") << false << "manifest-md5.txt.tmp" << QByteArray("half");
    QTest::newRow("top bag with a manifest of another form")
        << false << "manifest-md5.txt" << QByteArray("not a manifest line\n");
    // An earlier run met a full disk while it wrote the manifest in place: the file ends within a line.
    QTest::newRow("top manifest cut mid-line") << true << "manifest-md5.txt" << QByteArray();
    QTest::newRow("top tag manifest cut mid-line") << true << "tagmanifest-md5.txt" << QByteArray();
}

void TestPackagingControl::damaged_package_completed() {
    // What earlier runs left damaged in the top bag never stops a run: lines that cannot be read vouch for
    // nothing, and the run completes the package.
    QFETCH(bool, packaged);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    const QString top = dir->filePath("out/HX2101_L2");
    Packaging window;
    fill_package(window);
    if (packaged) {
        recorder->answer(QMessageBox::No); // "Package Created": stay
        window.create_package->click();
        QVERIFY(wait_for_end(window));
        QCOMPARE(recorder->boxes().last().title, QStringLiteral("Package Created"));
        const QByteArray whole = read_file(top + "/" + file);
        const int last = whole.lastIndexOf('\n', whole.size() - 2) + 1;
        content = whole.left(last + 16);
    } else {
        QVERIFY(QDir().mkpath(top + "/data"));
    }
    write_file(top + "/" + file, content);
    recorder->clear();
    recorder->answer(QMessageBox::Yes); // "Overwrite Danger"
    recorder->answer(QMessageBox::No);  // "Package Created": stay
    window.create_package->click();
    QVERIFY(wait_for_end(window));
    QVERIFY2(recorder->boxes().last().title == QStringLiteral("Package Created"),
             qPrintable(boxes_text(recorder->boxes())));
    QCOMPARE(window.status_line->text(), QStringLiteral("Packaging completed"));
    QCOMPARE(check_bag(top), QStringList());
}

void TestPackagingControl::complete_run_and_resume() {
    // Files the extension filter leaves out are named before the run, with the extensions that differ from a
    // listed one only in case, and counted in the account at its end.
    write_file(dir->filePath("raw/notes.txt"), "left out by the extension filter");
    write_file(dir->filePath("raw/sub0/LINE9.ALL"), "upper case");
    Packaging window;
    window.open_folder = [this](const QString& folder) {
        opened.append(folder);
        return true;
    };
    fill_package(window);
    recorder->answer(DialogRecorder::Escape); // "Data Entry Errors": Continue
    recorder->answer(0);                      // "Package Created": Open Folder, then asked again
    recorder->answer(QMessageBox::No);        // stay
    window.create_package->click();
    QVERIFY(!window.create_package->isEnabled());
    QVERIFY(window.stop->isEnabled());
    QVERIFY(!window.finish_later->isEnabled());
    QVERIFY(wait_for_end(window));
    QVERIFY2(window.status_line->text() == QStringLiteral("Packaging completed"),
             qPrintable(boxes_text(recorder->boxes())));
    const MessageSpec& checks = recorder->boxes().first();
    QCOMPARE(checks.title, QStringLiteral("Data Entry Errors"));
    QVERIFY2(
        checks.text.contains(
            QStringLiteral("Multibeam Bathymetry Multibeam T: 2 files will not be packaged (.ALL: 1, .txt: "
                           "1); the instrument's raw extensions are \"all\", compared with case (.ALL "
                           "differs from a listed extension only in letter case). You should check the data "
                           "path \"%1\" and the instrument.")
                .arg(QDir::toNativeSeparators(dir->filePath("raw")))),
        qPrintable(checks.text));
    QCOMPARE(window.copied_files, 7); // six raw files and the document; the text files are left out
    QCOMPARE(window.pbar->value(), window.pbar->maximum());
    const QString bytes = bytes_text(6015 + 3); // the raw files and the document
    QCOMPARE(window.bar_status->text(), QStringLiteral("7 of 7 files, %1 of %1").arg(bytes));
    QCOMPARE(recorder->boxes().size(), 3);
    const QString bag = dir->filePath("out/HX2101_L2");
    for (int i : {1, 2}) {
        const MessageSpec& box = recorder->boxes()[i];
        QCOMPARE(box.title, QStringLiteral("Package Created"));
        QCOMPARE(box.default_button, QMessageBox::Yes);
        QCOMPARE(box.custom_buttons.size(), 2);
        QCOMPARE(box.custom_buttons[0].text, QStringLiteral("&Open Folder"));
        QCOMPARE(box.custom_buttons[1].text, QStringLiteral("&Verify Package"));
        const FileTotals contents = file_totals({bag});
        QCOMPARE(
            box.text,
            QStringLiteral("The package is the folder %1.\nIt holds %2 files, %3; this run copied %4 into "
                           "it.\nThe extension filter left out 2 files (.ALL: 1, .txt: 1).\n\nPackaging is "
                           "complete. Do you want to exit packager?")
                .arg(QDir::toNativeSeparators(bag))
                .arg(contents.files)
                .arg(bytes_text(contents.bytes), bytes));
    }
    QCOMPARE(opened, QStringList{bag});
    QVERIFY(!window.running());
    const QStringList problems = check_bag(bag);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY(!read_text(bag + "/bag-info.txt").contains("Instrument:"));
    const QString log = read_text(bag + "/data/HX2101_L2_packager.log");
    QVERIFY2(log.contains("INFO:Orvelle: Starting packaging ") &&
                 log.contains("INFO:Orvelle: Orvelle version: 3.3.2"),
             qPrintable(log));
    QVERIFY(log.trimmed().section('\n', -1).contains(
        QRegularExpression("INFO:Orvelle: Execution time [0-9.]+ minutes$")));

    // Again: "Overwrite Danger", Yes resumes and copies nothing.
    recorder->clear();
    recorder->answer(DialogRecorder::Escape); // "Data Entry Errors": Continue
    recorder->answer(QMessageBox::Yes);
    recorder->answer(QMessageBox::Yes); // "Package Created": exit
    window.create_package->click();
    const int danger = box_index(recorder->boxes(), "Overwrite Danger");
    QVERIFY(danger >= 0);
    QCOMPARE(
        recorder->boxes()[danger].text,
        QStringLiteral("A package with ID HX2101_L2 already exists. Do you want to continue?\n\nIt is the "
                       "folder %1. Yes resumes it: the files already there are checked and kept, and nothing "
                       "is deleted.")
            .arg(QDir::toNativeSeparators(bag)));
    QVERIFY(wait_for_end(window) || window.closing);
    QTRY_VERIFY(window.closing);
    QVERIFY(check_bag(bag).isEmpty());
    const QString bag_log = read_text(bag + "/data/HX2101_L2_MB_MBT/data/HX2101_L2_MB_MBT_packager.log");
    QVERIFY(bag_log.contains("Skipping file: "));
    QVERIFY(!bag_log.contains("COPYING: "));
}

void TestPackagingControl::existing_package_answered_no() {
    QVERIFY(QDir(dir->path()).mkpath("out/HX2101_L2/keep"));
    Packaging window;
    fill_package(window);
    window.create_package->click(); // no queued answer: Escape, which is No
    QCOMPARE(recorder->boxes().last().title, QStringLiteral("Overwrite Danger"));
    QVERIFY(!window.packer());
    QCOMPARE(QDir(dir->filePath("out/HX2101_L2")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList({"keep"}));
}

void TestPackagingControl::raw_question_answered_no() {
    Packaging window;
    fill_package(window, true);
    window.create_package->click(); // "Multiple Raw Datasets" gets Escape: No
    QVERIFY(!window.packer());      // asked before anything is written
    const int index = box_index(recorder->boxes(), "Multiple Raw Datasets");
    QVERIFY(index >= 0);
    QCOMPARE(recorder->boxes()[index].default_button, QMessageBox::No);
    QCOMPARE(recorder->boxes()[index].text,
             QStringLiteral(
                 "There are more than one raw datasets for the following instruments:\n   Multibeam "
                 "Bathymetry Multibeam T\n\nIf this is deliberate, click \"Yes\" to continue. Otherwise "
                 "click \"No\" to stop packaging so you can fix the issues."));
    QCOMPARE(window.status_line->text(), QStringLiteral("Packaging stopped. Correct issue and restart."));
    QVERIFY(!QFileInfo::exists(dir->filePath("out/HX2101_L2")));
    QVERIFY(window.create_package->isEnabled());
    QCOMPARE(box_index(recorder->boxes(), "Package Created"), -1);
}

void TestPackagingControl::copy_problem_data() {
    QTest::addColumn<int>("reply"); // -1: Escape
    QTest::addColumn<QString>("end");
    QTest::newRow("skip file") << 1 << "Problems Packaging";
    QTest::newRow("escape skips") << -1 << "Problems Packaging";
    QTest::newRow("abort") << 2 << "";
}

void TestPackagingControl::copy_problem() {
    QFETCH(int, reply);
    QFETCH(QString, end);
    Packaging window;
    fill_package(window);
    window.packer_settings.copy_fault = [](const QString& source, qint64) {
        return source.endsWith("file3.all") ? QStringLiteral("Device not ready") : QString();
    };
    QSignalSpy statuses(window.status_line, &QLineEdit::textChanged);
    recorder->answer(reply >= 0 ? reply : DialogRecorder::Escape);
    recorder->answer(QMessageBox::No); // the question at the end, if any
    window.create_package->click();
    QVERIFY(wait_for_end(window));
    const int index = box_index(recorder->boxes(), "File Copy Problem");
    QVERIFY(index >= 0);
    const MessageSpec& box = recorder->boxes()[index];
    QVERIFY(box.parent == nullptr);
    QCOMPARE(box.custom_buttons.size(), 3);
    QCOMPARE(box.custom_buttons[1].role, QMessageBox::RejectRole);
    QVERIFY2(
        box.text.endsWith("file3.all has failed to copy for 5 minutes because of error \"Device not ready\". "
                          "Either fix the problem and press Continue to resume packaging, click Skip File to "
                          "move on to next file, or press Abort Packaging to stop packaging."),
        qPrintable(box.text));
    const QString bag = dir->filePath("out/HX2101_L2");
    const QString log = read_text(bag + "/data/HX2101_L2_packager.log");
    if (end.isEmpty()) {
        bool shown = false;
        for (const QList<QVariant>& status : statuses)
            shown = shown || status.first().toString() == QStringLiteral("You aborted packaging!");
        QVERIFY(shown);
        QVERIFY(log.contains(
            "CRITICAL:Orvelle: You aborted packaging because of \"Device not ready\" while copying "));
        QCOMPARE(QFileInfo(bag + "/tagmanifest-md5.txt").size(), 0);
        verify_partial_count(window);
    } else {
        QCOMPARE(recorder->boxes().last().title, end);
        const QString text = recorder->boxes().last().text;
        QVERIFY2(
            text.contains(QStringLiteral("\n1 problem:\n- %1 was skipped due to copying error \"Device not "
                                         "ready\"\n\n")
                              .arg(dir->filePath("raw/sub1/file3.all"))) &&
                text.endsWith(QStringLiteral(
                    "\n\nThe package was successfully created. However, 1 errors occurred. Check the "
                    "package log files for more information.")),
            qPrintable(text));
        QVERIFY(log.contains("was skipped due to copying error \"Device not ready\""));
        QVERIFY2(check_bag(bag).isEmpty(), qPrintable(check_bag(bag).join('\n')));
        QVERIFY(!QFileInfo::exists(bag + "/data/HX2101_L2_MB_MBT/data/MBT/file3.all"));
    }
}

// A drive that fills up during the run (something else wrote to it): the copy-problem question comes at once,
// and after "Abort Packaging" the errors met while the run winds down on the full drive bring no second box;
// the status line says where the run ended.
void TestPackagingControl::full_drive_aborted() {
    const SmallDrive drive(dir->filePath("small"), 256 * 1024);
    if (!drive.mounted())
        QSKIP("no right to mount a small drive here");
    Packaging window;
    fill_package(window);
    window.destination_path->setText(drive.path());
    window.packer_settings.copy_fault = [&drive](const QString& source, qint64) {
        if (source.endsWith("file3.all"))
            drive.fill(QStringLiteral("other"));
        return QString();
    };
    recorder->answer(2); // "File Copy Problem": Abort Packaging
    window.create_package->click();
    QVERIFY(wait_for_end(window));
    QVERIFY2(recorder->boxes().size() == 1, qPrintable(boxes_text(recorder->boxes())));
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("File Copy Problem"));
    QVERIFY2(recorder->boxes().first().text.contains("has failed to copy") &&
                 recorder->boxes().first().text.contains("No space left on device"),
             qPrintable(recorder->boxes().first().text));
    QVERIFY2(window.status_line->text().startsWith(QStringLiteral("You aborted packaging! It ended at ")) &&
                 window.status_line->text().endsWith(QStringLiteral(" files; Package Data resumes it.")),
             qPrintable(window.status_line->text()));
    verify_partial_count(window);
}

void TestPackagingControl::stop_during_a_run_data() {
    QTest::addColumn<int>("reply"); // the answer to "Do you want to close Orvelle as well?"

    QTest::newRow("stay open") << int(QMessageBox::No);
    // The program ends at once while the worker is still winding down its run and detaching its logs.
    QTest::newRow("close Orvelle") << int(QMessageBox::Yes);
}

void TestPackagingControl::stop_during_a_run() {
    QFETCH(int, reply);
    Packaging window;
    fill_package(window);
    // The first copy of a data file waits for the stop button, so the stop lands in the middle of the
    // instrument bag, with its per-bag log open. The worker then winds down while the window goes on handling
    // the button.
    std::atomic<bool> reached{false};
    window.packer_settings.copy_fault = [&window, &reached](const QString& source, qint64) {
        if (source.contains("/raw/")) {
            reached = true;
            while (!window.packer()->isInterruptionRequested())
                QThread::msleep(1);
        }
        return QString();
    };
    window.create_package->click();
    QTRY_VERIFY(reached);
    const QString status = window.status_line->text();
    recorder->answer(reply);
    window.stop->click();
    QVERIFY(window.create_package->isEnabled()); // idle at once
    QCOMPARE(recorder->boxes().last().title, QStringLiteral("Stop Packaging"));
    QCOMPARE(recorder->boxes().last().default_button, QMessageBox::No);
    if (reply == QMessageBox::Yes) {
        QCOMPARE(exits, QList<int>{0});
        QCOMPARE(window.status_line->text(), status);
    } else {
        QVERIFY(exits.isEmpty());
        QCOMPARE(window.status_line->text(),
                 QStringLiteral("Packaging stopped. Click Package Data to restart."));
    }
    QVERIFY(wait_for_end(window));
    verify_partial_count(window);
    QCOMPARE(QFileInfo(dir->filePath("out/HX2101_L2/tagmanifest-md5.txt")).size(), 0);
    QCOMPARE(box_index(recorder->boxes(), "Package Created"), -1);
}

QTEST_MAIN(TestPackagingControl)
#include "test_packaging_control.moc"
