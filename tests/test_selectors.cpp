// The people, organization and project selectors: what they list, the contact and project lists they give,
// the project names they add, and how they are rebuilt from a stored list.

#include "bagger/json_text.h"
#include "gui/my_combo_box.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "records/database.h"
#include "support/fake_main_window.h"
#include "support/sandbox.h"
#include "support/widget_helpers.h"

#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// Item 0 of the scientist selector carries this prompt as ordinary text. The project selector
// handles its own prompt differently: it is listed as item 0, but while it is current the
// selector's text is empty.
const QString scientist_default = QStringLiteral("Select Scientist");
const QString project_default = QStringLiteral("Enter project name here or choose from drop-down menu");
const QString ada_uuid = QStringLiteral("0b0e8f0c-4a8e-4c47-9d0a-9f1f7b1d2c3e");

// Gives the current texts in selector order. A box with no current item contributes an empty
// string, so the result has as many entries as there are boxes.
QStringList texts(const QVector<MyComboBox*>& boxes) {
    QStringList result;
    for (MyComboBox* box : boxes)
        result.append(box->currentText());
    return result;
}

} // namespace

// The tests share one sandbox and one main window, both made in initTestCase, so a project row
// written by one test is still there for the next. Qt Test runs the slots in the order they are
// declared, which is why lists_and_texts, with its exact project list, has to stay ahead of the
// tests that add projects. Widgets are built afresh inside each test.
class TestSelectors : public QObject {
    Q_OBJECT

    std::unique_ptr<ResourceSandbox> sandbox;
    // Declared after the sandbox so that, even without cleanupTestCase, it is destroyed before the
    // sandbox.
    std::unique_ptr<FakeMainWindow> main;

    // Returns a new widget holding one selector, filled from PEOPLE as that table stands at the
    // time of the call. The caller owns it.
    std::unique_ptr<PeopleOrgWidget> scientists() {
        auto widget =
            std::make_unique<PeopleOrgWidget>(QIcon(), QStringLiteral("Scientist"), scientist_default);
        widget->initialize_list(main->local, QStringLiteral("PEOPLE"));
        return widget;
    }

    // As for scientists(), but filled from PROJECTS. Names stored by earlier tests are therefore
    // offered too.
    std::unique_ptr<ProjectWidget> projects() {
        auto widget = std::make_unique<ProjectWidget>(QIcon(), QStringLiteral("Project"), project_default);
        widget->initialize_list(main->local, QStringLiteral("PROJECTS"));
        return widget;
    }

    // Sets the selectors to the given names, adding selectors as needed; "<default>" is item 0, "<none>" no
    // item.
    static void choose(SelectorListWidget* widget, const QStringList& names) {
        // Selectors are added but not taken away: a widget that already has more selectors than
        // names keeps the rest as they were.
        while (widget->selectors().size() < names.size())
            widget->add_selector();
        for (int i = 0; i < names.size(); ++i) {
            MyComboBox* box = widget->selectors()[i];
            if (names[i] == QLatin1String("<default>"))
                box->setCurrentIndex(0);
            else if (names[i] == QLatin1String("<none>"))
                box->setCurrentIndex(-1);
            else if (box->isEditable())
                box->setEditText(names[i]);
            else
                box->setCurrentIndex(box->findText(names[i]));
        }
    }

