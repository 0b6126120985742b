// Start-up of the main window: the database failure paths, the schema upgrade, the first state of the form,
// the status line counter, the help button and the closing prompt. Also a smoke test of the real executable.

#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "orvelle/packaging.h"
#include "records/database.h"
#include "records/reference_data.h"
#include "support/sandbox.h"
#include "support/window_fixture.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// Compared character for character with the text of the box, including the two spaces before
// "Sqlite".
const QString connect_text = QStringLiteral(
    "The Packager can not connect to one or more of its back-end database files. Most likely the packager "
    "executable has been moved from the packager directory. Check that the packager is in the proper "
    "location and "
    "that the  Sqlite files are in the database directory.");

// Runs SQL on a database file of the sandbox through a connection of its own.
void execute(const QString& file, const QStringList& statements) {
    // The connection name is derived from the file, which keeps it apart from the connections the
    // window opens itself.
    const QString name = QStringLiteral("setup-") + file;
    {
        // The inner block ends the life of the handle and its queries before removeDatabase(); Qt
        // warns about a connection still in use if any of them is alive at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        for (const QString& sql : statements) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(sql), qPrintable(sql));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Lists the columns of CRUISE_DATA in table order. Column 1 of a table_info row is the name; a
// table that does not exist gives no rows and thus an empty list.
QStringList column_names(const QString& file) {
    QStringList names;
    const QString name = QStringLiteral("columns");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(file);
        db.open();
        QSqlQuery query(db);
        query.exec("PRAGMA table_info(CRUISE_DATA)");
        while (query.next())
            names.append(query.value(1).toString());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return names;
}

// Replaces the file by 4096 bytes without an SQLite header. SQLite does not look at the header
// when it opens a file but at the first statement, so such a file passes the connecting step and
// fails later.
void write_garbage(const QString& file) {
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(QByteArray(4096, 'x'));
}

} // namespace

// Each test builds a Packaging window on a sandbox set up by init(); the constructor does the
// whole start-up, and startup_status() then tells the result, 0 for success and 667 for a failure.
// The fixture's recorder takes the place of message boxes: it keeps what was asked and gives the
// queued replies, so a reply must be queued before the action that asks. The exit codes requested
// are collected in exits. QObject has to stay the first base class, as moc requires.
class TestStartup : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void missing_database_data();
    void missing_database();
    void broken_package_records_data();
    void broken_package_records();
    void unreadable_reference_or_local_data_data();
    void unreadable_reference_or_local_data();
    void upgrade_adds_omics_once();
    void first_state();
    void arrival_follows_departure();
    void status_counter_data();
    void status_counter();
    void counter_above_total();
    void help_without_manual();
    void optional_directory_missing_data();
    void optional_directory_missing();
    void closing_prompt_data();
    void closing_prompt();
    void closing_flag_skips_prompt();
    void real_message_box_escape_cancels_closing();
    void executable_starts_without_optional_directory_data();
    void executable_starts_without_optional_directory();
    void executable_without_display_says_so();
    void read_only_database_directory_data();
    void read_only_database_directory();
};

// Qt Test calls this before every test function and also before every data row, so a file damaged
// for one row is whole again for the next.
void TestStartup::init() {
    QVERIFY(set_up_windows(false));
}

void TestStartup::cleanup() {
    tear_down_windows();
}

// The opened counts follow the order in which the window opens its files: package records,
// reference data, local data. With the last one missing, two connections have already been made.
void TestStartup::missing_database_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("opened"); // files opened before the missing one
    QTest::newRow("package records") << "cruiseData.sqlite" << 0;
    QTest::newRow("reference data") << "sourceData.sqlite" << 1;
    QTest::newRow("local data") << "localData.sqlite" << 2;
}

