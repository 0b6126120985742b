// The main window driven as a user drives it: the form's lists, the dataset rows, and the package records
// (create, save, reload, rename, clear), with every dialog answered through the dialog seam.

#include "bagger/json_text.h"
#include "engine/source_walk.h"
#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/listed_value.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "gui/wcsd_widget.h"
#include "orvelle/packaging.h"
#include "records/database.h"
#include "support/form_filler.h"
#include "support/reference_seed.h"
#include "support/sandbox.h"
#include "support/test_files.h"
#include "support/widget_helpers.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

// Counts the rows of CRUISE_DATA over a connection of its own, so the number is what the database
// file holds and not what a window shows. refused_new_record takes it before and after a save that
// must add nothing.
int record_count() {
    QSqlDatabase db = database_connect("cruiseData.sqlite");
    int count = 0;
    {
        // The inner block ends the query's life before database_close runs: Qt wants no query left
        // on a connection that is being closed. The count is copied out to an int for the same
        // reason.
        QSqlQuery query = run_query(db, "SELECT count(*) FROM CRUISE_DATA");
        query.next();
        count = query.value(0).toInt();
    }
    database_close(db);
    return count;
}

// Everything the form holds, as one value, to compare a form before a save and after a reload.
ordered_json snapshot(Packaging& window) {
    // An ordered object keeps its keys in the order they are set here, so two snapshots dumped as
    // text are equal exactly when their values are. The keys of the single fields are the widgets'
    // object names, which is why a test can replace expected["cruise_id"] by name. A field added
    // to the form takes part in the comparisons once it is added here.
    ordered_json form = ordered_json::object();
    for (QLineEdit* line : {window.cruise_id, window.segment_id, window.destination_path, window.cruise_title,
                            window.docs_path})
        form[to_std(line->objectName())] = to_std(line->text());
    // The casts give the boxes one common pointer type, which the braced list needs. The shown
    // text is taken rather than the index, because the same entry may stand at another place in
    // the list after a save or a reload.
    for (QComboBox* box :
         {static_cast<QComboBox*>(window.package_id), static_cast<QComboBox*>(window.ship),
          static_cast<QComboBox*>(window.departure_port), static_cast<QComboBox*>(window.arrival_port),
          static_cast<QComboBox*>(window.sea_area), static_cast<QComboBox*>(window.metadata_author)})
        form[to_std(box->objectName())] = to_std(box->currentText());
    // ISO text such as 2021-03-01 keeps the dates independent of the display format and of the
    // locale.
    for (MyDateEdit* date :
         {window.departure_date_time, window.arrival_date_time, window.master_release_date})
        form[to_std(date->objectName())] = to_std(date->date().toString(Qt::ISODate));
    form["purpose"] = to_std(window.purpose->toPlainText());
    form["cruise_description"] = to_std(window.cruise_description->toPlainText());
    form["scientists"] = window.scientists->get_data();
    form["sponsors"] = window.sponsors->get_data();
    form["funders"] = window.funders->get_data();
    form["projects"] = window.projects->get_data();
    form["omics"] = window.omics->get_data();
    // Null when no dataset row is in use, as on a new form, and otherwise an array with one object
    // for each used row.
    form["datasets"] = window.get_instruments();
    return form;
}

} // namespace

// QTest runs each private slot as a test in the order of declaration, except init, cleanup and the
// slots ending in _data. A slot with that ending fills the table for the test of the same name,
// which then runs once for each row. QObject has to stay the first base class, as moc requires.
// The helpers used without a qualifier beyond this class, such as recorder and sandbox, come from
// the fixture.
class TestMainWindow : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls init before and cleanup after each test, and for a test with data before and
    // after each of its rows, so no row sees the records another row has saved.
    void init();
    void cleanup();

    void start_state();
    void omics_tab_fits_initial_size();
    void every_tab_fits_initial_width();
    void refill_keeps_placeholder_and_fires_nothing();
    void author_list_orders();
    void package_id_follows_typing();
    void refused_new_record_data();
    void refused_new_record();
    void save_writes_every_column();
    void save_and_reload_round_trip();
    void overwrite_danger_data();
    void overwrite_danger();
    void clear_form_then_new_record();
    void projects_follow_the_selectors();
    void missing_record_keeps_entries();
    void locked_database_save();
    void failed_save_rolls_back();
    void replace_dataset_swaps_one_row();
    void raw_tooltip_follows_instrument();
    void instrument_uuids();
    void file_count_of_a_package();
    void directory_choosers();
    void loading_and_clearing_show_only_that_record();
    void typed_texts_kept_exactly_data();
    void typed_texts_kept_exactly();
    void unlisted_values_kept();
    void failed_save_on_closing_keeps_window();

private:
    // Hands the window over to the caller, or a null pointer when start-up reported a status other
    // than 0. Callers check it with QVERIFY before the first use.
    std::unique_ptr<Packaging> open_window();
};

// A failed QVERIFY in init makes QTest skip the test function itself, so no test body runs on a
// fixture that was not set up.
void TestMainWindow::init() {
    QVERIFY(set_up_windows());
}

void TestMainWindow::cleanup() {
    tear_down_windows();
}

// The check macros leave a function with a plain return, which does not compile in one that
// returns a value. A failed start is therefore reported as null, and the calling test does the
// verifying.
std::unique_ptr<Packaging> TestMainWindow::open_window() {
    auto window = std::make_unique<Packaging>();
    if (window->startup_status() != 0)
        return nullptr;
    return window;
}

void TestMainWindow::start_state() {
    auto window = open_window();
    QVERIFY(window);
    QCOMPARE(window->datasets_table->rowCount(), 1);
    BaseDataWidget* row = row_widget(*window, 0);
    QVERIFY(row);
    // The exact class name is compared because a qobject_cast to BaseDataWidget would also succeed
    // for a derived row such as WCSDWidget.
    QCOMPARE(QString(row->metaObject()->className()), QStringLiteral("BaseDataWidget"));
    QCOMPARE(row->data_type->currentText(), QStringLiteral("Select Data Type"));
    QCOMPARE(items(row->instrument), QStringList({"Select Instrument", "You must select a data type first"}));
    // The data types of used instruments, each once, in text order.
    const QStringList types = items(row->data_type).mid(1);
    // Sorting a copy and dropping its duplicates gives the same list back only if the original was
    // sorted and free of duplicates already. The placeholder was cut off by mid(1), since it
    // stands first whatever its text.
    QStringList sorted = types;
    sorted.sort();
    sorted.removeDuplicates();
    QCOMPARE(types, sorted);
    QVERIFY(types.contains("Water Column Sonar"));
    // One unused row is on the form, yet it counts as no dataset: the result is null rather than
    // an empty array, and there are no files to count.
    QVERIFY(window->get_instruments().is_null());
    QCOMPARE(window->file_count(), 0);
}

