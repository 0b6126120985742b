// The main window as a desktop user expects it: the keyboard reaches every control in reading order (dataset
// rows included), shows where its focus is and offers the usual keys; the window fits the screen and
// remembers its place and the choosers' folders across runs; choosers open where the user works; a closed
// comment shows that it holds one; the manual's place is named when no program can show it.

#include "gui/base_data_widget.h"
#include "gui/collapsible_section.h"
#include "gui/details_table.h"
#include "gui/grav_widget.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "gui/section_expand_button.h"
#include "orvelle/hide_record.h"
#include "orvelle/import_excel.h"
#include "orvelle/import_export.h"
#include "orvelle/packaging.h"
#include "orvelle/pers_org_edit.h"
#include "orvelle/verify_window.h"
#include "records/app_settings.h"
#include "support/sandbox.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace {

// The widgets Tab stops at, in the order of the window's focus chain, starting at `first`: those that take
// focus by Tab and do not hand it to another widget (the edit field inside a date field is reached through
// the date field).
QList<QWidget*> tab_stops(QWidget* first) {
    QList<QWidget*> stops;
    QWidget* widget = first;
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() &&
            !qobject_cast<QTabBar*>(widget->parentWidget())) // the tab bar's scroll buttons
            stops.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget && widget != first);
    return stops;
}

// True when `part` stands in `whole` as one unbroken run.
bool runs_in(const QList<QWidget*>& whole, const QList<QWidget*>& part) {
    const int start = whole.indexOf(part.first());
    return start >= 0 && whole.mid(start, part.size()) == part;
}

QString names(const QList<QWidget*>& widgets) {
    QStringList out;
    for (const QWidget* widget : widgets)
        out.append(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                  : widget->objectName());
    return out.join(QStringLiteral(", "));
}

} // namespace

class TestDesktop : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(set_up_windows()); }
    void cleanup() { tear_down_windows(); }

    void focus_chain_follows_the_form();
    void tab_key_through_dataset_rows();
    void keyboard_shortcuts_data();
    void keyboard_shortcuts();
    void settings_round_trip();
    void window_fits_small_screen_data();
    void window_fits_small_screen();
    void choosers_start_where_the_user_works();
    void export_proposes_package_file();
    void save_shortcut();
    void manual_without_viewer_data();
    void manual_without_viewer();
    void new_row_shown_and_comment_marked();
    void secondary_windows_access_keys_data();
    void secondary_windows_access_keys();

private:
    // Shows the main window and makes it the active window, as a user's would be.
    bool show_active();
};

bool TestDesktop::show_active() {
    window->show();
    QApplication::setActiveWindow(window.get());
    return QTest::qWaitForWindowActive(window.get());
}

