// The import/export window opened from the main window: its form, the JSON export of the package shown (the
// file name rule, the document's keys and its instruments, one per instrument bag), an export without a
// cruise ID, a cancelled export, failures, and the start of the spreadsheet import.

#include "bagger/json_text.h"
#include "gui/my_combo_box.h"
#include "orvelle/import_excel.h"
#include "orvelle/import_export.h"
#include "orvelle/packaging.h"
#include "orvelle/verify_window.h"
#include "records/database.h"
#include "support/reference_seed.h"
#include "support/sandbox.h"
#include "support/small_package.h"
#include "support/window_fixture.h"
#include "verify/package_verifier.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Builds one element of the JSON array kept in the DATASETS column. The arguments go into the text
// as they are, so they must hold no double quote or backslash.
QString dataset(const QString& type, const QString& instrument, const QString& status) {
    return QStringLiteral(
               "{\"type\": \"%1\", \"instrument\": \"%2\", \"status\": \"%3\", \"data_path\": \"/d\"}")
        .arg(type, instrument, status);
}

// Package records offered by the main window's list: with two datasets of one sonar and one multibeam
// dataset, and without datasets.
QString seed_records() {
    // The order of these eight columns must match that of the values in the two rows below.
    const QString columns = QStringLiteral("INSERT INTO CRUISE_DATA (PACKAGE_ID, CRUISE_ID, SEGMENT_ID, "
                                           "CRUISE_TITLE, METADATA_AUTHOR, SPONSORS, "
                                           "DATASETS, USE) VALUES ");
    const QString sponsors =
        QStringLiteral("[{\"name\": \"%1\", \"uuid\": \"%2\"}]").arg(seed::org_one, seed::org_one_uuid);
    // The two sonar entries differ only in their status. The document test depends on this pair to
    // show that one instrument bag gives one entry in the export.
    const QString datasets = "[" + dataset("Water Column Sonar", "Sonar A", "Raw") + ", " +
                             dataset("Water Column Sonar", "Sonar A", "Processed") + ", " +
                             dataset("Multibeam Bathymetry", "Multibeam T", "Raw") + "]";
    // One arg call fills all three places in a single pass, so a percent sign inside the JSON is
    // not taken for another place. The values stand between single quotes in the SQL and must not
    // contain one. The accented title gives the export a non-ASCII character to escape, and the
    // NULL columns of E2 give it a record with no lists.
    return columns + QStringLiteral("('E1_2', 'E1', '2', 'Caf\u00e9 cruise', '%1', '%2', '%3', 'Y'), "
                                    "('E2', 'E2', '', 'Empty', NULL, NULL, NULL, 'Y')")
                         .arg(seed::author, sponsors, datasets);
}

// Gives an empty array for an unreadable file as well as for an empty one, so a file that was
// never written shows up as a failed content check in the calling test.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QObject has to stay the first base class, because moc requires that with multiple inheritance.
// Each private slot is a test, apart from init, cleanup and the _data function that supplies rows.
class TestImportExport : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init and cleanup around every test function and around every row of file_names,
    // so no test sees records or files left by another.
    void init();
    void cleanup();

    void form();
    void file_names_data();
    void file_names();
    void document();
    void no_datasets();
    void empty_cruise_id();
    void cancel_keeps_window();
    void unwritable_file();
    void starts_import();
    void verify_package();
    void verify_lists_the_first_problems();
    void verify_cancelled();
    void verify_starts_at_the_package();
    void verify_stopped();

private:
    // Loads a record into the main form and opens the window from the main form's button.
    void open(const QString& package);
    // Held by pointer so that each test gets a new, empty directory; resetting it removes the
    // directory with its contents.
    std::unique_ptr<QTemporaryDir> temp;
    // Becomes null by itself once the window is destroyed, which is how the tests tell a window
    // that was deleted from one that was merely hidden.
    QPointer<ImportExport> io;
};