void TestMainWindow::omics_tab_fits_initial_size() {
    // At the window's initial size the omics form does not fit its tab: it scrolls, and no check box is
    // squeezed below the height its label needs.
    auto window = open_window();
    QVERIFY(window);
    // The window's initial size, as on a screen that holds it (the test platform's screen is smaller).
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(250); // the window has been fitted to the screen
    window->resize(1065, 700);
    // The measurements below mean something only at this size, so the test stops here if the
    // platform did not grant the resize.
    QCOMPARE(window->size(), QSize(1065, 700));
    // The omics tab is the fourth, index 3. A page that was never shown has no final layout, so
    // the tab is made current and the pending layout events are handled before heights are read.
    window->tabs->setCurrentIndex(3);
    QCoreApplication::processEvents();
    const QList<QCheckBox*> boxes = window->omics->findChildren<QCheckBox*>();
    // Guards the loop below, which would pass without checking anything if no check boxes were
    // found.
    QVERIFY(boxes.size() > 10);
    for (const QCheckBox* box : boxes)
        QVERIFY2(box->height() >= box->sizeHint().height(), qPrintable(box->text()));
    // The form as a whole may be taller than the tab, but it must not be pressed below its own
    // minimum height. Scrolling has to make up the difference.
    QVERIFY(window->omics->height() >= window->omics->minimumSizeHint().height());
}

void TestMainWindow::every_tab_fits_initial_width() {
    // Every tab shows its whole width at the window's initial size: nothing cut at the right, no
    // horizontal scrolling. The delivered style sheet is applied as at start-up: its fonts and paddings
    // decide the widths.
    QFile style(sandbox->path("style", "ui.css"));
    QVERIFY(style.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    // The style sheet belongs to the application and would stay for the tests that follow. The
    // guard takes it off on every way out, including the early return of a failed check. Being
    // declared before the window, it runs after the window has been destroyed.
    const auto unstyle = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    auto window = open_window();
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(250); // the window has been fitted to the screen
    window->resize(1065, 700);
    QCOMPARE(window->size(), QSize(1065, 700));
    // The widest dataset rows: each data type with fields of its own.
    const QStringList types = {"Water Column Sonar", "Gravity", "Magnetics", "Navigation", "Ancillary Data"};
    // A new window already has row 0, so the button is pressed for rows 1 to 4 only and five types
    // give five rows.
    for (int row = 0; row < types.size(); ++row) {
        if (row > 0)
            window->add_dataset_button->click();
        choose_type(*window, row, types[row]);
    }
    // Two checks are made on each tab: the page itself must get at least its minimum width, and so
    // must whatever sits in a scroll area inside it. The second is needed because a scroll area
    // hides its content's width from the page: the page can fit while the content is cut.
    for (int tab = 0; tab < window->tabs->count(); ++tab) {
        window->tabs->setCurrentIndex(tab);
        QTest::qWait(50); // the views lay out their contents and scroll bars in passes of their own
        QWidget* page = window->tabs->currentWidget();
        const QString name = window->tabs->tabText(tab);
        QVERIFY2(page->minimumSizeHint().width() <= page->width(),
                 qPrintable(QStringLiteral("%1: needs %2, has %3")
                                .arg(name)
                                .arg(page->minimumSizeHint().width())
                                .arg(page->width())));
        for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
            // Areas that are not shown, such as one on a hidden page, have not been laid out, and
            // their sizes would say nothing.
            if (!area->isVisible())
                continue;
            if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll && scroll->widget())
                QVERIFY2(scroll->widget()->minimumSizeHint().width() <= scroll->viewport()->width(),
                         qPrintable(QStringLiteral("%1: content needs %2, viewport has %3")
                                        .arg(name)
                                        .arg(scroll->widget()->minimumSizeHint().width())
                                        .arg(scroll->viewport()->width())));
            // This also covers the areas that are not a QScrollArea, such as tables and text
            // fields, which have no inner widget to measure. A visible horizontal bar there means
            // the content is wider than its view.
            QVERIFY2(!area->horizontalScrollBar()->isVisible(),
                     qPrintable(name + QStringLiteral(": ") + area->objectName()));
        }
    }
}

void TestMainWindow::refill_keeps_placeholder_and_fires_nothing() {
    auto window = open_window();
    QVERIFY(window);
    // The spy is set up before the refill and counts the signals that reach the outside. Anything
    // connected to currentIndexChanged would otherwise take the refill for a choice made by the
    // user.
    QSignalSpy spy(window->ship, SIGNAL(currentIndexChanged(int)));
    Packaging::add_items(window->source_curs, "SHIPS", "NAME", window->ship, false, "NAME");
    QCOMPARE(spy.count(), 0);
    // After the refill the box stands on its placeholder, with the used ship in the list and the
    // one marked as not used left out.
    QCOMPARE(window->ship->currentIndex(), 0);
    QCOMPARE(window->ship->itemText(0), QStringLiteral("Select Ship Name"));
    QVERIFY(items(window->ship).contains(seed::ship));
    QVERIFY(!items(window->ship).contains("Hidden Ship"));
    // A table without used rows leaves only the placeholder.
    QVERIFY(execute_sql(sandbox->path("database", "sourceData.sqlite"), {"UPDATE SEAS SET USE = 'N'"}));
    // The table was changed through the file's path, outside the window. The refill reads it again
    // through the window's source_curs, so what is shown is the table's present state and not an
    // earlier result.
    Packaging::add_items(window->source_curs, "SEAS", "NAME", window->sea_area, false, "NAME");
    QCOMPARE(items(window->sea_area), QStringList({"Select Sea Name"}));
}

// The list has two orders. At the start, case does not count and "alice Able" comes before "Bob
// Baker". After a save the names are in plain character order, where the capital B (66) comes
// before the small a (97), so Bob moves ahead.
void TestMainWindow::author_list_orders() {
    auto window = open_window();
    QVERIFY(window);
    const QStringList at_start = items(window->metadata_author);
    QVERIFY(at_start.indexOf(seed::scientist) < at_start.indexOf(seed::author)); // "alice" before "Bob"
    QVERIFY(!at_start.contains("Hidden Person"));
    QTest::keyClicks(window->cruise_id, "AB0101");
    // Answers are queued before the call that opens the dialog, because the dialog is answered
    // inside save_data. No keeps the program open after the save, so the list can still be read.
    recorder->answer(QMessageBox::No);
    window->save_data("saving");
    const QStringList after_save = items(window->metadata_author);
    QVERIFY(after_save.indexOf(seed::author) < after_save.indexOf(seed::scientist)); // plain order
}

void TestMainWindow::package_id_follows_typing() {
    auto window = open_window();
    QVERIFY(window);
    // Key clicks go through the field's event handling and emit textEdited as well as textChanged.
    // setText would emit textChanged alone, which is not what typing does.
    QTest::keyClicks(window->cruise_id, "XY0101");
    QTest::keyClicks(window->segment_id, "Leg1");
    QCOMPARE(window->package_id->itemText(0), QStringLiteral("XY0101_Leg1"));
    QCOMPARE(window->package_id->currentIndex(), 0);
    window->segment_id->selectAll();
    // With the segment emptied the separator goes too: "XY0101" and "Leg1" gave "XY0101_Leg1", and
    // "XY0101" alone gives "XY0101" without a trailing underscore.
    QTest::keyClick(window->segment_id, Qt::Key_Delete);
    QCOMPARE(window->package_id->itemText(0), QStringLiteral("XY0101"));
    QVERIFY(window->id.isNull()); // typing loads and creates nothing
}