    // Returns the number of rows with this name, except that a single row whose USE is not 'Y'
    // gives -1. So 0 means absent, 1 means stored once and in use, and 2 or more means duplicates.
    // "Old Project" as inserted below has count 1 and USE 'N', which gives -1.
    int project_rows(const QString& name) {
        QSqlQuery query = run_query(
            main->local, QStringLiteral("SELECT count(*), max(USE) FROM PROJECTS WHERE NAME = ?"), {name});
        // A count without GROUP BY yields exactly one row even when nothing matches. With a single
        // match, max(USE) is simply that row's USE.
        query.next();
        if (query.value(0).toInt() == 1)
            return query.value(1).toString() == QLatin1String("Y") ? 1 : -1;
        return query.value(0).toInt();
    }

private Q_SLOTS:
    void initTestCase() {
        sandbox = std::make_unique<ResourceSandbox>();
        QVERIFY(sandbox->ok());
        main = std::make_unique<FakeMainWindow>();
        // The tables are emptied first because the tests compare whole lists, and any row already
        // in the sandbox's database would show up in them.
        for (const char* table : {"PEOPLE", "ORGANIZATIONS", "PROJECTS"})
            main->exec(main->local, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // The people go in out of order and in mixed case. A plain byte-wise sort would give Ada,
        // Carl, bea; the expected Ada, bea, Carl shows that case is ignored.
        const QString person = QStringLiteral("INSERT INTO PEOPLE (NAME, UUID, USE) VALUES (?, ?, ?)");
        main->exec(main->local, person,
                   {QStringLiteral("Carl Zed"), QStringLiteral("c-uuid"), QStringLiteral("Y")});
        // An empty QVariant is bound as SQL NULL, giving a person whose uuid is missing rather
        // than empty.
        main->exec(main->local, person, {QStringLiteral("bea Null"), QVariant(), QStringLiteral("Y")});
        main->exec(main->local, person, {QStringLiteral("Ada Quill"), ada_uuid, QStringLiteral("Y")});
        // USE 'N' keeps this person out of the lists offered, while the row can still be looked up
        // by name.
        main->exec(main->local, person,
                   {QStringLiteral("Hidden Person"), QStringLiteral("h-uuid"), QStringLiteral("N")});
        // The same idea for projects: "Gamma" is inserted before "alpha" and must be listed after
        // it, and "Old Project" must not be offered.
        const QString project = QStringLiteral("INSERT INTO PROJECTS (NAME, USE) VALUES (?, ?)");
        main->exec(main->local, project, {QStringLiteral("Gamma"), QStringLiteral("Y")});
        main->exec(main->local, project, {QStringLiteral("alpha"), QStringLiteral("Y")});
        main->exec(main->local, project, {QStringLiteral("Old Project"), QStringLiteral("N")});
    }

    // The window goes first because it holds a connection to a database that the sandbox provides.
    void cleanupTestCase() {
        main.reset();
        sandbox.reset();
    }

    void lists_and_texts() {
        auto people = scientists();
        QCOMPARE(items(people->person_org),
                 (QStringList{scientist_default, "Ada Quill", "bea Null", "Carl Zed"}));
        QCOMPARE(people->add_button->text(), QStringLiteral(" Add Scientist"));
        // The click goes through the real button, so its connection to the adding of selectors is
        // tested too. The new selector must offer the same items as the first.
        QTest::mouseClick(people->add_button, Qt::LeftButton);
        QCOMPARE(people->selectors().size(), 2);
        QCOMPARE(items(people->selectors().last()), items(people->person_org));

        auto project = projects();
        QCOMPARE(items(project->first_box), (QStringList{project_default, "alpha", "Gamma"}));
        QVERIFY(project->first_box->isEditable());
        QCOMPARE(project->add_button->text(), QStringLiteral(" Add Additional Project Menu"));
    }

    void contact_list_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nobody") << QStringList{"<default>"} << "[]";
        QTest::newRow("uuid stored")
            << QStringList{"Ada Quill"}
            << QStringLiteral(R"([{"name": "Ada Quill", "uuid": "%1"}])").arg(ada_uuid);
        QTest::newRow("uuid null") << QStringList{"bea Null"} << R"([{"name": "bea Null", "uuid": null}])";
        // A prompt or an empty selector leaves no gap in the list, and choosing a person twice
        // gives two entries, since nothing merges them.
        QTest::newRow("default and empty selectors skipped, twice the same person")
            << QStringList{"Carl Zed", "<default>", "<none>", "Carl Zed"}
            << R"([{"name": "Carl Zed", "uuid": "c-uuid"}, {"name": "Carl Zed", "uuid": "c-uuid"}])";
    }

    void contact_list() {
        QFETCH(QStringList, chosen);
        QFETCH(QString, expected);
        auto people = scientists();
        choose(people.get(), chosen);
        // The comparison is made on the JSON text, so the order of keys and the spacing count as
        // well as the values.
        QCOMPARE(dump_json_text(people->get_data()), expected);
    }

    // A name without a row in PEOPLE gives an empty uuid, whereas a row whose UUID is NULL gives
    // null, as the "uuid null" row above expects. The name is added to the box alone, not to the
    // table.
    void contact_without_a_row_has_empty_uuid() {
        auto people = scientists();
        people->person_org->addItem(QStringLiteral("Nobody Known"));
        choose(people.get(), {"Nobody Known"});
        QCOMPARE(dump_json_text(people->get_data()),
                 QStringLiteral(R"([{"name": "Nobody Known", "uuid": ""}])"));
    }