void TestStartup::missing_database() {
    QFETCH(QString, file);
    QFETCH(int, opened);
    QVERIFY(QFile::remove(sandbox->path("database", file)));
    // SQLite creates a missing file when it is opened, so a start that simply tried would leave an
    // empty database behind. This listing is compared with the one at the end to show that none
    // appeared.
    const QStringList before = QDir(sandbox->path("database", "")).entryList(QDir::Files);
    // Connections that exist already are noted so that the ones the window adds can be told apart
    // from them.
    const QStringList connections_before = QSqlDatabase::connectionNames();
    {
        Packaging window;
        QCOMPARE(window.startup_status(), 667);
        QCOMPARE(recorder->boxes().size(), 1);
        const MessageSpec& box = recorder->boxes().first();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QStringLiteral("Cannot Connect to SQLite File"));
        QCOMPARE(box.text, connect_text);
        QCOMPARE(box.standard_buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!window.isVisible());
        QVERIFY(window.findChild<QWidget*>("tabs") == nullptr); // the form is never built
        // The files after the missing one are not opened, the ones before are closed again.
        QStringList added = QSqlDatabase::connectionNames();
        for (const QString& name : connections_before)
            added.removeOne(name);
        QCOMPARE(added.size(), opened);
        // The false keeps QSqlDatabase::database() from opening the connection by itself, which
        // would make the check fail for a connection properly closed.
        for (const QString& name : added)
            QVERIFY(!QSqlDatabase::database(name, false).isOpen());
    }
    QCOMPARE(QDir(sandbox->path("database", "")).entryList(QDir::Files), before);
}

// The error column holds SQLite's own wording, which the box must repeat.
void TestStartup::broken_package_records_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("no table") << "drop"
                              << "no such table: CRUISE_DATA";
    QTest::newRow("not a database") << "garbage"
                                    << "file is not a database";
}

void TestStartup::broken_package_records() {
    QFETCH(QString, fault);
    QFETCH(QString, error);
    const QString file = sandbox->path("database", "cruiseData.sqlite");
    if (fault == "drop")
        execute(file, {"DROP TABLE CRUISE_DATA"});
    else
        write_garbage(file);
    Packaging window;
    // Both faults pass the connecting step and come to light when the table is brought up to date,
    // hence "Cannot Update" instead of the title used for a missing file.
    QCOMPARE(window.startup_status(), 667);
    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes().first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Cannot Update SQLite File"));
    // One bullet, followed directly by the closing sentence: a single fault must be reported once.
    QCOMPARE(box.text,
             QStringLiteral("The Packager could not update the backend SQLite files due to errors:\n\n• ") +
                 error + QStringLiteral("\n\nPlease contact Velmar for assistance."));
    QVERIFY(!window.isVisible());
}

// The doubled ending is needed: Qt Test finds the rows of a test by adding "_data" to its name,
// and this test's name already ends that way.
void TestStartup::unreadable_reference_or_local_data_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fault");
    QTest::newRow("reference data not a database") << "sourceData.sqlite"
                                                   << "garbage";
    QTest::newRow("local data not a database") << "localData.sqlite"
                                               << "garbage";
    // In these rows the fault is itself the SQL statement to run, unlike the word "garbage", which
    // selects write_garbage().
    QTest::newRow("reference table missing") << "sourceData.sqlite"
                                             << "DROP TABLE SHIPS";
    QTest::newRow("local table missing") << "localData.sqlite"
                                         << "DROP TABLE PEOPLE";
}

void TestStartup::unreadable_reference_or_local_data() {
    QFETCH(QString, file);
    QFETCH(QString, fault);
    if (fault == "garbage")
        write_garbage(sandbox->path("database", file));
    else
        execute(sandbox->path("database", file), {fault});
    Packaging window;
    QCOMPARE(window.startup_status(), 667);
    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes().first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Cannot Read SQLite File"));
    // The rest of the text is left open; what matters is that the user learns which of the files
    // is at fault.
    QVERIFY2(box.text.contains(file), qPrintable(box.text));
    QVERIFY(!window.isVisible());
}