void TestDesktop::focus_chain_follows_the_form() {
    QVERIFY(open_main_window());
    // A filled form: two projects, two scientists, a gravity row, a sonar row and an empty row.
    window->projects->add_button->click();
    window->scientists->add_button->click();
    auto* gravity = qobject_cast<GRAVWidget*>(choose_type(*window, 0, "Gravity"));
    QVERIFY(gravity);
    window->add_dataset_button->click();
    choose_type(*window, 1, "Water Column Sonar");
    window->add_dataset_button->click();
    QCoreApplication::processEvents(); // the focus order follows the new controls once they are in place

    QWidget* tab_bar = window->tabs->focusProxy();
    QVERIFY(tab_bar);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // rows replaced above are gone
    const QList<QWidget*> stops = tab_stops(tab_bar);
    const QVector<MyComboBox*> projects = window->projects->selectors();
    QCOMPARE(projects.size(), 2);
    const QList<QWidget*> package_tab = {tab_bar,
                                         window->cruise_id,
                                         window->segment_id,
                                         window->package_id,
                                         window->destination_path,
                                         window->destination_select,
                                         window->ship,
                                         window->sea_area,
                                         window->departure_port,
                                         window->departure_date_time,
                                         window->arrival_port,
                                         window->arrival_date_time,
                                         projects[0]};
    QVERIFY2(runs_in(stops, package_tab), qPrintable(names(stops)));
    const int release = stops.indexOf(window->master_release_date);
    QCOMPARE(stops.at(release - 1), static_cast<QWidget*>(window->projects->add_button));
    QVERIFY(stops.indexOf(projects[1]) > stops.indexOf(projects[0]) && stops.indexOf(projects[1]) < release);

    // A dataset row: its base controls, the data type's own fields, the comment, then remove; the next row
    // follows, and after the last row the buttons below the tabs, left to right.
    const QList<QWidget*> gravity_row = {
        window->add_dataset_button, gravity->data_type,        gravity->instrument,
        gravity->release_date,      gravity->data_path,        gravity->data_select,
        gravity->raw_button,        gravity->processed_button, gravity->products_button,
        gravity->correction_model,  gravity->sample_rate,      gravity->dep_ties,
        gravity->arr_ties,          gravity->drift_rate,       gravity->comment_heading,
        gravity->comment,           gravity->remove_button,    row_widget(*window, 1)->data_type};
    QVERIFY2(runs_in(stops, gravity_row), qPrintable(names(stops)));
    BaseDataWidget* last = row_widget(*window, 2);
    const QList<QWidget*> ending = {last->comment,       last->remove_button,  window->help_button,
                                    window->hide_button, window->io_button,    window->clear_button,
                                    window->stop,        window->finish_later, window->create_package,
                                    window->undo_button};
    QVERIFY2(runs_in(stops, ending), qPrintable(names(stops)));
    QCOMPARE(stops.last(), static_cast<QWidget*>(window->undo_button));
    // What takes no part: the status line, the tables and lists around the controls.
    for (QWidget* never : std::initializer_list<QWidget*>{window->status_line, window->datasets_table,
                                                          gravity->comment_section})
        QVERIFY2(!stops.contains(never), qPrintable(never->objectName()));
    // Every tab's controls come before the next tab's.
    QVERIFY(stops.indexOf(window->master_release_date) < stops.indexOf(window->scientists->selectors()[0]));
    QVERIFY(stops.indexOf(window->metadata_author) < stops.indexOf(window->cruise_title));
    QVERIFY(stops.indexOf(window->docs_select) < stops.indexOf(window->omics->omics_yes_button));
    QVERIFY(stops.indexOf(window->omics->omics_comment) < stops.indexOf(window->add_dataset_button));
}

void TestDesktop::tab_key_through_dataset_rows() {
    QVERIFY(open_main_window());
    QVERIFY(show_active());
    window->tabs->setCurrentWidget(window->datasets);
    // A data type chosen with the arrow keys swaps the row's widget; the focus stays in the row.
    const BaseDataWidget* fresh = row_widget(*window, 0);
    row_widget(*window, 0)->data_type->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row_widget(*window, 0)->data_type));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QVERIFY(row_widget(*window, 0) != fresh);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(row_widget(*window, 0)->data_type));

    auto* gravity = qobject_cast<GRAVWidget*>(choose_type(*window, 0, "Gravity"));
    QVERIFY(gravity);
    window->add_dataset_button->click();
    BaseDataWidget* second = row_widget(*window, 1);
    QCoreApplication::processEvents(); // the focus order takes in the new rows
    gravity->data_type->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(gravity->data_type));

    // The processing level is one stop (the arrow keys choose among its buttons); the comment is closed, so
    // Tab passes from its heading to the remove button.
    const QList<QWidget*> expected = {
        gravity->instrument, gravity->release_date,     gravity->data_path,       gravity->data_select,
        gravity->raw_button, gravity->correction_model, gravity->sample_rate,     gravity->dep_ties,
        gravity->arr_ties,   gravity->drift_rate,       gravity->comment_heading, gravity->remove_button,
        second->data_type,   second->instrument};
    QList<QWidget*> reached;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    QVERIFY2(reached == expected, qPrintable(names(reached)));
    // Tab never selects whole rows.
    QVERIFY(!window->datasets_table->selectionModel()->hasSelection());

    // Shift+Tab goes back the same way, into an opened comment too.
    gravity->comment_heading->click();
    QTRY_VERIFY(gravity->comment->isVisible());
    second->data_type->setFocus(Qt::TabFocusReason);
    QList<QWidget*> back;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back.append(QApplication::focusWidget());
    }
    QVERIFY2(back == QList<QWidget*>({gravity->remove_button, gravity->comment, gravity->comment_heading}),
             qPrintable(names(back)));
    // Tab leaves the comment instead of typing into it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(gravity->remove_button));
    QCOMPARE(gravity->comment->toPlainText(), QString());
}