    void populate_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("read_back");
        QTest::newRow("null") << QVariant() << QStringList{scientist_default} << "[]";
        QTest::newRow("empty text") << QVariant(QString()) << QStringList{scientist_default} << "[]";
        // An empty list is not the same as no value: null or empty text leaves one selector on the
        // prompt, while "[]" leaves no selector at all.
        QTest::newRow("empty list") << QVariant(QStringLiteral("[]")) << QStringList() << "[]";
        // The uuid is read back from PEOPLE, not from the stored text: "old" comes back as
        // "c-uuid", and the null stored for Ada Quill as her uuid in the table.
        QTest::newRow("order kept")
            << QVariant(QStringLiteral(
                   R"([{"name": "Carl Zed", "uuid": "old"}, {"name": "Ada Quill", "uuid": null}])"))
            << QStringList{"Carl Zed", "Ada Quill"}
            << QStringLiteral(
                   R"([{"name": "Carl Zed", "uuid": "c-uuid"}, {"name": "Ada Quill", "uuid": "%1"}])")
                   .arg(ada_uuid);
        QTest::newRow("hidden person stays shown and is kept")
            << QVariant(QStringLiteral(
                   R"([{"name": "Hidden Person", "uuid": "h-uuid"}, {"name": "bea Null", "uuid": null}])"))
            << QStringList{"Hidden Person", "bea Null"}
            << R"([{"name": "Hidden Person", "uuid": "h-uuid"}, {"name": "bea Null", "uuid": null}])";
    }

    void populate() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, shown);
        QFETCH(QString, read_back);
        auto people = scientists();
        // Three selectors are filled beforehand so that populate() has to replace them; any left
        // over would appear in the texts compared below.
        choose(people.get(), {"Ada Quill", "Ada Quill", "Ada Quill"});
        people->populate(stored);
        QCOMPARE(texts(people->selectors()), shown);
        // person_org must follow the rebuilt list. With no selectors value(0) is a null pointer,
        // so the "empty list" row requires person_org to be null too.
        QCOMPARE(people->person_org, people->selectors().value(0));
        QCOMPARE(dump_json_text(people->get_data()), read_back);
    }

    void project_list_data() {
        QTest::addColumn<QStringList>("entered");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("not_added");
        QTest::newRow("fresh: nothing") << QStringList{"<default>"} << "[]" << QStringList() << QStringList();
        // "Gamma" already has a row and must still have just one afterwards; "Typed New" gets its
        // row from get_data().
        QTest::newRow("chosen and typed") << QStringList{"Gamma", "Typed New"} << R"(["Gamma", "Typed New"])"
                                          << QStringList{"Gamma", "Typed New"} << QStringList();
        QTest::newRow("a selector showing the prompt is passed over")
            << QStringList{"Delta", "<default>", "Beta"} << R"(["Delta", "Beta"])"
            << QStringList{"Delta", "Beta"} << QStringList();
        QTest::newRow("empty text names no project")
            << QStringList{""} << "[]" << QStringList() << QStringList{""};
    }

    void project_list() {
        QFETCH(QStringList, entered);
        QFETCH(QString, expected);
        QFETCH(QStringList, added);
        QFETCH(QStringList, not_added);
        auto project = projects();
        choose(project.get(), entered);
        QCOMPARE(dump_json_text(project->get_data()), expected);
        // A result of 1 shows both that the name was not stored twice and that its USE is 'Y'.
        for (const QString& name : added)
            QCOMPARE(project_rows(name), 1);
        for (const QString& name : not_added)
            QCOMPARE(project_rows(name), 0);
        // Asking again changes nothing.
        QCOMPARE(dump_json_text(project->get_data()), expected);
        for (const QString& name : added)
            QCOMPARE(project_rows(name), 1);
    }

    void typed_project_is_offered_afterwards() {
        auto project = projects();
        choose(project.get(), {"Zeta Survey"});
        // Called for its side effect: reading the list is what stores the typed name. The selector
        // added next is filled after that and so offers it.
        project->get_data();
        QVERIFY(items(project->add_selector()).contains(QStringLiteral("Zeta Survey")));
    }

    void other_database_failures_reach_the_caller() {
        // The trigger makes SQLite reject the insert for this one name, a failure that get_data()
        // must pass on instead of swallowing.
        main->exec(main->local,
                   QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON PROJECTS WHEN NEW.NAME = "
                                  "'Forbidden' BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
        auto project = projects();
        choose(project.get(), {"Forbidden"});
        // The outcome is kept in a flag because a failing QVERIFY returns at once, which would
        // leave the trigger in the database the later tests share.
        bool thrown = false;
        try {
            project->get_data();
        } catch (const DatabaseError& error) {
            thrown = QString::fromUtf8(error.what()).contains(QLatin1String("refused by test"));
        }
        main->exec(main->local, QStringLiteral("DROP TRIGGER refuse"));
        QVERIFY(thrown);
    }

    void project_populate_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("read_back");
        // The prompt is the edit field's placeholder: the selector's text is empty.
        QTest::newRow("null") << QVariant() << QStringList{QString()} << "[]";
        QTest::newRow("empty text") << QVariant(QString()) << QStringList{QString()} << "[]";
        QTest::newRow("empty list") << QVariant(QStringLiteral("[]")) << QStringList() << "[]";
        QTest::newRow("order kept") << QVariant(QStringLiteral(R"(["Gamma", "alpha"])"))
                                    << QStringList{"Gamma", "alpha"} << R"(["Gamma", "alpha"])";
        // "Old Project" has USE 'N' and is not among the items, but an editable box can show text
        // that matches no item, so the stored name survives the round trip.
        QTest::newRow("name no longer offered stays as typed text")
            << QVariant(QStringLiteral(R"(["Old Project"])")) << QStringList{"Old Project"}
            << R"(["Old Project"])";
    }

    void project_populate() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, shown);
        QFETCH(QString, read_back);
        auto project = projects();
        project->populate(stored);
        QCOMPARE(texts(project->selectors()), shown);
        // For "[]" both sides are null pointers, as with person_org in populate().
        QCOMPARE(project->first_box, project->selectors().value(0));
        QCOMPARE(dump_json_text(project->get_data()), read_back);
    }
};

QTEST_MAIN(TestSelectors)
#include "test_selectors.moc"
