// The people and organization editor driven as a user drives it from the main window: opening it, creating,
// editing, renaming and hiding entries, name conflicts, failed writes, closing, and the main window's lists
// after the editor has closed. Every dialog is answered through the dialog seam.

#include "gui/my_combo_box.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "orvelle/packaging.h"
#include "orvelle/pers_org_edit.h"
#include "records/database.h"
#include "support/reference_seed.h"
#include "support/sandbox.h"
#include "support/widget_helpers.h"
#include "support/window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

// A person with every column filled, so that loading and saving it unchanged changes nothing.
const QString dana = QStringLiteral("Dana Full");
// A fixed value, so that a UUID kept from the stored entry can be told from one made while saving.
const QString dana_uuid = QStringLiteral("4d5e6f70-4444-4555-b666-777788889999");
// Given explicitly, because the ID shows whether a save changed the stored row or added another.
// The rename case below repeats the number as text in "Dana New:ID=50", so both must be changed
// together.
constexpr int dana_id = 50;

// Accepts only lower-case version 4 UUIDs without braces: the third group must start with 4 and
// the fourth with 8, 9, a or b.
const QRegularExpression
    uuid_v4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// Rows of a table by name, read through a connection of their own.
QMap<QString, QVariantMap> table_rows(const QString& table) {
    // The rows are keyed by NAME, so the size of the result is the number of different names in
    // the table.
    QMap<QString, QVariantMap> rows;
    // A separate connection sees only what has been committed. A row found here has therefore
    // really been saved and is not just pending in the editor's own connection.
    QSqlDatabase db = database_connect("localData.sqlite");
    {
        // The extra block ends the query's life before the connection is closed, because a query
        // must not outlive the connection it runs on.
        QSqlQuery query = run_query(db, QStringLiteral("SELECT * FROM %1").arg(table));
        while (query.next()) {
            QVariantMap row;
            // The column names come from the result itself, which lets one helper read both tables
            // although ORGANIZATIONS has no ORCID column.
            for (int i = 0; i < query.record().count(); ++i)
                row.insert(query.record().fieldName(i), query.value(i));
            rows.insert(row.value("NAME").toString(), row);
        }
    }
    database_close(db);
    return rows;
}

// Tests compare the whole list, so a missing dialog, an additional one or a changed order fails,
// not only a wrong title.
QVector<QString> titles(const DialogRecorder& recorder) {
    QVector<QString> list;
    for (const MessageSpec& box : recorder.boxes())
        list.append(box.title);
    return list;
}

// Edits given as "field=value" on the editor's line edits; "no" and "yes" pick the display flag.
void apply_edits(PersOrgEdit& editor, const QStringList& edits) {
    for (const QString& edit : edits) {
        if (edit == QLatin1String("no") || edit == QLatin1String("yes")) {
            editor.findChild<QRadioButton*>(edit)->setChecked(true);
            continue;
        }
        // The field name is the object name of a line edit. The value is all that follows the
        // first "=", so "name=" empties the field and a value may itself contain "=".
        const QString field = edit.section('=', 0, 0);
        auto* line = editor.findChild<QLineEdit*>(field);
        // A failed check in a helper returns from the helper only; the failure is recorded, but
        // the calling test carries on with its next statement.
        QVERIFY2(line, qPrintable(field));
        line->setText(edit.section('=', 1));
    }
}

void load(PersOrgEdit& editor, const QString& name) {
    // Index 0 is the selector's prompt and -1 means not found, so only an index above 0 is an
    // entry. Setting it as the current index is what makes the editor fill its form.
    const int index = editor.selector->findText(name);
    QVERIFY2(index > 0, qPrintable(name));
    editor.selector->setCurrentIndex(index);
}

} // namespace

// Every test starts with fresh windows from init() and ends with cleanup(). Dialogs are answered
// from a queue in the recorder, so replies are queued before the action that raises the dialogs,
// in the order in which they will appear, and the recorded boxes are checked afterwards.
class TestPersOrgEdit : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void opening_data();
    void opening();
    void create_person();
    void organization_mode();
    void save_outcomes_data();
    void save_outcomes();
    void clear_then_new_entry();
    void failed_create_then_success();
    void closing_data();
    void closing();
    void main_window_lists_follow_editor();
    void refused_save_keeps_entries();

private:
    PersOrgEdit* open_editor(bool person = true);
};

void TestPersOrgEdit::init() {
    QVERIFY(set_up_windows());
    // The entry goes in between the two set-up steps: the sandbox must exist to hold the database,
    // and the main window must not be open yet, as its lists do not notice rows added later until
    // they are refreshed.
    QVERIFY(
        execute_sql(sandbox->path("database", "localData.sqlite"),
                    {QStringLiteral("INSERT INTO PEOPLE (ID, NAME, ORGANIZATION, POSITION, ORCID, STREET, "
                                    "CITY, STATE, ZIP, COUNTRY, EMAIL, PHONE, UUID, USE) VALUES (%1, '%2', "
                                    "'Org One', 'Chief', '0000-0001', '1 Main St', 'Boulder', 'CO', '80305', "
                                    "'USA', 'dana@example.org', '555-0101', '%3', 'Y')")
                         .arg(dana_id)
                         .arg(dana, dana_uuid)}));
    QVERIFY(open_main_window());
}