void TestImportExport::init() {
    // The sandbox is used on the next line, so this has to come first. The records go in before
    // the main window opens, so that its list can offer them. A failed check in init keeps the
    // test itself from running.
    QVERIFY(set_up_windows());
    QVERIFY(execute_sql(sandbox->path("database", "cruiseData.sqlite"), {seed_records()}));
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(open_main_window());
}

void TestImportExport::cleanup() {
    // The windows are taken down first, while the directory they may have written to still exists.
    tear_down_windows();
    temp.reset();
}

// An empty name leaves the main form as it is. The checks in here return from this helper only;
// the calling test then goes on with its next statement, already marked as failed.
void TestImportExport::open(const QString& package) {
    if (!package.isEmpty()) {
        // An unknown name gives index -1, which selects nothing, and the comparison that follows
        // then reports it.
        window->package_id->setCurrentIndex(window->package_id->findText(package));
        QCOMPARE(window->package_id->currentText(), package);
    }
    window->io_button->click();
    // findChild returns the first match among the main window's children, so an earlier
    // import/export window must be gone before another is opened, or the old one could be found.
    io = window->findChild<ImportExport*>();
    QVERIFY(io);
}

void TestImportExport::form() {
    open(QString());
    QVERIFY(recorder->boxes().isEmpty()); // nothing is asked first
    QVERIFY(io->isVisible() && io->isWindow() && !io->isModal());
    QCOMPARE(io->parentWidget(), window.get());
    QCOMPARE(io->windowTitle(), QStringLiteral("Import/Export"));
    const QSize hint = io->sizeHint();
    // Centred by the size hint: with the main window's centre at (500, 400) and a hint of 300 by
    // 100, the position must be (350, 350).
    QCOMPARE(io->pos(), window->frameGeometry().center() - QPoint(hint.width() / 2, hint.height() / 2));
    QStringList labels;
    // Collects every label in the window, so an additional label or a different order fails the
    // test too.
    for (const QLabel* label : io->findChildren<QLabel*>())
        labels.append(label->text());
    QCOMPARE(labels, QStringList({"Export", "Import", "Verify"}));
    QCOMPARE(io->export_json_button->objectName(), QStringLiteral("export_json_button"));
    QCOMPARE(io->export_json_button->text(), QStringLiteral("&Export JSON"));
    QCOMPARE(io->import_xlsx_button->objectName(), QStringLiteral("import_xlsx_button"));
    QCOMPARE(io->import_xlsx_button->text(), QStringLiteral("&Import Excel Sheet"));
    QCOMPARE(io->verify_package_button->objectName(), QStringLiteral("verify_package_button"));
    QCOMPARE(io->verify_package_button->text(), QStringLiteral("&Verify Package"));
    QCOMPARE(io->user, QDir::homePath());
}

void TestImportExport::file_names_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");

    QTest::newRow("no extension") << "cruise_a"
                                  << "cruise_a.json";
    QTest::newRow(".json") << "cruise_b.json"
                           << "cruise_b.json";
    QTest::newRow(".JSON") << "cruise_c.JSON"
                           << "cruise_c.JSON";
    // The expected names accept the ending only in all lower or all upper case; mixed case gets a
    // further .json.
    QTest::newRow(".Json") << "cruise_d.Json"
                           << "cruise_d.Json.json";
    // The ending is judged by its four letters without the dot, so this name stays unchanged.
    QTest::newRow("ending in json without a dot") << "cruisejson"
                                                  << "cruisejson";
}