// An empty text column means that only the title of the box is compared, as in the two rows about
// characters in the cruise ID.
void TestMainWindow::refused_new_record_data() {
    QTest::addColumn<QString>("cruise");
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty")
        << ""
        << ""
        << "Cruise ID Required"
        << "The cruise ID field is empty. Please enter a cruise ID and other details before "
           "packaging.";
    QTest::newRow("underscore") << "AB_01"
                                << ""
                                << "Underscores in Cruise ID"
                                << "";
    // A blank in the cruise ID is refused under the same title as an underscore. The segment's
    // blank is not the reason: save_and_reload_round_trip saves a segment with both a blank and an
    // underscore.
    QTest::newRow("blank") << "AB 01"
                           << "Leg 1"
                           << "Underscores in Cruise ID"
                           << "";
    QTest::newRow("existing") << "EX0101"
                              << ""
                              << "Name Conflict"
                              << "The package name \"EX0101\" already exists in the cruiseData SQLite file. "
                                 "Please modify the Cruise ID or "
                                 "Segment or Leg value to create a unique package ID.";
}

void TestMainWindow::refused_new_record() {
    QFETCH(QString, cruise);
    QFETCH(QString, segment);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // The record is inserted for every data row, but only the row "existing" collides with it. It
    // has to be in the file before the save, and here it is there before the window opens too.
    QVERIFY(execute_sql(sandbox->path("database", "cruiseData.sqlite"),
                        {"INSERT INTO CRUISE_DATA (PACKAGE_ID, CRUISE_ID) VALUES ('EX0101', 'EX0101')"}));
    auto window = open_window();
    QVERIFY(window);
    QTest::keyClicks(window->cruise_id, cruise);
    QTest::keyClicks(window->segment_id, segment);
    // Taken after the insertion above, so EX0101 is part of the count and any difference comes
    // from the save alone.
    const int before = record_count();
    // All four refusals give the same result, "conflict". The title of the single box tells them
    // apart.
    QCOMPARE(window->save_data("saving"), QStringLiteral("conflict"));
    QCOMPARE(record_count(), before);
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes()[0].title, title);
    if (!text.isEmpty())
        QCOMPARE(recorder->boxes()[0].text, text);
    // A null id means that the form is tied to no stored record. A refused save must leave it so,
    // or the next save would be taken as a change to an existing record.
    QVERIFY(window->id.isNull());
}

void TestMainWindow::save_writes_every_column() {
    auto window = open_window();
    QVERIFY(window);
    QTest::keyClicks(window->cruise_id, "AB0101");
    window->destination_path->setText("/data/out");
    choose(window->ship, seed::ship);
    choose(window->metadata_author, seed::author);
    choose(window->scientists->selectors().first(), seed::scientist);
    choose(window->sponsors->selectors().first(), seed::org_one);
    choose(window->funders->selectors().first(), seed::org_two);
    // The project is typed and not chosen, so this also covers a name that the list did not offer.
    window->projects->selectors().first()->setEditText("New Project");
    window->omics->omics_yes_button->setChecked(true);
    choose(window->omics->omics_poc, seed::author);
    window->cruise_title->setText(QStringLiteral("Caf\u00e9 cruise"));
    // Choosing a type can put another widget in the row. The code below has to work with the
    // returned pointer and not with one fetched earlier.
    BaseDataWidget* row = choose_type(*window, 0, "Gravity");
    choose(row->instrument, "Gravimeter T");
    row->raw_button->setChecked(true);
    row->data_path->setText("/raw/grav");
    // Taken before the save, so that the stored DATASETS column can be compared with it character
    // by character, key order and spacing included.
    const std::string datasets_text = dump_json(window->get_instruments());

    recorder->answer(QMessageBox::No);
    // An empty string means success. The other results seen in these tests are "conflict" for a
    // refused record and "save error" for a failed write.
    QCOMPARE(window->save_data("saving"), QString());
    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes()[0];
    QCOMPARE(box.title, QStringLiteral("Data Updated"));
    QCOMPARE(box.text, QStringLiteral("AB0101 data has been updated. Do you want to exit editor?"));
    QCOMPARE(box.default_button, QMessageBox::Yes);
    QCOMPARE(box.standard_buttons, QMessageBox::No | QMessageBox::Yes);
    QCOMPARE(window->status_line->text(), QStringLiteral("Metadata saved."));
    // The reply No to the question about exiting leaves the program open, which the second half of
    // this test needs.
    QVERIFY(!window->closing);

    const QString id = "AB0101";
    QCOMPARE(stored(id, "CRUISE_ID").toString(), QStringLiteral("AB0101"));
    // QString treats a null and an empty string as equal, so this comparison alone would pass for
    // a null column as well. The next line settles it: the segment is stored as empty text, unlike
    // the purpose text below.
    QCOMPARE(stored(id, "SEGMENT_ID").toString(), QStringLiteral(""));
    QVERIFY(!stored(id, "SEGMENT_ID").isNull());
    QCOMPARE(stored(id, "DESTINATION_PATH").toString(), QStringLiteral("/data/out"));
    QCOMPARE(stored(id, "SHIP_UUID").toString(), seed::ship_uuid);
    QCOMPARE(stored(id, "META_AUTHOR_UUID").toString(), seed::author_uuid);
    // A box left on its placeholder is stored with the placeholder's text and not as null.
    QCOMPARE(stored(id, "DEPARTURE_PORT").toString(), QStringLiteral("Select Departure Port"));
    QCOMPARE(stored(id, "CRUISE_TITLE").toString(), QStringLiteral("Caf\u00e9 cruise"));
    QVERIFY(stored(id, "PURPOSE_TEXT").isNull()); // empty text is stored as null
    QCOMPARE(stored(id, "SCIENTISTS").toString(),
             QStringLiteral("[{\"name\": \"alice Able\", \"uuid\": \"%1\"}]").arg(seed::scientist_uuid));
    QCOMPARE(stored(id, "SPONSORS").toString(),
             QStringLiteral("[{\"name\": \"Org One\", \"uuid\": \"%1\"}]").arg(seed::org_one_uuid));
    // Org Two has no uuid to store. The key is still written, with a JSON null, so the entries
    // have the same shape with or without one.
    QCOMPARE(stored(id, "FUNDERS").toString(), QStringLiteral("[{\"name\": \"Org Two\", \"uuid\": null}]"));
    QCOMPARE(stored(id, "PROJECTS").toString(), QStringLiteral("[\"New Project\"]"));
    QCOMPARE(stored(id, "DATASETS").toString().toStdString(), datasets_text);
    QVERIFY(QString::fromStdString(datasets_text)
                .startsWith("[{\"type\": \"Gravity\", \"instrument\": \"Gravimeter T\""));
    const QString omics = stored(id, "OMICS").toString();
    // Both ends of the text are checked to hold the key order: the accession comes first, and the
    // contact's name and uuid come last.
    QVERIFY2(omics.startsWith("{\"NCBI_accession\": \"\", ") &&
                 omics.endsWith(QStringLiteral("\"omics_poc\": \"Bob Baker\", \"omics_poc_uuid\": \"%1\"}")
                                    .arg(seed::author_uuid)),
             qPrintable(omics));
    // QDateTime::fromString gives an invalid value for text that does not match the format, so
    // these two lines check the stored form of the times without knowing the moment of the save.
    QVERIFY(QDateTime::fromString(stored(id, "UPDATE_TIME").toString(), "yyyy-MM-dd hh:mm:ss").isValid());
    QVERIFY(QDateTime::fromString(stored(id, "CREATION_TIME").toString(), "yyyy-MM-dd hh:mm:ss").isValid());
    // The typed project is remembered; its list entry is the first below item 0.
    QCOMPARE(window->package_id->itemText(1), QStringLiteral("AB0101"));
    QCOMPARE(window->package_id->currentIndex(), 0);

    // Without omics sampling the record is the empty object.
    window->omics->omics_no_button->setChecked(true);
    // The record AB0101 is now the one being edited, under an unchanged package ID, so a single
    // answer is enough: no question about overwriting comes up.
    recorder->answer(QMessageBox::Yes);
    QCOMPARE(window->save_data("saving"), QString());
    QCOMPARE(stored(id, "OMICS").toString(), QStringLiteral("{}"));
    QVERIFY(window->closing); // Yes to "Data Updated" closes the program
    // The window's cruise connection is shut by now, so nothing further can be done with this
    // window. That is why the closing reply comes last in the test.
    QVERIFY(!window->cruise_curs.isOpen());
}