void TestPersOrgEdit::cleanup() {
    tear_down_windows();
}

// Opens the editor the way the main window does, with no package record being worked on.
PersOrgEdit* TestPersOrgEdit::open_editor(bool person) {
    // The reply is there for the question about a missing cruise ID. Clearing the recorder
    // afterwards lets the calling test start with its own replies and an empty list of boxes.
    recorder->answer(0); // "Continue"
    window->edit_pers_org(person);
    recorder->clear();
    // The editor is a child of the main window and is looked up there. The result is null when
    // none was opened, so callers check it before use.
    return window->findChild<PersOrgEdit*>();
}

// An empty cruise means that a title is typed without a cruise ID, "<nothing>" leaves the form
// untouched, and other text is typed as the cruise ID. The reply is the position of a custom
// button, 0 for "Continue" and 1 for "Cancel", or Escape, which has the same effect as "Cancel".
void TestPersOrgEdit::opening_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("cruise");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QVector<QString>>("boxes");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("person");

    const QVector<QString> ask = {"Potential User Data Loss"};
    QTest::newRow("people, no cruise ID, Continue") << "people"
                                                    << "" << 0 << ask << true << true;
    QTest::newRow("people, no cruise ID, Cancel") << "people"
                                                  << "" << 1 << ask << false << true;
    QTest::newRow("people, no cruise ID, Escape")
        << "people"
        << "" << int(DialogRecorder::Escape) << ask << false << true;
    QTest::newRow("omics people, no cruise ID") << "omics"
                                                << "" << 0 << ask << true << true;
    QTest::newRow("organizations, no cruise ID") << "organizations"
                                                 << "" << 0 << ask << true << false;
    // Nothing entered: nothing can be lost, nothing is asked.
    QTest::newRow("people, nothing entered") << "people"
                                             << "<nothing>" << 0 << QVector<QString>() << true << true;
    // A typed cruise ID is saved as a record first, without any question.
    QTest::newRow("people, typed cruise ID") << "people"
                                             << "ED0101" << 0 << QVector<QString>() << true << true;
    QTest::newRow("organizations, typed cruise ID") << "organizations"
                                                    << "ED0101" << 0 << QVector<QString>() << true << false;
}

void TestPersOrgEdit::opening() {
    QFETCH(QString, button);
    QFETCH(QString, cruise);
    QFETCH(int, reply);
    QFETCH(QVector<QString>, boxes);
    QFETCH(bool, opens);
    QFETCH(bool, person);

    window->show();
    // The check of hasFocus() further down can only succeed in an active window, so the test waits
    // for that first.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Starting on another tab gives the later check its meaning: after "Cancel" the current tab
    // must be 0, which shows that the window switched back to it.
    window->tabs->setCurrentIndex(1);
    if (cruise.isEmpty()) {
        QTest::keyClicks(window->cruise_title, "entered without a cruise ID");
    } else if (cruise != "<nothing>") {
        window->cruise_id->setFocus();
        QTest::keyClicks(window->cruise_id, cruise);
    }
    // Queued for every row, including those that expect no question; for these the empty list of
    // titles shows that none was asked.
    recorder->answer(reply);
    QPushButton* clicked = button == "people"  ? window->create_new_person
                           : button == "omics" ? window->omics->create_new_person
                                               : window->create_new_organization;
    clicked->click();

    QCOMPARE(titles(*recorder), boxes);
    if (!boxes.isEmpty()) {
        const MessageSpec& box = recorder->boxes()[0];
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.text,
                 QStringLiteral(
                     "You have not entered a Cruise ID. Any information you have entered since the last "
                     "save will be lost. If you are just adding people and organizations to Orvelle, "
                     "click \"Continue\" to proceed. Otherwise click \"Cancel\" to go back and enter a "
                     "Cruise ID."));
        QCOMPARE(box.custom_buttons.size(), 2);
        QCOMPARE(box.custom_buttons[0].text, QStringLiteral("Continue"));
        QCOMPARE(box.custom_buttons[1].text, QStringLiteral("Cancel"));
    }
    PersOrgEdit* editor = window->findChild<PersOrgEdit*>();
    QCOMPARE(editor != nullptr, opens);
    if (!opens) {
        QCOMPARE(window->tabs->currentIndex(), 0);
        // The focus may arrive only after events have been processed, so this check is repeated
        // for a while instead of being made once.
        QTRY_VERIFY(window->cruise_id->hasFocus());
        return;
    }
    QCOMPARE(editor->person, person);
    QVERIFY(editor->isVisible());
    // The editor is a window of its own and yet has the main window as its parent, which is why
    // findChild() can find it there.
    QVERIFY(editor->isWindow());
    QCOMPARE(editor->parentWidget(), window.get());
    QCOMPARE(editor->objectName(), QStringLiteral("PersOrgEditor"));
    if (!cruise.isEmpty() && cruise != "<nothing>") {
        // The entries were saved as a record before the editor opened.
        QCOMPARE(window->package_id->currentText(), cruise);
        QVERIFY(!window->id.isNull());
    }
    // The main window stays usable.
    QVERIFY(!editor->isModal());
    QVERIFY(window->isEnabled());
}