void TestImportExport::file_names() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    open("E1_2");
    // An existing file is replaced.
    QFile existing(temp->filePath(written));
    // The old file is created under the final name, not the typed one, so replacing is also tested
    // where the extension is added. An export that appended to it would fail the check on the
    // first characters below.
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("older content that is longer than nothing");
    existing.close();
    // The answer is set before the click because the chooser is answered while the click is being
    // handled; when click returns, the export is finished and can be checked.
    recorder->choose(temp->filePath(typed));
    io->export_json_button->click();

    QCOMPARE(recorder->choosers().size(), 1);
    const ChooserSpec& spec = recorder->choosers().first();
    QCOMPARE(spec.kind, ChooserSpec::SaveFile);
    QCOMPARE(spec.title, QStringLiteral("Export File "));
    // The package's own name, in the home directory while no destination or earlier export is known.
    QCOMPARE(spec.start, QDir::home().filePath("E1_2.json"));
    QCOMPARE(spec.filter, QStringLiteral("JSON Files (*.json)"));
    // Exactly one file may be there: neither a second one under the typed name nor a leftover
    // working file.
    QCOMPARE(QDir(temp->path()).entryList(QDir::Files), QStringList({written}));
    const QByteArray text = read_file(temp->filePath(written));
    QVERIFY(text.startsWith("{\"cruise_id\": \"E1\", "));
    // These characters close the last instrument, the list and the document, so the instruments
    // come last and are not empty.
    QVERIFY(text.endsWith("}]}"));
    // Deferred deletions are normally carried out by a running event loop. The test delivers them
    // itself, so that the pointer can be checked at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!io);
}

void TestImportExport::document() {
    open("E1_2");
    recorder->choose(temp->filePath("e1.json"));
    io->export_json_button->click();
    const QByteArray text = read_file(temp->filePath("e1.json"));
    // ordered_json keeps the keys in the order of the text, which both the byte comparison and the
    // list of keys below depend on.
    const ordered_json doc = parse_json(text.toStdString());
    // The writer's own form: one line, non-ASCII escaped, no final line break.
    QCOMPARE(QByteArray::fromStdString(dump_json(doc)), text);
    QVERIFY(text.contains("\"cruise_title\": \"Caf\\u00e9 cruise\""));

    QStringList keys;
    for (const auto& item : doc.items())
        keys.append(QString::fromStdString(item.key()));
    QCOMPARE(keys,
             QStringList({"cruise_id", "segment_id", "package_id", "master_release_date", "ship", "ship_uuid",
                          "departure_port", "departure_date", "arrival_port", "arrival_date", "sea_area",
                          "cruise_title", "cruise_purpose", "cruise_description", "metadata_author",
                          "sponsors", "projects", "instruments"}));
    QCOMPARE(json_string(doc, "package_id"), QStringLiteral("E1_2"));
    QCOMPARE(json_string(doc["metadata_author"], "uuid"), seed::author_uuid);

    // One entry per instrument bag: the sonar's processed dataset is left out.
    const ordered_json& instruments = doc["instruments"];
    // Three datasets give two entries: the raw and processed ones of Sonar A share one bag, and
    // Multibeam T has its own.
    QCOMPARE(int(instruments.size()), 2);
    QCOMPARE(json_string(instruments[0], "instrument"), QStringLiteral("Sonar A"));
    QCOMPARE(json_string(instruments[0], "status"), QStringLiteral("Raw"));
    // The seeded dataset holds only type, instrument, status and data path, so the short name and
    // the fields checked after it must be added by the export.
    QCOMPARE(json_string(instruments[0], "short_name"), QStringLiteral("SA"));
    QCOMPARE(json_string(instruments[0], "type_name"), QStringLiteral("WCS"));
    // Compared as a JSON value, so the text "true" would not pass.
    QVERIFY(instruments[0]["flatten"] == ordered_json(true));
    QCOMPARE(json_string(instruments[0], "extensions"), QStringLiteral("raw"));
    QCOMPARE(json_string(instruments[0], "uuid"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
    QVERIFY(!instruments[0].contains("dir_name") && !instruments[0].contains("bag_name"));
    QCOMPARE(json_string(instruments[1], "instrument"), QStringLiteral("Multibeam T"));
    QCOMPARE(json_string(instruments[1], "type_name"), QStringLiteral("MB"));
}

void TestImportExport::no_datasets() {
    open("E2");
    recorder->choose(temp->filePath("e2.json"));
    io->export_json_button->click();
    const QByteArray text = read_file(temp->filePath("e2.json"));
    // With NULL columns the keys are still written, with empty lists as their values.
    QVERIFY2(text.endsWith(", \"projects\": [], \"instruments\": []}"), text.constData());
}

void TestImportExport::empty_cruise_id() {
    open(QString()); // the blank form
    QVERIFY(window->cruise_id->text().isEmpty());
    io->export_json_button->click();
    // No chooser appears, yet the window closes just as it does after a finished export.
    QVERIFY(recorder->choosers().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!io);
    QVERIFY(QDir(temp->path()).isEmpty());
}

void TestImportExport::cancel_keeps_window() {
    open("E2");
    window->cruise_title->setText("Changed before the export");
    // An empty path stands for a cancelled chooser.
    recorder->choose(QString());
    io->export_json_button->click();
    QCOMPARE(recorder->choosers().size(), 1);
    QVERIFY(io && io->isVisible());
    QSqlDatabase db = database_connect("cruiseData.sqlite");
    {
        // The new title is already in the database although the export was cancelled, so the
        // record is saved before the chooser is shown. The block ends the query's life before the
        // connection is closed.
        QSqlQuery query = run_query(db, "SELECT CRUISE_TITLE FROM CRUISE_DATA WHERE PACKAGE_ID = 'E2'");
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("Changed before the export"));
    }
    database_close(db);
}

void TestImportExport::unwritable_file() {
    open("E2");
    // The parent directories do not exist and the export is expected to fail instead of creating
    // them.
    const QString path = temp->filePath("no/such/dir/out.json");
    recorder->choose(path);
    io->export_json_button->click();
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Export Failed"));
    QCOMPARE(recorder->boxes().first().icon, QMessageBox::Critical);
    const QString start = QStringLiteral("The package could not be exported to \"%1\": ").arg(path);
    // Only the start of the message is fixed; the reason that follows it is left open.
    QVERIFY2(recorder->boxes().first().text.startsWith(start), qPrintable(recorder->boxes().first().text));
    QVERIFY(io && io->isVisible()); // another place can be chosen
}

void TestImportExport::starts_import() {
    open(QString());
    io->import_xlsx_button->click();
    auto* importer = window->findChild<ImportExcel*>();
    QVERIFY(importer && importer->isVisible());
    // The import window belongs to the main window, so deleting the import/export window does not
    // take it along.
    QCOMPARE(importer->parentWidget(), window.get());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!io);
}