// Fills the form, takes a snapshot, and expects the same snapshot twice: straight after the save,
// and after the form was cleared and the record picked from the list. The second one can match
// only if the values come back from the database.
void TestMainWindow::save_and_reload_round_trip() {
    auto window = open_window();
    QVERIFY(window);
    QTest::keyClicks(window->cruise_id, "RT2101");
    // The segment holds a blank and an underscore. The package ID becomes "RT2101_Leg 2_b", which
    // can no longer be split at its underscores, so the two parts must come back from their own
    // columns.
    QTest::keyClicks(window->segment_id, "Leg 2_b");
    window->destination_path->setText("/data/out");
    window->docs_path->setText("/data/docs");
    choose(window->ship, seed::ship);
    choose(window->sea_area, seed::sea);
    choose(window->departure_port, seed::port_a);
    choose(window->arrival_port, seed::port_b);
    window->departure_date_time->setDate(QDate(2021, 3, 1));
    window->arrival_date_time->setDate(QDate(2021, 3, 9));
    window->master_release_date->setDate(QDate(2023, 1, 31));
    choose(window->metadata_author, seed::author);
    choose(window->scientists->selectors().first(), seed::scientist);
    choose(window->scientists->add_selector(), seed::author);
    choose(window->sponsors->selectors().first(), seed::org_one);
    choose(window->funders->selectors().first(), seed::org_two);
    choose(window->projects->selectors().first(), "Existing Project");
    window->projects->add_selector()->setEditText("Typed Project");
    // The last character lies outside the basic plane: two UTF-16 units in the QString and four
    // bytes in UTF-8. It would show a conversion that handles single units only.
    window->cruise_title->setText(QStringLiteral("Title \u00e5 \U0001F41F"));
    window->purpose->setPlainText("Purpose\nwith two lines");
    window->cruise_description->setPlainText("Description");
    window->omics->omics_yes_button->setChecked(true);
    choose(window->omics->omics_poc, seed::scientist);
    window->omics->tracking_path->setText("/data/tracking.xlsx");
    window->omics->omics_accession->setText("PRJNA1");
    window->omics->omics_comment->setPlainText("omics comment");
    const auto boxes = window->omics->findChildren<QCheckBox*>();
    QVERIFY(!boxes.isEmpty());
    // One box at each end is checked and those between are left as they were, so a mix-up of keys
    // or a value applied to all boxes would show in the snapshot.
    boxes.first()->setChecked(true);
    boxes.last()->setChecked(true);

    // One row of every data type with its own widget, and one plain row.
    const QStringList types = {"Water Column Sonar",    "Gravity",        "Magnetics",           "Navigation",
                               "Singlebeam Bathymetry", "Ancillary Data", "Multibeam Bathymetry"};
    const QStringList instruments = {"Sonar A",       "Gravimeter T", "Magnetometer T", "Navigator T",
                                     "Echosounder T", "Probe T",      "Multibeam T"};
    // Each row gets values made from its number, so rows that trade places are noticed. Row 3, for
    // example, is Navigation with path "/raw/3", the comment "comment 3" and the processed button,
    // as 3 is odd. Even rows take the raw button.
    for (int i = 0; i < types.size(); ++i) {
        if (i > 0)
            window->add_dataset_button->click();
        BaseDataWidget* row = choose_type(*window, i, types[i]);
        choose(row->instrument, instruments[i]);
        row->data_path->setText(QStringLiteral("/raw/%1").arg(i));
        (i % 2 ? row->processed_button : row->raw_button)->setChecked(true);
        row->comment->setPlainText(QStringLiteral("comment %1").arg(i));
        // Calibration fields exist only on the sonar row. The cast gives null for the other
        // classes and the block is skipped.
        if (auto* sonar = qobject_cast<WCSDWidget*>(row)) {
            sonar->calibration_state->setCurrentIndex(sonar->calibration_state->count() - 1);
            sonar->calibration_path->setText("/cal/data");
            sonar->calibration_report_path->setText("/cal/report.pdf");
        }
    }
    const ordered_json before = snapshot(*window);
    // Makes sure all seven rows count as used before the comparisons. Two snapshots that both
    // lacked a row would still be equal.
    QCOMPARE(before["datasets"].size(), std::size_t(7));

    recorder->answer(QMessageBox::No);
    QCOMPARE(window->save_data("saving"), QString());
    // The save reloads the record: nothing changes.
    QCOMPARE(dump_json_text(snapshot(*window)), dump_json_text(before));

    window->clear_form();
    QCOMPARE(window->cruise_id->text(), QString());
    QCOMPARE(window->datasets_table->rowCount(), 1);
    // Omics data of a cleared form is an empty object again, although the Yes button had been set.
    QVERIFY(window->omics->get_data().empty());
    QVERIFY(window->id.isNull());

    // Pick the record from the list.
    choose(window->package_id, "RT2101_Leg 2_b");
    // Picking a record does not leave the box at the place of the pick: the record's name is put
    // in item 0, and item 0 is the current one. Typing changes this same item later.
    QCOMPARE(window->package_id->currentIndex(), 0);
    QCOMPARE(window->package_id->itemText(0), QStringLiteral("RT2101_Leg 2_b"));
    QCOMPARE(dump_json_text(snapshot(*window)), dump_json_text(before));
    QVERIFY(!window->id.isNull());
    // Each row is of its data type's class again, in stored order.
    QVERIFY(qobject_cast<WCSDWidget*>(row_widget(*window, 0)));
    // The last row, Multibeam Bathymetry, has no widget class of its own and must come back as the
    // plain base class.
    QCOMPARE(QString(row_widget(*window, 6)->metaObject()->className()), QStringLiteral("BaseDataWidget"));
}