void TestStartup::upgrade_adds_omics_once() {
    const QString file = sandbox->path("database", "cruiseData.sqlite");
    // Rebuilds CRUISE_DATA with four columns, as a table from before OMICS would look. CREATE
    // TABLE AS copies the columns selected and nothing else, so leaving OMICS out is enough.
    // Record 7 is there to be carried through the upgrade.
    execute(file,
            {"CREATE TABLE OLD AS SELECT ID, PACKAGE_ID, CRUISE_ID, USE FROM CRUISE_DATA",
             "DROP TABLE CRUISE_DATA", "ALTER TABLE OLD RENAME TO CRUISE_DATA",
             "INSERT INTO CRUISE_DATA (ID, PACKAGE_ID, CRUISE_ID, USE) VALUES (7, 'AB0101', 'AB0101', 'Y')"});
    QVERIFY(!column_names(file).contains("OMICS"));
    // The first start adds the column, the second must notice that it exists. Adding it again
    // would be an SQL error, which would show in the status or as a message box.
    for (int run = 0; run < 2; ++run) {
        Packaging window;
        QCOMPARE(window.startup_status(), 0);
    }
    QCOMPARE(recorder->boxes().size(), 0);
    QCOMPARE(column_names(file).count("OMICS"), 1);
    QSqlDatabase db = database_connect("cruiseData.sqlite");
    {
        QSqlQuery query = run_query(db, "SELECT OMICS FROM CRUISE_DATA WHERE ID = 7");
        QVERIFY(query.next());
        QVERIFY(query.value(0).isNull());
    }
    database_close(db);
}

void TestStartup::first_state() {
    // Two records leave USE to its default and are listed; the one with USE 'N' is hidden.
    // NEW0101, inserted last, stands above OLD0101.
    execute(sandbox->path("database", "cruiseData.sqlite"),
            {"INSERT INTO CRUISE_DATA (PACKAGE_ID, CRUISE_ID) VALUES ('OLD0101', 'OLD0101')",
             "INSERT INTO CRUISE_DATA (PACKAGE_ID, CRUISE_ID, USE) VALUES ('HID0101', 'HID0101', 'N')",
             "INSERT INTO CRUISE_DATA (PACKAGE_ID, CRUISE_ID) VALUES ('NEW0101', 'NEW0101')"});
    Packaging window;
    QCOMPARE(window.startup_status(), 0);
    // "[*]" is where the title shows that the form holds unsaved changes; a fresh form holds none.
    QCOMPARE(window.windowTitle(), QStringLiteral("Orvelle v.3.3.2[*]"));
    QVERIFY(!window.isWindowModified());
    QCOMPARE(window.version, QStringLiteral("3.3.2"));
    QCOMPARE(window.package_id->currentIndex(), 0);
    // Index 0 is the prompt, so the three items expected stand for two records.
    QStringList items;
    for (int i = 0; i < window.package_id->count(); ++i)
        items.append(window.package_id->itemText(i));
    QCOMPARE(items, QStringList({"Select Existing Record", "NEW0101", "OLD0101"}));
    QCOMPARE(window.ship->itemText(0), QStringLiteral("Select Ship Name"));
    QCOMPARE(window.metadata_author->itemText(0), QStringLiteral("Select Metadata Author"));
    QCOMPARE(window.master_release_date->date(), QDate::currentDate());
    QCOMPARE(window.departure_date_time->date(), QDate::currentDate());
    // Nothing is being packed yet, so there is nothing to stop, while saving and packing are open
    // to the user at once.
    QVERIFY(!window.stop->isEnabled());
    QVERIFY(window.finish_later->isEnabled());
    QVERIFY(window.create_package->isEnabled());
    QCOMPARE(window.default_directory, QStringLiteral("/"));
    QVERIFY(window.id.isNull());
    QVERIFY(window.status_line->isReadOnly());
    QCOMPARE(window.bar_status->text(), QString());
    QCOMPARE(window.tabs->count(), 5);
    QCOMPARE(window.tabs->currentIndex(), 0);
    QCOMPARE(recorder->boxes().size(), 0);
}