void TestDesktop::keyboard_shortcuts_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("start_tab");
    QTest::addColumn<int>("tab_after");
    QTest::newRow("Ctrl+Tab: next tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << 0 << 1;
    QTest::newRow("Ctrl+Tab: from the last tab to the first")
        << int(Qt::Key_Tab) << int(Qt::ControlModifier) << 4 << 0;
    QTest::newRow("Ctrl+Shift+Tab: previous tab")
        << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << 0 << 4;
    QTest::newRow("Alt+D: Datasets") << int(Qt::Key_D) << int(Qt::AltModifier) << 0 << 4;
    QTest::newRow("Alt+R: Cruise Information") << int(Qt::Key_R) << int(Qt::AltModifier) << 4 << 2;
    QTest::newRow("Alt+P: Package") << int(Qt::Key_P) << int(Qt::AltModifier) << 3 << 0;
}

void TestDesktop::keyboard_shortcuts() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, start_tab);
    QFETCH(int, tab_after);
    QVERIFY(open_main_window());
    QVERIFY(show_active());
    window->tabs->setCurrentIndex(start_tab);
    // From the button bar, outside the tabs.
    window->clear_button->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->clear_button));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(window->tabs->currentIndex(), tab_after);
}

void TestDesktop::settings_round_trip() {
    // Folders of kinds whose names hold blanks and slashes stay apart, and reach a second store object (a
    // later run) through the file in the settings location.
    QTemporaryDir location;
    set_settings_location(location.path());
    remember_folder("Calibration Data/Support Files", "/data/cal");
    remember_folder("Calibration Report", "/data/report");
    remember_folder("Export File", QString()); // nothing to remember
    QCOMPARE(last_folder("Calibration Data/Support Files"), QStringLiteral("/data/cal"));
    QCOMPARE(last_folder("Calibration Report"), QStringLiteral("/data/report"));
    QCOMPARE(last_folder("Export File"), QString());
    QVERIFY(QFileInfo(location.filePath("Orvelle.ini")).isFile());
    QSettings file(location.filePath("Orvelle.ini"), QSettings::IniFormat);
    QCOMPARE(file.value("folders/Calibration_Report").toString(), QStringLiteral("/data/report"));

    // The window's place and size: remembered when the program ends, taken up by the next window.
    QVERIFY(open_main_window());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = window->minimumSizeHint().expandedTo(QSize(560, 420));
    window->resize(size);
    const bool room = available.width() >= size.width() + 23 && available.height() >= size.height() + 17;
    window->move(available.topLeft() + (room ? QPoint(23, 17) : QPoint()));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect placed = window->geometry();
    window->close(); // nothing typed: ends at once
    QCOMPARE(exits, QList<int>({0}));
    window.reset();
    QVERIFY(open_main_window());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), placed.size());
    // The test platform's frame may put the restored window a pixel off.
    QVERIFY((window->geometry().topLeft() - placed.topLeft()).manhattanLength() <= 2);
}

void TestDesktop::window_fits_small_screen_data() {
    QTest::addColumn<QRect>("saved");
    QTest::newRow("first start") << QRect();
    QTest::newRow("saved on a larger screen") << QRect(300, 200, 1900, 1300);
    QTest::newRow("saved beyond the screen's edge") << QRect(5000, 4000, 700, 500);
}

void TestDesktop::window_fits_small_screen() {
    // The test platform's screen (800 by 600 or 800 by 800 pixels) is smaller than the window's initial size.
    QFETCH(QRect, saved);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(available.width() < 1065 || available.height() < 700);
    if (saved.isValid()) {
        QVERIFY(open_main_window());
        window->setGeometry(saved);
        window->close();
        window.reset();
    }
    QVERIFY(open_main_window());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(250); // the second fitting, once the window manager's frame is known
    const QRect frame = window->frameGeometry();
    const QString where =
        QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    const QSize least = window->minimumSizeHint();
    if (least.width() > available.width() || least.height() > available.height()) {
        // A screen smaller than the window's contents allow (Qt 5's test fonts on 800 by 600): the window at
        // its least size, its top left on the screen.
        QCOMPARE(window->size(), least);
        QVERIFY2(frame.topLeft() == available.topLeft(), qPrintable(where));
        return;
    }
    QVERIFY2(available.contains(frame), qPrintable(where));
    const QRect status(window->status_line->mapToGlobal(QPoint(0, 0)), window->status_line->size());
    QVERIFY(available.contains(status));
}