void TestMainWindow::overwrite_danger_data() {
    QTest::addColumn<int>("reply"); // -1: Escape
    QTest::addColumn<bool>("renamed");
    // The number is the index of the pressed button: 0 is Update, 1 is Create New. Update gives
    // the stored record its new package ID, so the old name is gone afterwards. Create New leaves
    // the old record and writes a second one.
    QTest::newRow("update") << 0 << true;
    QTest::newRow("create new") << 1 << false;
    // Escape has to end like Create New, the reply that changes no existing record.
    QTest::newRow("escape") << -1 << false;
}

void TestMainWindow::overwrite_danger() {
    QFETCH(int, reply);
    QFETCH(bool, renamed);
    auto window = open_window();
    QVERIFY(window);
    QTest::keyClicks(window->cruise_id, "OW0101");
    window->cruise_title->setText("first");
    recorder->answer(QMessageBox::No);
    window->save_data("saving");
    // Drops the box of the first save, so that index 0 below is the question about overwriting.
    recorder->clear();

    // The form is still tied to the saved record OW0101 while its package ID becomes "OW0101_L2".
    // This mismatch is what brings up the question.
    QTest::keyClicks(window->segment_id, "L2");
    // For -1 no button reply is queued. The expected outcome is then the one of escape_reply(),
    // which is checked below to be 1.
    if (reply >= 0)
        recorder->answer(reply);
    recorder->answer(QMessageBox::No); // "Data Updated"
    QCOMPARE(window->save_data("saving"), QString());
    QCOMPARE(recorder->boxes().size(), 2);
    const MessageSpec& box = recorder->boxes()[0];
    QCOMPARE(box.title, QStringLiteral("Overwrite Danger"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.custom_buttons.size(), 2);
    QCOMPARE(box.custom_buttons[0].text, QStringLiteral("Update"));
    QCOMPARE(box.custom_buttons[0].role, QMessageBox::YesRole);
    QCOMPARE(box.custom_buttons[1].text, QStringLiteral("Create New"));
    QCOMPARE(box.custom_buttons[1].role, QMessageBox::NoRole);
    QCOMPARE(box.escape_reply(), 1);

    QCOMPARE(stored("OW0101_L2", "CRUISE_TITLE").toString(), QStringLiteral("first"));
    // stored() gives the text "<no record>" when no row has the package ID, which tells a renamed
    // record from one whose title is merely empty.
    QCOMPARE(stored("OW0101", "CRUISE_TITLE").toString(), renamed ? QStringLiteral("<no record>") : "first");
    QCOMPARE(window->package_id->itemText(0), QStringLiteral("OW0101_L2"));
}

void TestMainWindow::clear_form_then_new_record() {
    const QStringList columns = {"CRUISE_ID", "SEGMENT_ID", "DESTINATION_PATH", "SHIP", "DATASETS",
                                 "OMICS",     "USE"};
    // The list's first entry, "Select Existing Record", is also a row in the table. Its columns
    // are read before and after, because a save that took the placeholder for the current record
    // would write the form into that row.
    QStringList placeholder_before;
    for (const QString& column : columns)
        placeholder_before.append(stored("Select Existing Record", column).toString());
    auto window = open_window();
    QVERIFY(window);
    QTest::keyClicks(window->cruise_id, "CF0101");
    recorder->answer(QMessageBox::No);
    window->save_data("saving");
    window->clear_form();
    QCOMPARE(window->package_id->itemText(0), QStringLiteral("Select Existing Record"));
    QCOMPARE(window->ship->currentIndex(), 0);
    QTest::keyClicks(window->cruise_id, "CF0202");
    // Forgets the box of the first save, so the count of boxes below belongs to the second save
    // alone.
    recorder->clear();
    recorder->answer(QMessageBox::No);
    QCOMPARE(window->save_data("saving"), QString());
    QCOMPARE(recorder->boxes().size(), 1); // only "Data Updated": no "Overwrite Danger"
    QCOMPARE(stored("CF0202", "CRUISE_ID").toString(), QStringLiteral("CF0202"));
    // The earlier record must still be there under its own name. Had the cleared form kept its tie
    // to CF0101, the second save could have renamed it.
    QCOMPARE(stored("CF0101", "CRUISE_ID").toString(), QStringLiteral("CF0101"));
    QStringList placeholder_after;
    for (const QString& column : columns)
        placeholder_after.append(stored("Select Existing Record", column).toString());
    QCOMPARE(placeholder_after, placeholder_before);
}

void TestMainWindow::projects_follow_the_selectors() {
    auto window = open_window();
    QVERIFY(window);
    QTest::keyClicks(window->cruise_id, "PJ0101");
    window->projects->selectors().first()->setEditText("Kept Project");
    recorder->answer(QMessageBox::No);
    window->save_data("saving");
    QCOMPARE(stored("PJ0101", "PROJECTS").toString(), QStringLiteral("[\"Kept Project\"]"));
    // The selectors show every stored name, so a list taken away in the form is taken away in the record.
    window->projects->populate(QVariant());
    // Populating with an invalid variant empties the selectors, and the form then reports an empty
    // array. In the record this becomes a null column and not the text "[]", as the last check
    // shows.
    QCOMPARE(dump_json_text(window->projects->get_data()), QStringLiteral("[]"));
    recorder->answer(QMessageBox::No);
    window->save_data("saving");
    QVERIFY(stored("PJ0101", "PROJECTS").isNull());
}

// Loading a package that has no record must not wipe what was typed. The entries stay, the id
// stays null, and the save that follows creates the record from them.
void TestMainWindow::missing_record_keeps_entries() {
    auto window = open_window();
    QVERIFY(window);
    QTest::keyClicks(window->cruise_id, "NS0101");
    window->cruise_title->setText("typed");
    window->update_ui(); // item 0 names a package that was typed but never saved
    QCOMPARE(window->cruise_id->text(), QStringLiteral("NS0101"));
    QCOMPARE(window->cruise_title->text(), QStringLiteral("typed"));
    QVERIFY(window->id.isNull());
    recorder->answer(QMessageBox::No);
    QCOMPARE(window->save_data("saving"), QString());
    QCOMPARE(stored("NS0101", "CRUISE_TITLE").toString(), QStringLiteral("typed"));
}

void TestMainWindow::locked_database_save() {
    auto window = open_window();
    QVERIFY(window);
    QTest::keyClicks(window->cruise_id, "LK0101");
    recorder->answer(QMessageBox::No);
    // The record has to exist first: the later save is then a change to a stored row, and the row
    // can show that nothing of the change got through.
    window->save_data("saving");
    recorder->clear();
    window->cruise_title->setText("changed");

    // A second connection holds the write lock for the length of the save.
    QSqlDatabase holder = database_connect("cruiseData.sqlite");
    // BEGIN EXCLUSIVE takes SQLite's write lock at once and not at the first write, so the
    // window's save meets a lock that is certainly held. The query is a temporary and is gone at
    // the end of the statement.
    QVERIFY(QSqlQuery(holder).exec("BEGIN EXCLUSIVE"));
    // The result is kept and checked only after the lock is released. A check placed here would
    // return on failure and leave the database locked and the connection open.
    const QString result = window->save_data("saving");
    QSqlQuery(holder).exec("ROLLBACK");
    database_close(holder);

    QCOMPARE(result, QStringLiteral("save error"));
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes()[0].title, QStringLiteral("Error While Writing to Database"));
    QCOMPARE(recorder->boxes()[0].icon, QMessageBox::Critical);
    QCOMPARE(recorder->boxes()[0].text,
             QStringLiteral(
                 "cruiseData.sqlite file is locked, Check if another application is using the file.\n\n"
                 "Sorry but if you are trying to run multiple Orvelle instances, Windows only allows you "
                 "to run one at a time."));
    QCOMPARE(window->status_line->text(),
             QStringLiteral("Error saving data. please check you entries and try again."));
    // A failed save leaves the typed title on the form so that the user can try again, while the
    // stored title is still the null from the first save, when the field was empty.
    QCOMPARE(window->cruise_title->text(), QStringLiteral("changed"));
    QVERIFY(stored("LK0101", "CRUISE_TITLE").isNull());
}