// The link between the dates runs one way. Setting the departure to 1 March takes the arrival
// along; moving the arrival to 9 March leaves the departure on the 1st.
void TestStartup::arrival_follows_departure() {
    Packaging window;
    window.departure_date_time->setDate(QDate(2021, 3, 1));
    QCOMPARE(window.arrival_date_time->date(), QDate(2021, 3, 1));
    window.arrival_date_time->setDate(QDate(2021, 3, 9));
    QCOMPARE(window.departure_date_time->date(), QDate(2021, 3, 1));
}

// A message counts when it contains "COPYING:" or "SKIPPING:" anywhere, in capitals. A skipped
// file is dealt with just as a copied one is, so both move the counter; checksums, packing and new
// directories do not.
void TestStartup::status_counter_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("counts");
    QTest::newRow("copying") << "COPYING: /raw/file1.raw" << true;
    QTest::newRow("skipping") << "SKIPPING: /raw/file1.raw" << true;
    QTest::newRow("inside the text") << "x COPYING:y" << true;
    QTest::newRow("checksum") << "Calculating Checksum for file1.raw" << false;
    QTest::newRow("packing") << "Packing HX2101_L2_WCS_SA" << false;
    QTest::newRow("lower case") << "copying: /raw/file1.raw" << false;
    QTest::newRow("directory") << "CREATE DIRECTORY: /out/x" << false;
}

void TestStartup::status_counter() {
    QFETCH(QString, message);
    QFETCH(bool, counts);
    Packaging window;
    window.total_files = 40;
    window.pbar->setMaximum(40);
    // Set directly, without touching the label or the bar. A counted message therefore goes from
    // 11 to 12 and shows "12 of 40", while any other leaves the label empty and the bar at 0.
    window.copied_files = 11;
    window.update_status(message);
    QCOMPARE(window.status_line->text(), message);
    QCOMPARE(window.copied_files, counts ? 12 : 11);
    QCOMPARE(window.bar_status->text(), counts ? QStringLiteral("12 of 40") : QString());
    QCOMPARE(window.pbar->value(), counts ? 12 : 0);
}

// More files may be reported than were counted beforehand. The label then tells the true number,
// 41 of 40, but the bar stays full at 40, since QProgressBar ignores a value above its maximum.
void TestStartup::counter_above_total() {
    Packaging window;
    window.total_files = 40;
    window.pbar->setMaximum(40);
    window.copied_files = 40;
    window.pbar->setValue(40);
    window.update_status("COPYING: /raw/extra.raw");
    QCOMPARE(window.bar_status->text(), QStringLiteral("41 of 40"));
    QCOMPARE(window.pbar->value(), 40);
}

void TestStartup::help_without_manual() {
    // The result is not checked: whether or not the sandbox had a manual, there is none
    // afterwards, which is what the test needs.
    QFile::remove(sandbox->path("help", "Orvelle_manual.pdf"));
    Packaging window;
    window.help_button->click();
    QCOMPARE(
        window.status_line->text(),
        QStringLiteral("Error while opening manual. The manual .pdf file is in the help directory in the "
                       "packager's main directory."));
}

void TestStartup::optional_directory_missing_data() {
    QTest::addColumn<QString>("directory");
    QTest::newRow("help") << "help";
    QTest::newRow("icons") << "icons";
    QTest::newRow("style") << "style";
}

void TestStartup::optional_directory_missing() {
    // Without the manual, the icons or the style sheets the window starts all the same: only the part that
    // needs the missing files goes without them.
    QFETCH(QString, directory);
    QVERIFY(QDir(sandbox->path(directory, "")).removeRecursively());
    Packaging window;
    QCOMPARE(window.startup_status(), 0);
    QCOMPARE(recorder->boxes().size(), 0);
    // Checks both directions: the icon is missing when the icons directory is, and present when
    // another directory is the one removed.
    QCOMPARE(window.help_button->icon().isNull(), directory == "icons");
    QCOMPARE(window.add_dataset_button->icon().isNull(), directory == "icons");
    window.help_button->click();
    if (directory == "help")
        QCOMPARE(
            window.status_line->text(),
            QStringLiteral("Error while opening manual. The manual .pdf file is in the help directory in the "
                           "packager's main directory."));
    // Counted again after the click, because a manual that cannot be opened is reported in the
    // status line and not in a box.
    QCOMPARE(recorder->boxes().size(), 0);
}