void TestDesktop::choosers_start_where_the_user_works() {
    QTemporaryDir temp;
    const QString cruise = temp.filePath("cruise");
    QVERIFY(QDir().mkpath(cruise + "/em122") && QDir().mkpath(cruise + "/out"));
    QVERIFY(open_main_window());
    // Nothing known yet: the home directory, not the file system's root.
    recorder->choose(cruise + "/out");
    window->destination_select->click();
    QCOMPARE(recorder->choosers().last().start, QDir::homePath());
    // A field that holds a path opens the chooser there; one whose path is gone, at the nearest folder left.
    recorder->choose(QString());
    window->destination_select->click();
    QCOMPARE(recorder->choosers().last().start, cruise + "/out");
    window->destination_path->setText(cruise + "/unplugged/drive");
    recorder->choose(QString());
    window->destination_select->click();
    QCOMPARE(recorder->choosers().last().start, cruise);

    // A dataset path: the last folder of dataset paths, also in the next run of the program.
    recorder->choose(cruise + "/em122");
    row_widget(*window, 0)->data_select->click();
    QCOMPARE(last_folder("Instrument Files"), cruise);
    window.reset();
    QVERIFY(open_main_window());
    window->docs_path->setText(cruise + "/em122"); // another kind of chooser does not change it
    recorder->choose(QString());
    row_widget(*window, 0)->data_select->click();
    QCOMPARE(recorder->choosers().last().title, QStringLiteral("Select Instrument Files Directory"));
    QCOMPARE(recorder->choosers().last().start, cruise);
}

void TestDesktop::export_proposes_package_file() {
    QTemporaryDir temp;
    QVERIFY(open_main_window());
    QTest::keyClicks(window->cruise_id, "EX0101");
    QTest::keyClicks(window->segment_id, "Leg2");
    window->destination_path->setText(temp.path());
    recorder->answer(QMessageBox::No);
    QCOMPARE(window->save_data("saving"), QString());
    // The first export proposes the package's own name beside the package; the next one, in the folder the
    // last export went to.
    QVERIFY(QDir().mkpath(temp.filePath("exports")));
    const QStringList proposed = {temp.filePath("EX0101_Leg2.json"),
                                  temp.filePath("exports/EX0101_Leg2.json")};
    for (const QString& start : proposed) {
        auto* io = new ImportExport(window.get());
        recorder->choose(temp.filePath("exports/chosen.json"));
        io->export_json();
        QCOMPARE(recorder->choosers().last().start, start);
        QCOMPARE(recorder->choosers().last().title, QStringLiteral("Export File "));
    }
    QVERIFY(QFileInfo(temp.filePath("exports/chosen.json")).isFile());
}

void TestDesktop::save_shortcut() {
    QVERIFY(open_main_window());
    QVERIFY(show_active());
    QTest::keyClicks(window->cruise_id, "KS0101");
    recorder->answer(QMessageBox::No); // "Do you want to exit editor?"
    QTest::keyClick(window->cruise_id, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes().first().title, QStringLiteral("Data Updated"));
    QCOMPARE(stored("KS0101", "CRUISE_ID").toString(), QStringLiteral("KS0101"));
    // While a run holds the button, the key saves nothing either.
    window->finish_later->setEnabled(false);
    QTest::keyClick(window->cruise_id, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(recorder->boxes().size(), 1);
}

void TestDesktop::manual_without_viewer_data() {
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<bool>("shown");
    QTest::newRow("a viewer that shows it") << "true" << true;
    QTest::newRow("no program for PDF files") << "false" << false;
    QTest::newRow("no viewer command at all") << "/nonexistent/xdg-open" << false;
}

void TestDesktop::manual_without_viewer() {
    QFETCH(QString, viewer);
    QFETCH(bool, shown);
    QVERIFY(open_main_window());
    window->manual_viewer = viewer;
    QVERIFY(show_active());
    QTest::keyClick(window.get(), Qt::Key_F1);
    if (shown) {
        QTest::qWait(300);
        QVERIFY(recorder->boxes().isEmpty());
        QCOMPARE(window->status_line->text(), QString());
        return;
    }
    QTRY_COMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes().first();
    QCOMPARE(box.title, QStringLiteral("Manual Not Opened"));
    const QString manual = QFileInfo(sandbox->path("help", "Orvelle_manual.pdf")).absoluteFilePath();
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(manual)), qPrintable(box.text));
    QCOMPARE(
        window->status_line->text(),
        QStringLiteral("Error while opening manual. The manual .pdf file is in the help directory in the "
                       "packager's main directory."));
}