void TestImportExport::verify_package() {
    QVERIFY(QDir().mkpath(temp->filePath("packages")));
    const QString package = make_small_package(temp->filePath("packages"));
    QVERIFY(!package.isEmpty());
    const QString damaged = package + "/data/PKG_WCS_SA/data/SA/file1.raw";
    QByteArray content = read_file(damaged);
    // Changing one byte keeps the file's length, so only its checksum is wrong. This needs a file
    // that does not already begin with this character.
    content[0] = '#';
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();

    open(QString());
    recorder->choose(package);
    io->verify_package_button->click();
    QCOMPARE(recorder->choosers().size(), 1);
    QCOMPARE(recorder->choosers().first().kind, ChooserSpec::Directory);
    QCOMPARE(recorder->choosers().first().title, QStringLiteral("Select Package Directory"));
    QCOMPARE(recorder->choosers().first().start, QDir::homePath());
    QPointer<VerifyWindow> verify = window->findChild<VerifyWindow*>();
    QVERIFY(verify && verify->isVisible() && verify->isWindow() && !verify->isModal());
    QCOMPARE(verify->windowTitle(), QStringLiteral("Package Verification"));
    QCOMPARE(verify->stop_button->text(), QStringLiteral("&Stop"));
    QCOMPARE(verify->save_button->text(), QStringLiteral("S&ave Report"));
    QCOMPARE(verify->again_button->text(), QStringLiteral("&Verify Again"));
    QCOMPARE(verify->close_button->text(), QStringLiteral("&Close"));
    QCOMPARE(verify->parentWidget(), window.get());
    // Over the main window.
    QVERIFY(window->frameGeometry().contains(verify->frameGeometry().center()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!io); // the verification window outlives the import/export window

    QTRY_VERIFY_WITH_TIMEOUT(!verify->running(), 20000);
    // One damaged file counts twice, as it is payload of the inner bag and of the package around
    // it. The inner bag is reported first.
    QCOMPARE(verify->problem_list->count(), 2);
    QVERIFY(verify->problem_list->item(0)->text().startsWith(
        "PKG/data/PKG_WCS_SA: data/SA/file1.raw: checksum is "));
    QVERIFY(verify->problem_list->item(1)->text().startsWith(
        "PKG: data/PKG_WCS_SA/data/SA/file1.raw: checksum is "));
    QCOMPARE(verify->summary_label->text(), summary_text(verify->report()));
    QVERIFY(
        verify->summary_label->text().startsWith("The package is not valid: 2 problems in 2 of its bags"));
    QCOMPARE(verify->progress_bar->value(), verify->progress_bar->maximum());
    QVERIFY(!verify->stop_button->isEnabled() && verify->save_button->isEnabled());
    QVERIFY(verify->again_button->isEnabled());
    // What the user can do about it, before the problems.
    QVERIFY(verify->findings_label->isVisibleTo(verify));
    // Both problems are of the same kind, so the advice appears once.
    QCOMPARE(
        verify->findings_label->text(),
        QStringLiteral("A payload file differs from its checksum: a resume copies it again from its source "
                       "when the source is still there."));

    // Verify Again runs anew in the same window and finds the same.
    verify->again_button->click();
    // The click starts the run before it returns, so the buttons can be checked without waiting.
    QVERIFY(verify->running() && !verify->again_button->isEnabled() && verify->stop_button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!verify->running(), 20000);
    QCOMPARE(verify->problem_list->count(), 2);
    // Without a line break there is still a single piece of advice: the second run replaced the
    // text and did not add to it.
    QCOMPARE(verify->findings_label->text().count(QLatin1Char('\n')), 0);

    // Never into the package itself.
    recorder->choose(package + "/data/report.txt");
    verify->save_button->click();
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Save Report"));
    QCOMPARE(recorder->boxes().first().icon, QMessageBox::Warning);
    QVERIFY(!QFile::exists(package + "/data/report.txt"));

    recorder->choose(temp->filePath("report.json"));
    verify->save_button->click();
    // The recorder keeps all earlier choosers, so the latest is the one to look at.
    QCOMPARE(recorder->choosers().last().kind, ChooserSpec::SaveFile);
    QCOMPARE(recorder->choosers().last().title, QStringLiteral("Save Report"));
    const ordered_json doc = parse_json(read_file(temp->filePath("report.json")).toStdString());
    QCOMPARE(doc["problems"].size(), std::size_t(2));
    QCOMPARE(json_string(doc["bags"][1], "verdict"), QStringLiteral("invalid"));
    // Still only the box from the refused attempt: a successful save shows none.
    QCOMPARE(recorder->boxes().size(), 1);

    verify->close_button->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!verify);
}