void TestStartup::closing_prompt_data() {
    QTest::addColumn<bool>("packing");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("ends");
    const QString idle = "Possible Information Loss";
    const QString busy = "Still Packing Data";
    QTest::newRow("idle cancel") << false << int(QMessageBox::Cancel) << idle << false;
    // -2 is this table's own mark for "queue no reply" and is not a button value.
    QTest::newRow("idle escape") << false << -2 << idle << false;
    QTest::newRow("idle no") << false << int(QMessageBox::No) << idle << true;
    QTest::newRow("idle yes") << false << int(QMessageBox::Yes) << idle << true;
    QTest::newRow("packing yes") << true << int(QMessageBox::Yes) << busy << true;
    QTest::newRow("packing cancel") << true << int(QMessageBox::Cancel) << busy << false;
}

void TestStartup::closing_prompt() {
    QFETCH(bool, packing);
    QFETCH(int, reply);
    QFETCH(QString, title);
    QFETCH(bool, ends);
    Packaging window;
    window.show();
    // The title is filled in so that the last part of the test can tell whether it reached the
    // database, and the cruise id is typed because the record is looked up by it there.
    window.cruise_title->setText("kept");
    QTest::keyClicks(window.cruise_id, "AB0101");
    // The job is created but not started: its mere presence makes the window treat packing as
    // under way and ask the other question.
    if (packing) // a run that has not ended
        window.job = std::make_unique<PackagingJob>(PackageRecord(), window.source_curs, window.local_curs,
                                                    JobSettings(), nullptr);
    if (reply != -2) // -2: no queued reply, the recorder answers as Escape would
        recorder->answer(reply);
    // The event is sent directly so that its accepted flag can be read afterwards; that flag is
    // how the window tells Qt whether it may close.
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);

    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes().first();
    QCOMPARE(box.title, title);
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.standard_buttons, QMessageBox::No | QMessageBox::Yes | QMessageBox::Cancel);
    // Escape must mean Cancel, the one reply after which the window stays and no entries are lost.
    QCOMPARE(box.escape_reply(), int(QMessageBox::Cancel));
    if (packing)
        QVERIFY(box.text.startsWith("Packaging is still in progress."));
    else
        QCOMPARE(box.text,
                 QStringLiteral("The current information might not be saved. Do you want to save before "
                                "exiting Orvelle?"));
    QCOMPARE(event.isAccepted(), ends);
    // Ending the program is requested once, with code 0, and the records connection is closed with
    // it. After Cancel no exit is requested and the connection stays open, so the user can go on
    // working.
    QCOMPARE(exits, ends ? QList<int>{0} : QList<int>{});
    QCOMPARE(window.cruise_curs.isOpen(), !ends);
    QCOMPARE(window.cruise_title->text(), QStringLiteral("kept"));

    // Yes saves the entries before ending; No and Cancel write nothing.
    QSqlDatabase db = database_connect("cruiseData.sqlite");
    {
        QSqlQuery query = run_query(db, "SELECT CRUISE_TITLE FROM CRUISE_DATA WHERE PACKAGE_ID = 'AB0101'");
        const bool saved = query.next();
        QCOMPARE(saved, reply == int(QMessageBox::Yes));
        if (saved)
            QCOMPARE(query.value(0).toString(), QStringLiteral("kept"));
    }
    database_close(db);
}

// With the flag set the window closes without a question, and it does not ask for the program to
// end either.
void TestStartup::closing_flag_skips_prompt() {
    Packaging window;
    window.closing = true;
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    QVERIFY(event.isAccepted());
    QCOMPARE(recorder->boxes().size(), 0);
    QVERIFY(exits.isEmpty());
}