void TestMainWindow::failed_save_rolls_back() {
    auto window = open_window();
    QVERIFY(window);
    QTest::keyClicks(window->cruise_id, "RB0101");
    window->destination_path->setText("/old");
    recorder->answer(QMessageBox::No);
    window->save_data("saving");
    recorder->clear();

    // The destination is written before the title, whose lone surrogate has no UTF-8 form.
    window->destination_path->setText("/new");
    // QString accepts half of a surrogate pair on its own, and 0xDC00 is such a half. The text
    // therefore looks ordinary to the form and fails only when it is turned into UTF-8 for the
    // database.
    QString broken = QStringLiteral("bad ");
    broken.append(QChar(0xDC00));
    window->cruise_title->setText(broken);
    QCOMPARE(window->save_data("saving"), QStringLiteral("save error"));
    QCOMPARE(recorder->boxes().size(), 1);
    // The middle of the message is the error's own wording, so only the fixed text around it is
    // compared.
    QVERIFY2(recorder->boxes()[0].text.startsWith("The error \"") &&
                 recorder->boxes()[0].text.endsWith(
                     "\" occurred while saving to the database file. This often occurs "
                     "due to issues with hidden characters in text pasted into fields, "
                     "but can have other causes. Contact Velmar is issue persists"),
             qPrintable(recorder->boxes()[0].text));
    QCOMPARE(window->destination_path->text(), QStringLiteral("/new"));

    // A later, unrelated save on the same connection commits nothing of the failed one.
    window->cruise_title->setText("fine");
    window->destination_path->setText("/old");
    QVERIFY(execute_sql(sandbox->path("database", "cruiseData.sqlite"), {}));
    // "/old" is the value of the first save. Finding "/new" here would mean that the part written
    // before the error had survived it.
    QCOMPARE(stored("RB0101", "DESTINATION_PATH").toString(), QStringLiteral("/old"));
    QVERIFY(stored("RB0101", "CRUISE_TITLE").isNull());
}

void TestMainWindow::replace_dataset_swaps_one_row() {
    auto window = open_window();
    QVERIFY(window);
    window->add_dataset_button->click();
    window->add_dataset_button->click();
    QCOMPARE(window->datasets_table->rowCount(), 3);
    // The pointers of all three rows are taken before the change. Comparing the outer two
    // afterwards shows that they are the same widgets and were not rebuilt with equal contents.
    BaseDataWidget* first = row_widget(*window, 0);
    BaseDataWidget* last = row_widget(*window, 2);
    BaseDataWidget* middle = row_widget(*window, 1);
    middle->data_path->setText("/kept");
    BaseDataWidget* sonar = choose_type(*window, 1, "Water Column Sonar");
    QVERIFY(qobject_cast<WCSDWidget*>(sonar));
    QCOMPARE(sonar->data_type->currentText(), QStringLiteral("Water Column Sonar"));
    QVERIFY(items(sonar->instrument).contains("Sonar A"));
    // The instrument list is limited to the chosen type and to instruments in use. It starts on
    // its placeholder, since an instrument of one type means nothing for another.
    QVERIFY(!items(sonar->instrument).contains("Retired Sonar"));
    QCOMPARE(sonar->instrument->currentIndex(), 0);
    // What was entered before the data type was chosen stays in the row.
    QCOMPARE(sonar->data_path->text(), QStringLiteral("/kept"));
    QCOMPARE(row_widget(*window, 0), first);
    QCOMPARE(row_widget(*window, 2), last);
    // Another type with the same class is a fresh widget again; "Select Data Type" changes nothing.
    BaseDataWidget* plain = choose_type(*window, 1, "Multibeam Bathymetry");
    QCOMPARE(QString(plain->metaObject()->className()), QStringLiteral("BaseDataWidget"));
    BaseDataWidget* plain_again = choose_type(*window, 1, "Gravity");
    QVERIFY(plain_again != plain);
    // Going back to the placeholder is no type to build a row for, so the same widget remains. The
    // row count stays at three through all the swaps.
    QCOMPARE(choose_type(*window, 1, "Select Data Type"), plain_again);
    QCOMPARE(window->datasets_table->rowCount(), 3);
}

void TestMainWindow::raw_tooltip_follows_instrument() {
    auto window = open_window();
    QVERIFY(window);
    BaseDataWidget* row = choose_type(*window, 0, "Water Column Sonar");
    // Shown whenever no extensions are known for the chosen instrument, which here is the case for
    // Sonar B and for the placeholder.
    const QString fallback = QStringLiteral("Raw files generated by\nthe source instrument");
    choose(row->instrument, "Sonar A");
    QCOMPARE(row->raw_button->toolTip(),
             QStringLiteral("For raw Sonar A\nonly files with extension(s)\n\"raw\"\nwill be copied"));
    choose(row->instrument, "Sonar B");
    QCOMPARE(row->raw_button->toolTip(), fallback);
    choose(row->instrument, "Sonar A");
    // Returning to the placeholder must take away the text for Sonar A. Otherwise the tooltip
    // would name files of an instrument that is no longer chosen.
    row->instrument->setCurrentIndex(0);
    QCOMPARE(row->raw_button->toolTip(), fallback);
}

void TestMainWindow::instrument_uuids() {
    auto window = open_window();
    QVERIFY(window);
    BaseDataWidget* sonar = choose_type(*window, 0, "Water Column Sonar");
    choose(sonar->instrument, "Sonar A");
    window->add_dataset_button->click();
    BaseDataWidget* grav = choose_type(*window, 1, "Gravity");
    choose(grav->instrument, "Gravimeter T");
    window->add_dataset_button->click(); // an unused row is left out
    // Without the argument the uuid key is present but null, even for Sonar A, which has one. With
    // true the uuid is filled in.
    const ordered_json plain = window->get_instruments();
    QCOMPARE(plain.size(), std::size_t(2));
    QVERIFY(plain[0]["uuid"].is_null());
    const ordered_json with_uuid = window->get_instruments(true);
    QCOMPARE(with_uuid[0]["uuid"].get<std::string>(), std::string("aaaaaaaa-0000-4000-8000-000000000001"));
    QVERIFY(with_uuid[1]["uuid"].is_null()); // stored as "None"
    // The key order is part of the stored text, so asking for uuids must not move "type" from the
    // first place.
    QCOMPARE(with_uuid[0].begin().key(), std::string("type"));
}