void TestImportExport::verify_lists_the_first_problems() {
    // The list shows the first problems and counts the others on one line; the saved report holds every one.
    QVERIFY(QDir().mkpath(temp->filePath("packages")));
    const QString package = make_small_package(temp->filePath("packages"));
    QVERIFY(!package.isEmpty());
    QFile manifest(package + "/manifest-md5.txt");
    QVERIFY(manifest.open(QIODevice::Append));
    // None of these files exists, so each line gives one problem whatever its checksum says.
    // Appending also changes the manifest itself, which no longer matches its own checksum in the
    // tag manifest.
    for (int i = 0; i < 12; ++i)
        manifest.write("d41d8cd98f00b204e9800998ecf8427e  data/gone/f" + QByteArray::number(i) + ".dat\n");
    manifest.close();
    // The last argument limits the list to three problems. Of 13 problems it shows 3, and a fourth
    // row counts the other 10. The run starts without a further call.
    QPointer<VerifyWindow> verify = new VerifyWindow(window.get(), package, 1, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!verify->running(), 20000);
    // The 12 files and the manifest's line in the tag manifest.
    QCOMPARE(verify->report().problem_count, qint64(13));
    QCOMPARE(verify->problem_list->count(), 4);
    for (int i = 0; i < 3; ++i)
        QVERIFY(verify->problem_list->item(i)->text().startsWith("PKG: "));
    QCOMPARE(verify->problem_list->item(3)->text(),
             QStringLiteral("... 10 more problems not listed here: Save Report writes them all"));
    recorder->choose(temp->filePath("report.json"));
    verify->save_button->click();
    const ordered_json doc = parse_json(read_file(temp->filePath("report.json")).toStdString());
    QCOMPARE(doc["problems"].size(), std::size_t(13));
    // Verify Again starts the list afresh.
    verify->again_button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!verify->running(), 20000);
    QCOMPARE(verify->problem_list->count(), 4);
    QCOMPARE(verify->problem_list->item(3)->text(),
             QStringLiteral("... 10 more problems not listed here: Save Report writes them all"));
    verify->close();
}