void TestDesktop::new_row_shown_and_comment_marked() {
    QVERIFY(open_main_window());
    QVERIFY(show_active());
    window->tabs->setCurrentWidget(window->datasets);
    // Rows past the table's height: each new one comes into sight, with the focus on its data type.
    for (int i = 0; i < 8; ++i)
        window->add_dataset_button->click();
    QCoreApplication::processEvents();
    BaseDataWidget* newest = row_widget(*window, window->datasets_table->rowCount() - 1);
    QWidget* viewport = window->datasets_table->viewport();
    QVERIFY(viewport->rect().intersects(QRect(newest->mapTo(viewport, QPoint(0, 0)), newest->size())));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(newest->data_type));
    // Tab to a row out of sight scrolls it in.
    BaseDataWidget* first = row_widget(*window, 0);
    first->remove_button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(viewport->rect().contains(
        QRect(first->remove_button->mapTo(viewport, QPoint(0, 0)), first->remove_button->size())));

    // A closed comment section shows that it holds a comment, and what it begins with.
    SectionExpandButton* heading = first->comment_heading;
    QVERIFY(!heading->is_marked());
    first->comment->setPlainText("Sensor drifted after day 3\nsecond line");
    QVERIFY(heading->is_marked());
    QCOMPARE(heading->text(), QStringLiteral("Add Data Comment"));
    QCOMPARE(heading->toolTip(), QStringLiteral("Comment: Sensor drifted after day 3"));
    QVERIFY(!heading->icon().isNull());
    first->comment->clear();
    QVERIFY(!heading->is_marked());
    QVERIFY(heading->icon().isNull());
}

void TestDesktop::secondary_windows_access_keys_data() {
    QTest::addColumn<QString>("window_kind");
    QTest::addColumn<QStringList>("shown"); // the buttons' texts as they show, in the window's order
    QTest::newRow("people editor") << "people" << QStringList{" Yes", "No", "Clear", "Save"};
    QTest::newRow("organization editor") << "organizations" << QStringList{" Yes", "No", "Clear", "Save"};
    QTest::newRow("hide records") << "hide" << QStringList{"Save"};
    QTest::newRow("import/export") << "import/export"
                                   << QStringList{"Export JSON", "Import Excel Sheet", "Verify Package"};
    QTest::newRow("spreadsheet import")
        << "spreadsheet"
        << QStringList{"Download Template", "Select Excel File", "Select Directory", "Import Records"};
    QTest::newRow("verification") << "verify" << QStringList{"Stop", "Save Report", "Verify Again", "Close"};
}

void TestDesktop::secondary_windows_access_keys() {
    QFETCH(QString, window_kind);
    QFETCH(QStringList, shown);
    QVERIFY(open_main_window());
    QTemporaryDir package;
    QWidget* secondary = nullptr;
    if (window_kind == "people" || window_kind == "organizations")
        secondary = new PersOrgEdit(window_kind == "people", window.get());
    else if (window_kind == "hide")
        secondary = new HideRecord(window.get());
    else if (window_kind == "import/export")
        secondary = new ImportExport(window.get());
    else if (window_kind == "spreadsheet")
        secondary =
            new ImportExcel(window.get(), window->cruise_curs, window->source_curs, window->local_curs);
    else
        secondary = new VerifyWindow(window.get(), package.path());
    // Every button has an access key of its own in its window; the texts show as before, the key underlined.
    QStringList texts;
    QList<QKeySequence> keys;
    for (QAbstractButton* button : secondary->findChildren<QAbstractButton*>()) {
        if (button->text().isEmpty())
            continue; // a table's corner button
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        QVERIFY2(!key.isEmpty(), qPrintable(button->text()));
        QVERIFY2(!keys.contains(key), qPrintable(button->text()));
        keys.append(key);
        texts.append(QString(button->text()).remove(QLatin1Char('&')));
    }
    QCOMPARE(texts, shown);
    if (window_kind == "people") {
        // Alt+C clears the editor as "Clear" does.
        auto* editor = static_cast<PersOrgEdit*>(secondary);
        QApplication::setActiveWindow(editor);
        QVERIFY(QTest::qWaitForWindowActive(editor));
        QTest::keyClicks(editor->name, "Ada Lovelace");
        QTest::keyClick(editor->name, Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(editor->name->text(), QString());
    }
    secondary->close();
}

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