void TestMainWindow::file_count_of_a_package() {
    // The directory and its files are deleted when this object goes out of scope. It is declared
    // before the window and therefore outlives it.
    QTemporaryDir dir;
    write_file(dir.filePath("docs/a.pdf"));
    write_file(dir.filePath("docs/b.pdf"));
    write_file(dir.filePath("docs/.hidden"));
    write_file(dir.filePath("raw/x.raw"));
    write_file(dir.filePath("raw/sub/y.raw"));
    auto window = open_window();
    QVERIFY(window);
    window->docs_path->setText(dir.filePath("docs"));
    QCOMPARE(window->file_count(), 0); // no dataset: the documents are not counted either
    auto* sonar = qobject_cast<WCSDWidget*>(choose_type(*window, 0, "Water Column Sonar"));
    QVERIFY(sonar);
    choose(sonar->instrument, "Sonar A");
    sonar->data_path->setText(dir.filePath("raw"));
    sonar->calibration_state->setCurrentIndex(sonar->calibration_state->count() - 1);
    sonar->calibration_report_path->setText(dir.filePath("report.pdf"));
    // The report path makes one entry in additional_data. The calibration data path was not filled
    // in here and adds none.
    QCOMPARE(window->get_instruments()[0]["additional_data"].size(), std::size_t(1));
    QCOMPARE(window->file_count(), 5);
    window->add_dataset_button->click();
    BaseDataWidget* skip = choose_type(*window, 1, "Gravity");
    choose(skip->instrument, "Gravimeter T");
    skip->data_path->setText("skip");
    // A dataset whose path is the word "skip" adds nothing to the count, although its row is in
    // use with a type and an instrument.
    QCOMPARE(window->file_count(), 5);
}

void TestMainWindow::directory_choosers() {
    auto window = open_window();
    QVERIFY(window);
    // The reply is queued before the click, because the chooser opens and is answered inside
    // click().
    recorder->choose("/data/cruises/out");
    window->destination_select->click();
    QCOMPARE(recorder->choosers().size(), 1);
    QCOMPARE(recorder->choosers()[0].title, QStringLiteral("Select Package Destination Directory"));
    // Nothing known yet: the home directory rather than the file system's root.
    QCOMPARE(recorder->choosers()[0].start, QDir::homePath());
    QCOMPARE(recorder->choosers()[0].kind, ChooserSpec::Directory);
    QCOMPARE(window->destination_path->text(), QStringLiteral("/data/cruises/out"));
    // The parent of the chosen folder is remembered and not the folder itself: "/data/cruises/out"
    // gives "/data/cruises", so the next chooser can show the neighbours of the last choice.
    QCOMPARE(window->default_directory, QStringLiteral("/data/cruises"));
    // A cancelled chooser leaves the field and the remembered directory as they were.
    window->docs_path->setText("/data/docs");
    // The temporary directory exists on the machine that runs the test, which the fallback needs:
    // a remembered folder that is not there would be passed over.
    window->default_directory = QDir::tempPath();
    window->docs_select->click(); // cancelled
    QCOMPARE(recorder->choosers()[1].title, QStringLiteral("Select Cruise Documentation Directory"));
    // The field's path and the last folder are not there: the last chooser's folder.
    QCOMPARE(recorder->choosers()[1].start, QDir::tempPath());
    QCOMPARE(window->docs_path->text(), QStringLiteral("/data/docs"));
    QCOMPARE(window->default_directory, QDir::tempPath());
}

void TestMainWindow::loading_and_clearing_show_only_that_record() {
    // A blank form as a new window shows it, apart from the record's names.
    ordered_json blank;
    {
        // This window lives in a block of its own and is gone before the sparse record is
        // inserted, so its snapshot owes nothing to any record.
        auto fresh = open_window();
        QVERIFY(fresh);
        blank = snapshot(*fresh);
    }
    // A record with only its names, as an import of a sparse row or an older program leaves it.
    QVERIFY(execute_sql(sandbox->path("database", "cruiseData.sqlite"),
                        {"INSERT INTO CRUISE_DATA (PACKAGE_ID, CRUISE_ID) VALUES ('SPARSE1', 'SPARSE1')"}));
    auto window = open_window();
    QVERIFY(window);
    // A full record is on the form before the sparse one is picked. Whatever loading fails to
    // reset would then be left over from FULL1 and show up in the comparison.
    QTest::keyClicks(window->cruise_id, "FULL1");
    fill_seed_entries(*window);
    window->master_release_date->setDate(QDate(2030, 1, 31));
    window->docs_path->setText("/data/docs");
    window->cruise_title->setText("Full title");
    window->omics->omics_yes_button->setChecked(true);
    window->omics->omics_accession->setText("PRJNA1");
    choose(window->omics->omics_poc, seed::scientist);
    BaseDataWidget* row = choose_type(*window, 0, "Gravity");
    choose(row->instrument, "Gravimeter T");
    recorder->answer(QMessageBox::No);
    QCOMPARE(window->save_data("saving"), QString());

    choose(window->package_id, "SPARSE1");
    // The columns the sparse record lacks must show as on a new form, so the expected form is the
    // blank one with just the two names replaced.
    ordered_json expected = blank;
    expected["cruise_id"] = "SPARSE1";
    expected["package_id"] = "SPARSE1";
    QCOMPARE(dump_json_text(snapshot(*window)), dump_json_text(expected));
    // Saving it writes none of the other record's values.
    QCOMPARE(window->save_data(), QString());
    // Single fields are compared as whole texts. Sponsors are stored as a JSON list with names
    // inside, so there the check looks for the name anywhere in the text.
    for (const char* column :
         {"SHIP", "SEA_AREA", "METADATA_AUTHOR", "DOCS_PATH", "CRUISE_TITLE", "SPONSORS"})
        QVERIFY2(!QStringList({seed::ship, seed::sea, seed::author, "/data/docs", "Full title"})
                         .contains(stored("SPARSE1", column).toString()) &&
                     !stored("SPARSE1", column).toString().contains(seed::org_one),
                 column);
    QCOMPARE(stored("SPARSE1", "OMICS").toString(), QStringLiteral("{}"));
    QVERIFY(stored("SPARSE1", "DATASETS").isNull());
    // A date field holds some date even when the record has none. The blank form shows today, and
    // saving the sparse record writes that date.
    QCOMPARE(stored("SPARSE1", "DEPARTURE_TIME").toString(), QDate::currentDate().toString(Qt::ISODate));

    // Clear Form after the full record gives the form of a new window.
    choose(window->package_id, "FULL1");
    QCOMPARE(window->cruise_id->text(), QStringLiteral("FULL1"));
    window->clear_form();
    QCOMPARE(dump_json_text(snapshot(*window)), dump_json_text(blank));
    QVERIFY(window->id.isNull());
}