void TestImportExport::verify_starts_at_the_package() {
    // The chooser starts at the package of the record shown when it has been made, else at its destination.
    const QString destination = temp->filePath("dest");
    QVERIFY(QDir().mkpath(destination));
    // The order matters: the first pass needs the package directory to be absent, and the second
    // creates it.
    for (const bool made : {false, true}) {
        if (made)
            QVERIFY(QDir().mkpath(destination + "/E2"));
        open("E2");
        // Set after the window was opened, so the start directory has to be worked out when the
        // button is pressed.
        window->destination_path->setText(destination);
        recorder->choose(QString());
        io->verify_package_button->click();
        QCOMPARE(recorder->choosers().last().start, made ? destination + "/E2" : destination);
        io->close();
        // The old window must really be gone before the next pass, since open would otherwise find
        // it again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void TestImportExport::verify_cancelled() {
    open(QString());
    recorder->choose(QString());
    io->verify_package_button->click();
    QCOMPARE(recorder->choosers().size(), 1);
    QVERIFY(!window->findChild<VerifyWindow*>());
    // A cancelled choice starts no verification and leaves the window open for another try.
    QVERIFY(io && io->isVisible());
}

void TestImportExport::verify_stopped() {
    QVERIFY(QDir().mkpath(temp->filePath("packages")));
    const QString package = make_small_package(temp->filePath("packages"));
    // The first file the run opens holds it until the test has pressed "Stop".
    std::atomic<bool> release{false};
    // Set before the click, so that even the first file is held. The hook refers to a local
    // variable and applies to every verifier, so it is removed once the run has ended.
    PackageVerifier::set_open_hook([&release](const QString&) {
        // The wait is bounded: 20000 rounds of at least one millisecond, some 20 seconds, after
        // which the run goes on by itself.
        for (int i = 0; i < 20000 && !release.load(); ++i)
            QThread::msleep(1);
        return true;
    });
    open(QString());
    recorder->choose(package);
    io->verify_package_button->click();
    QPointer<VerifyWindow> verify = window->findChild<VerifyWindow*>();
    QVERIFY(verify && verify->running());
    verify->stop_button->click();
    // The button goes grey at once, while the run is still held and has not yet ended.
    QVERIFY(!verify->stop_button->isEnabled());
    // Released only after the stop was requested, so the run cannot finish before it.
    release.store(true);
    QTRY_VERIFY_WITH_TIMEOUT(!verify->running(), 20000);
    PackageVerifier::set_open_hook({});
    QVERIFY(verify->report().stopped);
    QVERIFY(verify->summary_label->text().startsWith("Verification stopped"));
    // The package is undamaged, and files left unchecked by the stop must not be listed as
    // problems.
    QCOMPARE(verify->problem_list->count(), 0);
    QVERIFY(verify->save_button->isEnabled());
    // Closing the window while a run goes on stops it as well; closing after the end just closes.
    verify->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!verify);
}

// Supplies main with a QApplication, which the widgets need. The include after it is required
// because a class with Q_OBJECT is declared in a .cpp.
QTEST_MAIN(TestImportExport)
#include "test_import_export.moc"