void TestStartup::real_message_box_escape_cancels_closing() {
    // Without the recorder the window shows a real QMessageBox, which tests that Escape works in
    // Qt itself and not just in the recorded description.
    recorder.reset(); // the real box this time
    Packaging window;
    window.show();
    window.cruise_title->setText("typed, not saved");
    QString seen_title;
    // The timer must be set before the event is sent. sendEvent() does not return until the box is
    // closed, so the key press has to come from the event loop that the box runs.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen_title = box->windowTitle();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    // Stays empty if the timer found no box, so this also proves that the key press reached the
    // right one.
    QCOMPARE(seen_title, QStringLiteral("Possible Information Loss"));
    QVERIFY(!event.isAccepted());
    QVERIFY(exits.isEmpty());
    QVERIFY(window.cruise_curs.isOpen());
}

void TestStartup::executable_starts_without_optional_directory_data() {
    QTest::addColumn<QString>("directory");
    QTest::newRow("style") << "style";
    QTest::newRow("help") << "help";
    QTest::newRow("icons") << "icons";
}

void TestStartup::executable_starts_without_optional_directory() {
    QFETCH(QString, directory);
    // A relocated copy of the application: executable and resource directories in one folder, one of the
    // optional directories missing. It is started from a working directory that holds no databases, so
    // looking anywhere but beside the executable would stop the start.
    QTemporaryDir dir;
    // Kept apart from the program's folder and left empty, so that whatever the program writes to
    // its working directory would be noticed.
    QTemporaryDir working;
    QVERIFY(copy_tree(sandbox->root(), dir.path()));
    QVERIFY(QFile::copy(QStringLiteral(ORVELLE_APP_DIR "/orvelle"), dir.filePath("orvelle")));
    // Makes sure the copy can be executed by its owner.
    QFile::setPermissions(dir.filePath("orvelle"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    QVERIFY(QDir(dir.filePath(directory)).removeRecursively());
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window come up on a machine that has no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(working.path());
    app.start(dir.filePath("orvelle"), QStringList());
    QVERIFY(app.waitForStarted());
    QByteArray error;
    // Reading empties the process's buffer, so every poll appends to error; otherwise a message
    // arriving in two parts could be missed. The macro polls for up to 10 seconds.
    if (directory == "style")
        QTRY_VERIFY2_WITH_TIMEOUT((error += app.readAllStandardError()).contains("ui.css"), error.constData(),
                                  10000);
    QVERIFY(!app.waitForFinished(2500)); // still running: the window is up
    error += app.readAllStandardError();
    // The program would run until someone closed its window, so the test ends it. The exit code
    // says nothing after that and is not checked.
    app.kill();
    app.waitForFinished();
    // The style sheet was looked for beside the executable, and the databases were found there.
    if (directory == "style")
        QVERIFY2(error.contains(QFile::encodeName(dir.filePath("style/ui.css"))), error.constData());
    QVERIFY2(!error.contains("No such file"), error.constData());
    // Nothing was created in the working directory.
    QCOMPARE(QDir(working.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// All three variables must go: either display variable would let the program find a screen, and
// QT_QPA_PLATFORM could choose a platform that needs none. The program must then stop by itself
// with code 1 and a message that names xvfb-run, instead of aborting inside Qt.
void TestStartup::executable_without_display_says_so() {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(ORVELLE_APP_DIR "/orvelle"), QStringList());
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(app.readAllStandardError());
    QVERIFY2(error.contains("needs a graphical display") && error.contains("xvfb-run"), qPrintable(error));
}

// Each row runs the same steps; read_only decides which set of databases must have been used, and
// so serves below as the expected value itself.
void TestStartup::read_only_database_directory_data() {
    QTest::addColumn<bool>("read_only");
    QTest::newRow("writable: the databases stay where they are") << false;
    QTest::newRow("read-only: the user's own copies") << true;
}

void TestStartup::read_only_database_directory() {
    QFETCH(bool, read_only);
    // The place for application data is a temporary directory; the user's lists were copied there earlier
    // and hold a person the delivered lists lack.
    QTemporaryDir data;
    const QString database_dir = sandbox->path("database", "");
    // Read before anything is changed, so that the guard below can put it back. Without write
    // permission on the directory the sandbox's files could not be deleted.
    const QFile::Permissions open_dir = QFile::permissions(database_dir);
    const QByteArray data_home = qgetenv("XDG_DATA_HOME");
    // Undone however the test ends.
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        QFile::setPermissions(database_dir, open_dir);
        qputenv("XDG_DATA_HOME", data_home);
    });
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString copies = data.filePath("Orvelle/database");
    QCOMPARE(user_database_dir(), copies);
    QVERIFY(QDir().mkpath(copies));
    QVERIFY(QFile::copy(sandbox->path("database", "localData.sqlite"), copies + "/localData.sqlite"));
    // This person exists in the user's copy alone and so shows later which of the two files the
    // window has read.
    execute(copies + "/localData.sqlite", {"INSERT INTO PEOPLE (NAME) VALUES ('Kept Person')"});
    // Gives the whole file for a byte-wise comparison. The marker makes an unreadable file differ
    // from an empty one.
    const auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    };
    const QString delivered_records = sandbox->path("database", "cruiseData.sqlite");
    const QByteArray records_before = contents(delivered_records);
    // The program beside the sandbox's database directory, which it then uses as its own.
    const QString program = sandbox->root() + QStringLiteral("/orvelle");
    QVERIFY(QFile::copy(QStringLiteral(ORVELLE_APP_DIR "/orvelle"), program));
    // Write permission is withdrawn for everyone. The execute bits stay because without them a
    // directory cannot be entered and the files in it could not be read.
    if (read_only)
        QVERIFY(QFile::setPermissions(database_dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                        QFile::ExeGroup | QFile::ReadOther |
                                                        QFile::ExeOther));
    QCOMPARE(delivered_databases_writable(database_dir), !read_only);
    {
        Packaging window;
        QCOMPARE(window.startup_status(), 0);
        // In the writable row the copy with "Kept Person" is there too, yet it must be ignored; in
        // the other row it must be used as it is and not be overwritten by the delivered list.
        QCOMPARE(all_names(window.local_curs, QStringLiteral("PEOPLE")).contains("Kept Person"), read_only);
        QTest::keyClicks(window.cruise_id, "RO0101");
        // Queued before save_data(), which asks the question and returns when it is answered. An
        // empty result from save_data() means that no error occurred.
        recorder->answer(QMessageBox::No); // "Data Updated": stay in the editor
        QCOMPARE(window.save_data(QStringLiteral("saving")), QString());
    }
    // The records went to the user's copy, made from the delivered file, which is as it was; the reference
    // lists are read where they were delivered.
    QCOMPARE(QFileInfo::exists(copies + "/cruiseData.sqlite"), read_only);
    QVERIFY(!QFileInfo::exists(copies + "/sourceData.sqlite"));
    // Works both ways: read-only, the delivered bytes are unchanged; writable, they must differ,
    // because the saved record went into that file.
    QCOMPARE(contents(delivered_records) == records_before, read_only);
    QCOMPARE(QDir(copies).entryList(QDir::Files).filter(".part"), QStringList());
    // The commands use the databases the window used.
    QProcess list;
    // The child process gets the same place for application data as the window had, so it has to
    // come to the same choice of databases.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    list.setProcessEnvironment(env);
    list.start(program, {"list"});
    QVERIFY(list.waitForFinished(60000));
    // Both streams are joined so that a failure shows the program's error message along with its
    // output.
    const QString listed = QString::fromUtf8(list.readAllStandardOutput() + list.readAllStandardError());
    QCOMPARE(list.exitCode(), 0);
    // The record saved through the window must be listed by a separate process, which proves that
    // both used the same file.
    QVERIFY2(listed.contains("RO0101"), qPrintable(listed));
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