void TestMainWindow::typed_texts_kept_exactly_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("angle brackets and a line break")
        << QStringLiteral("Channels <a> and <b> were swapped\nsee log 12");
    // The text holds both "&" and "&amp;". Decoding it anywhere would turn the second into the
    // first, and escaping it would lengthen both, so either slip changes the text.
    QTest::newRow("ampersands and an entity") << QStringLiteral("T & S &amp; <br> &lt;");
    // Tabs, an empty line and two blanks in a row are what HTML handling would fold into single
    // blanks.
    QTest::newRow("tabs and blank lines") << QStringLiteral("a\tb\n\n\tindented  two blanks");
    QTest::newRow("non-ASCII") << QStringLiteral("\u00e5 \u00fc \u2202 \U0001D11E \u05e9\u05dc\u05d5\u05dd");
    // Text of this form is what Qt's automatic detection takes for rich text. Anything but
    // plain-text handling would show a bold x and lose the tags.
    QTest::newRow("markup that looks like a document")
        << QStringLiteral("<html><body><b>x</b></body></html>");
}

void TestMainWindow::typed_texts_kept_exactly() {
    QFETCH(QString, text);
    {
        // The first window is destroyed at the end of this block, so the second one below has only
        // the stored record to show.
        auto window = open_window();
        QVERIFY(window);
        QTest::keyClicks(window->cruise_id, "TX1");
        BaseDataWidget* row = choose_type(*window, 0, "Gravity");
        choose(row->instrument, "Gravimeter T");
        row->comment->setPlainText(text);
        window->omics->omics_yes_button->setChecked(true);
        window->omics->omics_comment->setPlainText(text);
        window->purpose->setPlainText(text);
        QCOMPARE(window->save_data(), QString());
    }
    // The stored texts are kept as they are, to be compared again after the second save. A record
    // that is opened and saved without a change must not differ in a single character.
    const QString datasets = stored("TX1", "DATASETS").toString();
    const QString omics = stored("TX1", "OMICS").toString();
    // The two comments sit inside JSON, where line breaks and quotes are escaped, so they are
    // parsed before comparing. The purpose has a column of its own and is compared directly.
    QCOMPARE(json_string(parse_json(datasets).at(0), "data_comment"), text);
    QCOMPARE(json_string(parse_json(omics), "omics_comment"), text);
    QCOMPARE(stored("TX1", "PURPOSE_TEXT").toString(), text);

    // Reopened in a new window: shown exactly as stored, and saved again unchanged.
    auto window = open_window();
    QVERIFY(window);
    choose(window->package_id, "TX1");
    QCOMPARE(row_widget(*window, 0)->comment->toPlainText(), text);
    QCOMPARE(window->omics->omics_comment->toPlainText(), text);
    QCOMPARE(window->purpose->toPlainText(), text);
    QCOMPARE(window->save_data(), QString());
    QCOMPARE(stored("TX1", "DATASETS").toString(), datasets);
    QCOMPARE(stored("TX1", "OMICS").toString(), omics);
    QCOMPARE(stored("TX1", "PURPOSE_TEXT").toString(), text);
}

void TestMainWindow::unlisted_values_kept() {
    {
        auto window = open_window();
        QVERIFY(window);
        QTest::keyClicks(window->cruise_id, "UL1");
        fill_seed_entries(*window);
        QCOMPARE(window->save_data(), QString());
    }
    // Hidden, or renamed in the lists, after the record was saved.
    QVERIFY(execute_sql(
        sandbox->path("database", "sourceData.sqlite"),
        {QStringLiteral("UPDATE SHIPS SET USE = 'N' WHERE NAME = '%1'").arg(seed::ship),
         QStringLiteral("UPDATE SEAS SET NAME = 'Renamed Sea' WHERE NAME = '%1'").arg(seed::sea)}));
    QVERIFY(
        execute_sql(sandbox->path("database", "localData.sqlite"),
                    {QStringLiteral("UPDATE PEOPLE SET USE = 'N' WHERE NAME = '%1'").arg(seed::scientist)}));
    // Opened after the lists were changed, so its boxes are filled without the old ship, sea and
    // scientist. Loading the record has to bring the three values in by itself.
    auto window = open_window();
    QVERIFY(window);
    choose(window->package_id, "UL1");
    // The three boxes cover a hidden ship, a renamed sea and a hidden scientist. The italic font
    // is what tells the user that the value is not from the list.
    for (QComboBox* box : {static_cast<QComboBox*>(window->ship), static_cast<QComboBox*>(window->sea_area),
                           static_cast<QComboBox*>(window->scientists->selectors().first())}) {
        QVERIFY2(shows_unlisted(box), qPrintable(box->currentText()));
        QVERIFY(box->font().italic());
    }
    QCOMPARE(window->ship->currentText(), seed::ship);
    QCOMPARE(window->sea_area->currentText(), seed::sea);
    // Saving again without touching the boxes must write the old names back and not a placeholder
    // or the new name of the sea.
    QCOMPARE(window->save_data(), QString());
    QCOMPARE(stored("UL1", "SHIP").toString(), seed::ship);
    QCOMPARE(stored("UL1", "SEA_AREA").toString(), seed::sea);
    QVERIFY(stored("UL1", "SCIENTISTS").toString().contains(seed::scientist));
    // The checks name each: critical where the run needs the value, a warning otherwise.
    const auto [critical, warnings] = window->validate();
    // filter() returns the messages that contain the text, so a size of 1 means that the ship is
    // reported, and just once. The whole list is printed on failure.
    QVERIFY2(
        critical.filter(
                    QStringLiteral("The ship name \"%1\" of this record is not in its list").arg(seed::ship))
                .size() == 1,
        qPrintable(critical.join('|')));
    QVERIFY2(
        warnings.filter(QStringLiteral("\"%1\" of this record is not in its list").arg(seed::sea)).size() ==
            1,
        qPrintable(warnings.join('|')));
    QVERIFY2(warnings.filter(QStringLiteral("scientist \"%1\"").arg(seed::scientist)).size() == 1,
             qPrintable(warnings.join('|')));
}

void TestMainWindow::failed_save_on_closing_keeps_window() {
    // The window is put in the fixture's member and not in a local variable as in the other tests.
    window = open_window();
    QVERIFY(window);
    window->show();
    window->cruise_title->setText("Typed but no cruise ID");
    recorder->answer(QMessageBox::Yes); // save before exiting
    // close() returns false when the window refuses the close event. Here the user asked to save
    // first, and the save was refused for want of a cruise ID, so closing would lose the typed
    // title.
    QVERIFY(!window->close());
    QCOMPARE(recorder->boxes().size(), 2);
    QCOMPARE(recorder->boxes()[0].title, QStringLiteral("Possible Information Loss"));
    QCOMPARE(recorder->boxes()[1].title, QStringLiteral("Cruise ID Required"));
    QVERIFY(exits.isEmpty());
    QVERIFY(window->isVisible());
    QCOMPARE(window->cruise_title->text(), QStringLiteral("Typed but no cruise ID"));
    // Once the save can go through, "Yes" ends the program.
    QTest::keyClicks(window->cruise_id, "CL1");
    // One reply is enough this time: the save goes through, and the exit with code 0 follows
    // without a further question to answer.
    recorder->answer(QMessageBox::Yes);
    window->close();
    QCOMPARE(exits, QList<int>{0});
    QCOMPARE(stored("CL1", "CRUISE_TITLE").toString(), QStringLiteral("Typed but no cruise ID"));
}

// Creates the application object and runs the slots. The class is declared in a source file and
// not in a header, so its moc output has to be included here, after the class.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