// Follows one new entry from the blank form to the stored row, then saves the same form again. The
// first save turns the form from a new entry into the editing of a stored one, so the second has
// something to compare with and adds no row.
void TestPersOrgEdit::create_person() {
    PersOrgEdit* editor = open_editor();
    QVERIFY(editor);
    QCOMPARE(editor->windowTitle(), QStringLiteral("People Editor"));
    QCOMPARE(editor->selector->itemText(0),
             QStringLiteral("Select existing person to edit or enter new person's info below"));
    // Every entry whatever its flag, in plain order.
    QCOMPARE(items(editor->selector).mid(1),
             QStringList({seed::author, dana, "Hidden Person", seed::scientist}));
    QCOMPARE(editor->name_label->text(), QStringLiteral("Name (First Last)"));
    // A freshly opened editor suggests a country, unlike one emptied with clear(), where this
    // field is blank too.
    QCOMPARE(editor->country->text(), QStringLiteral("USA"));
    // No display flag is chosen at the start. The entry is nevertheless stored with USE "Y", as
    // the expected row below shows, so an unmade choice counts as shown.
    QVERIFY(!editor->yes->isChecked() && !editor->no->isChecked());
    QVERIFY(!editor->pos_org_widget->isHidden() && !editor->orcid->isHidden());
    QVERIFY(editor->id.isNull());
    QCOMPARE(editor->status, QStringLiteral("new"));

    // Country, UUID and display flag are not entered. The row must still get the suggested "USA",
    // a newly made UUID and "Y".
    apply_edits(*editor, {"name=Carol Cole", "position=Data Manager", "organization=Org One",
                          "orcid=0000-0002", "street=2 Ocean Rd", "city=Newport", "state=OR", "zip=97365",
                          "phone=555-0102", "email=carol@example.org"});
    // "No" to the question about leaving keeps the editor open, which the checks on its form and
    // the second save need.
    recorder->answer(QMessageBox::No);
    editor->save_button->click();

    QCOMPARE(titles(*recorder), QVector<QString>({"Entry Updated"}));
    QCOMPARE(recorder->boxes()[0].text,
             QStringLiteral("Carol Cole has been updated. Do you want to exit editor?"));
    QCOMPARE(recorder->boxes()[0].default_button, QMessageBox::Yes);
    const QVariantMap row = table_rows("PEOPLE").value("Carol Cole");
    QVERIFY(!row.isEmpty());
    const QVariantMap expected = {{"NAME", "Carol Cole"},
                                  {"POSITION", "Data Manager"},
                                  {"ORGANIZATION", "Org One"},
                                  {"ORCID", "0000-0002"},
                                  {"STREET", "2 Ocean Rd"},
                                  {"CITY", "Newport"},
                                  {"STATE", "OR"},
                                  {"ZIP", "97365"},
                                  {"COUNTRY", "USA"},
                                  {"PHONE", "555-0102"},
                                  {"EMAIL", "carol@example.org"},
                                  {"USE", "Y"}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(row.value(it.key()).toString(), it.value().toString());
    const QString made = row.value("UUID").toString();
    QVERIFY2(uuid_v4.match(made).hasMatch(), qPrintable(made));
    // After the save the form holds the UUID and the ID of the new row. This ties it to that row,
    // so the next save compares with it instead of inserting it again.
    QCOMPARE(editor->uuid->text(), made);
    QCOMPARE(editor->id, row.value("ID"));
    // The selector is refilled and shows its prompt; the form keeps the entry.
    QVERIFY(items(editor->selector).contains("Carol Cole"));
    QCOMPARE(editor->selector->currentIndex(), 0);
    QCOMPARE(editor->name->text(), QStringLiteral("Carol Cole"));

    // A second save of the same form finds nothing to do.
    recorder->clear();
    editor->save_button->click();
    QCOMPARE(titles(*recorder), QVector<QString>({"Nothing Changed"}));
    QCOMPARE(recorder->boxes()[0].text,
             QStringLiteral("Nothing appears to have been changed so nothing to save."));
    // Four people were there at the start, as the selector showed, and Carol Cole makes five; the
    // second save has added none.
    QCOMPARE(table_rows("PEOPLE").size(), 5);
}

void TestPersOrgEdit::organization_mode() {
    PersOrgEdit* editor = open_editor(false);
    QVERIFY(editor);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Organization Editor"));
    QCOMPARE(editor->selector->itemText(0),
             QStringLiteral("Select existing organization to edit or enter new organization's info below"));
    QCOMPARE(editor->name_label->text(), QStringLiteral("Organization Name"));
    QVERIFY(editor->pos_org_widget->isHidden());
    QVERIFY(editor->orcid->isHidden() && editor->orcid_label->isHidden());
    QCOMPARE(items(editor->selector).mid(1), QStringList({seed::org_one, seed::org_two}));

    // Org Two has a null UUID: loading and updating keeps the typed (empty) UUID, no UUID is made.
    load(*editor, seed::org_two);
    QCOMPARE(editor->uuid->text(), QString());
    QVERIFY(editor->yes->isChecked());
    apply_edits(*editor, {"city=Seattle"});
    // Two dialogs follow each other in this save: the first asks whether to update or to create
    // and is answered by button position, the second asks about leaving the editor and is answered
    // by a standard button.
    recorder->answer(0); // "Update"
    recorder->answer(QMessageBox::No);
    editor->save();
    QCOMPARE(titles(*recorder), QVector<QString>({"Updating Entry", "Entry Updated"}));
    QCOMPARE(recorder->boxes()[0].icon, QMessageBox::NoIcon);
    QCOMPARE(table_rows("ORGANIZATIONS").value(seed::org_two).value("CITY").toString(),
             QStringLiteral("Seattle"));
    // A null column and an empty one both read as an empty string here, so the check holds for
    // either.
    QCOMPARE(table_rows("ORGANIZATIONS").value(seed::org_two).value("UUID").toString(), QString());

    // A new organization gets a UUID; nothing reaches the people table.
    editor->clear();
    // The two person fields still exist in organization mode, only hidden, so text can be put into
    // them. It must not reach the database: the table has no ORCID column, and the save succeeds
    // all the same.
    apply_edits(*editor, {"name=Ocean Lab", "orcid=ignored", "position=ignored"});
    recorder->clear();
    recorder->answer(QMessageBox::No);
    editor->save();
    const QVariantMap row = table_rows("ORGANIZATIONS").value("Ocean Lab");
    QVERIFY(uuid_v4.match(row.value("UUID").toString()).hasMatch());
    QCOMPARE(row.value("USE").toString(), QStringLiteral("Y"));
    QVERIFY(!row.contains("ORCID"));
    // Both modes share one editor class, so this makes sure that the mode also decides which table
    // is written.
    QVERIFY(!table_rows("PEOPLE").contains("Ocean Lab"));
}

void TestPersOrgEdit::save_outcomes_data() {
    QTest::addColumn<QString>("loaded");    // entry chosen in the selector, empty for a new entry
    QTest::addColumn<QStringList>("edits"); // field=value, or yes/no for the display flag
    QTest::addColumn<QList<int>>("replies");
    QTest::addColumn<QVector<QString>>("boxes");
    QTest::addColumn<QStringList>("expected"); // "name:COLUMN=value" checks; "name:-" means no such row
    QTest::addColumn<int>("added");            // rows the save adds

    const QVector<QString> conflict = {"Name Already Exists"};
    const QVector<QString> updated = {"Updating Entry", "Entry Updated"};
    // These are button positions in the "Updating Entry" dialog, whose buttons are custom. The
    // "Entry Updated" dialog has standard buttons, so a list of replies can mix positions with
    // values such as QMessageBox::No.
    const int update = 0;
    const int create_new = 1;
    const QString dana_row = dana + QStringLiteral(":ID=%1").arg(dana_id);

    QTest::newRow("new entry, name in use")
        << "" << QStringList{"name=" + seed::author} << QList<int>() << conflict
        << QStringList{seed::author + ":UUID=" + seed::author_uuid} << 0;
    // Names must be unique among all entries, and hiding one does not free its name.
    QTest::newRow("new entry, name of a hidden entry")
        << "" << QStringList{"name=Hidden Person"} << QList<int>() << conflict
        << QStringList{"Hidden Person:USE=N"} << 0;
    // Every field typed as the stored entry has it: still a second entry of that name, not an unchanged one.
    const QStringList dana_typed = {
        "name=" + dana,           "organization=Org One", "position=Chief",   "orcid=0000-0001",
        "street=1 Main St",       "city=Boulder",         "state=CO",         "zip=80305",
        "email=dana@example.org", "phone=555-0101",       "uuid=" + dana_uuid};
    QTest::newRow("new entry typed as a stored one, no flag chosen")
        << "" << dana_typed << QList<int>() << conflict << QStringList{dana_row} << 0;
    QTest::newRow("new entry typed as a stored one, shown")
        << "" << (dana_typed + QStringList{"yes"}) << QList<int>() << conflict << QStringList{dana_row} << 0;
    QTest::newRow("empty name") << "" << QStringList{"name="} << QList<int>()
                                << QVector<QString>{"Can Not Save"} << QStringList() << 0;
    // This works only because the seeded entry has no null column; with one, the next case applies
    // and the save counts as a change.
    QTest::newRow("loaded, unchanged") << dana << QStringList() << QList<int>()
                                       << QVector<QString>{"Nothing Changed"} << QStringList{dana_row} << 0;
    // A null column reads as an empty field, which counts as a change.
    QTest::newRow("loaded with null columns, unchanged")
        << seed::author << QStringList() << QList<int>{update, QMessageBox::No} << updated
        << QStringList{seed::author + ":ORCID=", seed::author + ":UUID=" + seed::author_uuid} << 0;
    // An update keeps the row: the new name carries ID 50 and the old UUID, the old name is gone
    // and the number of rows stays the same.
    QTest::newRow("rename, Update") << dana << QStringList{"name=Dana New"}
                                    << QList<int>{update, QMessageBox::No} << updated
                                    << QStringList{dana + ":-", "Dana New:ID=50",
                                                   "Dana New:UUID=" + dana_uuid}
                                    << 0;
    // The stored entry keeps its name and ID, and a second row is added from what the form shows,
    // including the UUID, because that field is not empty.
    QTest::newRow("rename, Create New")
        << dana << QStringList{"name=Dana New"} << QList<int>{create_new, QMessageBox::No} << updated
        << QStringList{dana_row, "Dana New:UUID=" + dana_uuid, "Dana New:ORCID=0000-0001"} << 1;
    // The conflict is found before the question whether to update or to create, so it is the only
    // dialog and no reply is needed.
    QTest::newRow("rename to a name in use")
        << dana << QStringList{"name=" + seed::author} << QList<int>() << conflict
        << QStringList{dana_row, seed::author + ":PHONE=555-0100"} << 0;
    QTest::newRow("changed phone, Update")
        << dana << QStringList{"phone=555-0199"} << QList<int>{update, QMessageBox::No} << updated
        << QStringList{dana + ":PHONE=555-0199", dana_row} << 0;
    // "Create New" with an unchanged name would give a second entry of that name. The conflict can
    // only show after the choice has been made, so it comes as the second dialog, and the stored
    // phone number stays as it was.
    QTest::newRow("changed phone, Create New")
        << dana << QStringList{"phone=555-0199"} << QList<int>{create_new}
        << QVector<QString>{"Updating Entry", "Name Already Exists"} << QStringList{dana + ":PHONE=555-0101"}
        << 0;
    // Leaving the question with Escape does not update the entry; the outcome is the same as for
    // "Create New".
    QTest::newRow("changed phone, Escape")
        << dana << QStringList{"phone=555-0199"} << QList<int>{DialogRecorder::Escape}
        << QVector<QString>{"Updating Entry", "Name Already Exists"} << QStringList{dana + ":PHONE=555-0101"}
        << 0;
    // The display flag alone counts as a change, although no text field differs from the stored
    // entry.
    QTest::newRow("hidden from the lists") << dana << QStringList{"no"} << QList<int>{update, QMessageBox::No}
                                           << updated << QStringList{dana + ":USE=N"} << 0;
    QTest::newRow("emptied UUID, Update: no UUID is made")
        << dana << QStringList{"uuid="} << QList<int>{update, QMessageBox::No} << updated
        << QStringList{dana + ":UUID="} << 0;
    QTest::newRow("person columns written")
        << dana << QStringList{"organization=Org Two", "position=Lead", "orcid=0000-0009"}
        << QList<int>{update, QMessageBox::No} << updated
        << QStringList{dana + ":ORGANIZATION=Org Two", dana + ":POSITION=Lead", dana + ":ORCID=0000-0009"}
        << 0;
}

void TestPersOrgEdit::save_outcomes() {
    QFETCH(QString, loaded);
    QFETCH(QStringList, edits);
    QFETCH(QList<int>, replies);
    QFETCH(QVector<QString>, boxes);
    QFETCH(QStringList, expected);
    QFETCH(int, added);

    PersOrgEdit* editor = open_editor();
    QVERIFY(editor);
    if (!loaded.isEmpty())
        load(*editor, loaded);
    // The edits come after loading, since loading fills the form and would replace them.
    apply_edits(*editor, edits);
    const int rows_before = table_rows("PEOPLE").size();
    for (int reply : replies)
        recorder->answer(reply);
    editor->save_button->click();

    QCOMPARE(titles(*recorder), boxes);
    // The conflict is either the only dialog or follows the "Updating Entry" question, so both
    // ends of the list are looked at. Its text names what the form holds now, for example "Test
    // Author" typed over a loaded entry, not the name that was loaded.
    if (boxes.first() == QLatin1String("Name Already Exists") ||
        boxes.last() == QLatin1String("Name Already Exists"))
        QCOMPARE(
            recorder->boxes().last().text,
            QStringLiteral("The name %1 already exists. Check the pull-down for the existing entry for this "
                           "name. Orvelle requires unique names. If this is a new person or organization, "
                           "please modify the name to make it unique.")
                .arg(editor->name->text()));
    // Here the name is that of the stored entry: renaming "Dana Full" to "Dana New" must still ask
    // about "Dana Full".
    if (boxes.first() == QLatin1String("Updating Entry"))
        QCOMPARE(
            recorder->boxes()[0].text,
            QStringLiteral("You are editing the existing record for %1 . You can either update the existing "
                           "record or create a new record if you are using the existing record as a starting "
                           "point for creating a new entry.")
                .arg(loaded));
    if (boxes.first() == QLatin1String("Can Not Save"))
        QCOMPARE(recorder->boxes()[0].text,
                 QStringLiteral("You have not entered a name and information so there is nothing to save"));

    const QMap<QString, QVariantMap> rows = table_rows("PEOPLE");
    QCOMPARE(rows.size(), rows_before + added);
    for (const QString& check : expected) {
        // For example, "Dana New:ID=50" gives the name "Dana New" and the rest "ID=50", which is
        // then split into the column ID and the value 50. A name used in a check must not contain
        // a colon, as the first one ends it.
        const QString name = check.section(':', 0, 0);
        const QString rest = check.section(':', 1);
        if (rest == QLatin1String("-")) {
            QVERIFY2(!rows.contains(name), qPrintable(check));
            continue;
        }
        QVERIFY2(rows.contains(name), qPrintable(check));
        // An expected value left empty, as in "UUID=", matches a null column as well as an empty
        // one.
        QCOMPARE(rows.value(name).value(rest.section('=', 0, 0)).toString(), rest.section('=', 1));
    }
}

void TestPersOrgEdit::clear_then_new_entry() {
    PersOrgEdit* editor = open_editor();
    QVERIFY(editor);
    load(*editor, dana);
    QCOMPARE(editor->id.toInt(), dana_id);
    editor->clear_button->click();
    QVERIFY(editor->id.isNull());
    QCOMPARE(editor->selector->currentIndex(), 0);
    // This covers all line edits, the country included, so a cleared form differs from a newly
    // opened one: there the country is suggested and no display flag is chosen, here the country
    // is blank and "yes" is chosen.
    for (QLineEdit* field : editor->findChildren<QLineEdit*>())
        QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
    QVERIFY(editor->yes->isChecked());
    // Choosing the prompt loads nothing and keeps what the form shows.
    editor->name->setText("Eve Empty");
    // The first entry after the prompt is the seeded author, and choosing it replaces the typed
    // name. Going back to the prompt must then leave the author's name in the form, neither
    // emptying it nor bringing back the typed one.
    editor->selector->setCurrentIndex(1);
    editor->selector->setCurrentIndex(0);
    QCOMPARE(editor->name->text(), seed::author);
    editor->clear();
    editor->name->setText("Eve Empty");
    recorder->answer(QMessageBox::No);
    editor->save();
    const QVariantMap row = table_rows("PEOPLE").value("Eve Empty");
    QCOMPARE(row.value("COUNTRY").toString(), QString());
    // A blank field of a new entry is stored as an empty string and not as null. The string
    // comparison above cannot tell these apart, so this is checked separately.
    QVERIFY(!row.value("COUNTRY").isNull());
    QCOMPARE(row.value("USE").toString(), QStringLiteral("Y"));
    QVERIFY(uuid_v4.match(row.value("UUID").toString()).hasMatch());
}

void TestPersOrgEdit::failed_create_then_success() {
    PersOrgEdit* editor = open_editor();
    QVERIFY(editor);
    editor->name->setText("Frank Locked");

    // A second connection, as another running instance would,
    // holds the write lock (readers may still read) for the length of the save.
    QSqlDatabase holder = database_connect("localData.sqlite");
    QVERIFY(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
    editor->save();
    // The lock is released before the first check, because a failing check returns at once and
    // would leave the database locked. It also has to be gone for the second save to succeed.
    QSqlQuery(holder).exec("ROLLBACK");
    database_close(holder);

    QCOMPARE(titles(*recorder), QVector<QString>({"Error Saving"}));
    QCOMPARE(recorder->boxes()[0].icon, QMessageBox::Warning);
    QCOMPARE(recorder->boxes()[0].text,
             QStringLiteral(
                 "The error database is locked occurred while creating entry for Frank Locked.Please fix "
                 "and try saving again."));
    QVERIFY(editor->error);
    // The form must not be tied to a row that was never stored; a leftover ID would make the next
    // save look like an update.
    QVERIFY(editor->id.isNull());
    QVERIFY(!table_rows("PEOPLE").contains("Frank Locked"));
    // The UUID was made before the insert failed, and it stays in the form. The second save finds
    // the field filled and uses it instead of making another, which the last check confirms.
    const QString kept = editor->uuid->text();
    QVERIFY(uuid_v4.match(kept).hasMatch());

    // Nothing of the failed insert is left pending: the next save creates the entry once, with that UUID.
    recorder->clear();
    recorder->answer(QMessageBox::No);
    editor->save();
    QCOMPARE(titles(*recorder), QVector<QString>({"Entry Updated"}));
    QVERIFY(!editor->error);
    QCOMPARE(table_rows("PEOPLE").value("Frank Locked").value("UUID").toString(), kept);
}

// "closes" tells whether the editor goes away and "stored" whether the new person reached the
// database. They are separate, because an editor can close without having saved.
void TestPersOrgEdit::closing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("replies");
    QTest::addColumn<QVector<QString>>("boxes");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("stored");

    QTest::newRow("Cancel") << "Gina Kept" << QList<int>{QMessageBox::Cancel}
                            << QVector<QString>{"Unsaved Changes"} << false << false;
    QTest::newRow("Escape") << "Gina Kept" << QList<int>{DialogRecorder::Escape}
                            << QVector<QString>{"Unsaved Changes"} << false << false;
    QTest::newRow("No") << "Gina Kept" << QList<int>{QMessageBox::No} << QVector<QString>{"Unsaved Changes"}
                        << true << false;
    // Saved without the closing question.
    QTest::newRow("Yes") << "Gina Kept" << QList<int>{QMessageBox::Yes} << QVector<QString>{"Unsaved Changes"}
                         << true << true;
    // The answer "Yes" closes the editor even when the save it asked for is refused: the refusal
    // is shown, nothing is stored, and the editor is gone. The next row expects the same for a
    // name conflict.
    QTest::newRow("Yes with an empty name")
        << "" << QList<int>{QMessageBox::Yes} << QVector<QString>{"Unsaved Changes", "Can Not Save"} << true
        << false;
    QTest::newRow("Yes with a name in use")
        << seed::author << QList<int>{QMessageBox::Yes}
        << QVector<QString>{"Unsaved Changes", "Name Already Exists"} << true << false;
}

void TestPersOrgEdit::closing() {
    QFETCH(QString, name);
    QFETCH(QList<int>, replies);
    QFETCH(QVector<QString>, boxes);
    QFETCH(bool, closes);
    QFETCH(bool, stored);

    // Unlike a plain pointer, this one becomes null when the editor is deleted, and the last check
    // relies on that.
    QPointer<PersOrgEdit> editor = open_editor();
    QVERIFY(editor);
    editor->name->setText(name);
    // A change made elsewhere shows in the main window only once the editor refreshes it.
    QVERIFY(execute_sql(sandbox->path("database", "localData.sqlite"),
                        {"INSERT INTO PEOPLE (NAME, UUID, USE) VALUES ('Added Elsewhere', 'u', 'Y')"}));
    // The replies answer the closing question only. A save made from it does not ask again whether
    // to leave the editor, so "Yes" needs no second reply.
    for (int reply : replies)
        recorder->answer(reply);
    editor->close();

    QCOMPARE(titles(*recorder), boxes);
    const MessageSpec& box = recorder->boxes()[0];
    QCOMPARE(box.text, QStringLiteral("Save changes before closing?"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.default_button, QMessageBox::Yes);
    // The editor can still be asked after it has closed, because its deletion is deferred until
    // the posted events are sent further down.
    QCOMPARE(editor->isVisible(), !closes);
    // The row added from outside shows whether the main window has read its lists again. That must
    // happen when the editor closes and must not happen when closing was cancelled.
    QCOMPARE(items(window->metadata_author).contains("Added Elsewhere"), closes);
    QCOMPARE(items(window->metadata_author).contains("Gina Kept"), stored);
    QCOMPARE(table_rows("PEOPLE").contains("Gina Kept"), stored);
    if (closes) {
        // With no record being worked on, the refresh shows the blank form with its placeholders.
        for (const QComboBox* box :
             {static_cast<QComboBox*>(window->ship), static_cast<QComboBox*>(window->sea_area),
              static_cast<QComboBox*>(window->departure_port), static_cast<QComboBox*>(window->arrival_port)})
            QCOMPARE(box->currentIndex(), 0);
        // No event loop runs here that would carry out the deferred deletion, so the test triggers
        // it itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!editor); // a closed editor is gone; the next opening makes a new one
    }
}

void TestPersOrgEdit::main_window_lists_follow_editor() {
    // A package being worked on is saved when the editor opens and reloaded when it closes.
    window->show();
    QTest::keyClicks(window->cruise_id, "LS0101");
    window->cruise_title->setText("kept title");
    window->create_new_person->click();
    // The typed cruise ID lets the entries be saved as a record, so neither the question about
    // data loss nor another dialog appears.
    QVERIFY(recorder->boxes().isEmpty());
    QPointer<PersOrgEdit> people = window->findChild<PersOrgEdit*>();
    QVERIFY(people);
    people->name->setText("Zed Person");
    // The editor has to stay open after this save, as the same one is used to hide another person.
    recorder->answer(QMessageBox::No);
    people->save();
    // Hide a person: gone from every list of the main window, still in the editor.
    load(*people, seed::author);
    people->no->setChecked(true);
    // Replies to the two dialogs of this save: first "Update" by its position, then the question
    // about leaving, whose "Yes" closes the editor and refreshes the main window.
    recorder->answer(0);
    recorder->answer(QMessageBox::Yes); // close the editor
    people->save();
    QCOMPARE(titles(*recorder), QVector<QString>({"Entry Updated", "Updating Entry", "Entry Updated"}));
    // The closed editor must really be gone before the next one is opened; otherwise the search
    // for a child of that class could return the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!people);

    recorder->clear();
    window->create_new_organization->click();
    QPointer<PersOrgEdit> orgs = window->findChild<PersOrgEdit*>();
    QVERIFY(orgs);
    QVERIFY(!orgs->person);
    orgs->name->setText("Zed Org");
    recorder->answer(QMessageBox::Yes);
    orgs->save();
    QCOMPARE(titles(*recorder), QVector<QString>({"Entry Updated"}));

    // These three lists offer people. The casts give the members one common type, which a braced
    // list in a range-based loop needs.
    for (QComboBox* box : {static_cast<QComboBox*>(window->metadata_author),
                           static_cast<QComboBox*>(window->scientists->person_org),
                           static_cast<QComboBox*>(window->omics->omics_poc)}) {
        QVERIFY2(items(box).contains("Zed Person"), qPrintable(box->objectName()));
        QVERIFY2(!items(box).contains(seed::author), qPrintable(box->objectName()));
        QVERIFY(!items(box).contains("Zed Org"));
    }
    // Sponsors and funders are chosen from the organizations, so the new person must be missing
    // here just as the new organization is missing above.
    for (QComboBox* box : {static_cast<QComboBox*>(window->sponsors->person_org),
                           static_cast<QComboBox*>(window->funders->person_org)}) {
        QVERIFY(items(box).contains("Zed Org"));
        QVERIFY(!items(box).contains("Zed Person"));
    }
    // Closing an editor loads the current package again. The title was typed before the first
    // editor opened and is still there because opening it saved the record.
    QCOMPARE(window->package_id->currentText(), QStringLiteral("LS0101"));
    QCOMPARE(window->cruise_title->text(), QStringLiteral("kept title"));

    // The editor still offers the hidden person.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!orgs);
    PersOrgEdit* again = open_editor();
    QVERIFY(again);
    QVERIFY(items(again->selector).contains(seed::author));
}

void TestPersOrgEdit::refused_save_keeps_entries() {
    // Two saved packages; the first is loaded and its cruise ID retyped to the second's package ID.
    for (const char* cruise : {"RA0101", "RB0101"}) {
        // The form is cleared before each package, so the second is entered as a new record and
        // not as a change to the first.
        window->clear_form();
        QTest::keyClicks(window->cruise_id, cruise);
        window->cruise_title->setText(QStringLiteral("title of %1").arg(cruise));
        recorder->answer(QMessageBox::No);
        // An empty return value means that the save went through. The whole test depends on both
        // records existing.
        QCOMPARE(window->save_data("saving"), QString());
    }
    // Choosing a package in this list loads its record, and the check of the title below confirms
    // it. From here on the window is working on RA0101.
    window->package_id->setCurrentIndex(window->package_id->findText("RA0101", Qt::MatchExactly));
    QCOMPARE(window->cruise_title->text(), QStringLiteral("title of RA0101"));
    window->cruise_id->clear();
    QTest::keyClicks(window->cruise_id, "RB0101");
    window->cruise_title->setText("typed, not saved");
    recorder->clear();
    // The first dialog asks about changing the loaded record. Answering "Update" would give RA0101
    // the package ID of the other record, and that is what the second dialog refuses.
    recorder->answer(0); // "Update", refused by the name conflict
    window->create_new_person->click();
    QCOMPARE(titles(*recorder), QVector<QString>({"Overwrite Danger", "Name Conflict"}));
    // The refused save does not keep the editor from opening, so the typed entries are still
    // unsaved while it is open.
    QPointer<PersOrgEdit> editor = window->findChild<PersOrgEdit*>();
    QVERIFY(editor);

    recorder->answer(QMessageBox::No); // close without saving anything in the editor
    editor->close();
    // The refresh kept the typed entries instead of loading the record RB0101 over them.
    QCOMPARE(window->cruise_title->text(), QStringLiteral("typed, not saved"));
    // Had the record been loaded by the cruise ID shown, the title would now be "title of RB0101"
    // and the user's entries would be lost.
    QCOMPARE(window->cruise_id->text(), QStringLiteral("RB0101"));

    // A save that goes through ends that: the next refresh reloads the saved record again.
    window->cruise_id->clear();
    // An ID that no record uses yet, so the same "Update" that was refused before now succeeds.
    QTest::keyClicks(window->cruise_id, "RC0101");
    recorder->clear();
    recorder->answer(0);               // "Update"
    recorder->answer(QMessageBox::No); // "Data Updated"
    QCOMPARE(window->save_data("saving"), QString());
    QCOMPARE(titles(*recorder), QVector<QString>({"Overwrite Danger", "Data Updated"}));
    // This change is never saved, so it shows whether update_ui() reloads the record. The text
    // expected afterwards sounds odd but is right: "typed, not saved" was in the title field when
    // the save went through, so it is the stored title now.
    window->cruise_title->setText("changed after the save");
    window->update_ui();
    QCOMPARE(window->cruise_title->text(), QStringLiteral("typed, not saved"));
}

// The test uses real widgets and therefore needs the main function that creates a full
// QApplication, not the one without a GUI.
QTEST_MAIN(TestPersOrgEdit)
#include "test_pers_org_edit.moc"
