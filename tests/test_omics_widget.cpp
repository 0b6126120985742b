// The Omics tab: its check boxes built from the vocabulary, its record, loading and clearing, and its checks.

#include "bagger/json_text.h"
#include "gui/listed_value.h"
#include "gui/my_combo_box.h"
#include "gui/omics_widget.h"
#include "support/fake_main_window.h"
#include "support/sandbox.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

// Names come back in the order entries() yields them, not the order of ticking, so expected lists
// must follow box order. Comparing the whole list also catches a box that should have been
// unticked.
QStringList ticked(const CheckBoxMap& boxes) {
    QStringList names;
    for (const auto& entry : boxes.entries()) {
        if (entry.second->isChecked())
            names.append(entry.first);
    }
    return names;
}

} // namespace

// The tests share one widget, built once from the OMICS rows inserted in initTestCase(). What a
// test types or ticks is undone by clear_form() in init(), so each test has to set up the state it
// needs.
class TestOmicsWidget : public QObject {
    Q_OBJECT

    std::unique_ptr<ResourceSandbox> sandbox;
    // Declared before the widget, so that without the explicit resets the widget would still be
    // destroyed first; it is given only a bare pointer to this window.
    std::unique_ptr<FakeMainWindow> main;
    std::unique_ptr<OmicsWidget> omics;
    QTemporaryDir temp;

private Q_SLOTS:
    // The rows must be in the table before the widget is constructed, since no later step here
    // asks it to read the vocabulary again.
    void initTestCase() {
        sandbox = std::make_unique<ResourceSandbox>();
        QVERIFY(sandbox->ok());
        main = std::make_unique<FakeMainWindow>();
        // Emptying the table first makes the box counts checked below depend on the rows inserted
        // here alone.
        main->exec(main->source, QStringLiteral("DELETE FROM OMICS"));
        const QString term =
            QStringLiteral("INSERT INTO OMICS (NAME, TYPE, \"INDEX\", USE) VALUES (?, ?, ?, ?)");
        // Twelve sampling terms, inserted against their INDEX order; one more that is not offered.
        for (int i = 12; i >= 1; --i)
            main->exec(main->source, term,
                       {QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Sample"), i,
                        QStringLiteral("Y")});
        // With INDEX 0 this term would sort ahead of S01, so ignoring USE would both add a
        // thirteenth box and push the others one cell along.
        main->exec(main->source, term,
                   {QStringLiteral("Retired"), QStringLiteral("Sample"), 0, QStringLiteral("N")});
        main->exec(main->source, term,
                   {QStringLiteral("Metagenomics"), QStringLiteral("Analyses"), 1, QStringLiteral("Y")});
        main->exec(main->source, term,
                   {QStringLiteral("Twice"), QStringLiteral("Analyses"), 2, QStringLiteral("Y")});
        // Differs from the row before only in INDEX, which gives two boxes competing for one name
        // in the map.
        main->exec(main->source, term,
                   {QStringLiteral("Twice"), QStringLiteral("Analyses"), 3, QStringLiteral("Y")});
        omics = std::make_unique<OmicsWidget>(main.get());
        // The names follow the prompt already at index 0, so Ada Quill is index 1 and Carl Zed
        // index 2; the tests below select by these numbers.
        omics->omics_poc->addItems({QStringLiteral("Ada Quill"), QStringLiteral("Carl Zed")});
    }

    // Qt Test calls this before each test function and again before each data row, so rows do not
    // inherit one another's input.
    void init() { omics->clear_form(); }

    void cleanupTestCase() {
        // Reverse order of creation: the widget goes while the window it points to still exists.
        omics.reset();
        main.reset();
        sandbox.reset();
    }

    void boxes_five_to_a_row() {
        QCOMPARE(omics->sampling.size(), 12);
        // The rows went in from S12 down to S01, so finding S01 first shows that INDEX decides the
        // order. For example i = 7 is S08, at row 7 / 5 = 1 and column 7 % 5 = 2.
        for (int i = 0; i < 12; ++i) {
            const auto& entry = omics->sampling.entries()[i];
            QCOMPARE(entry.first, QStringLiteral("S%1").arg(i + 1, 2, 10, QLatin1Char('0')));
            // The starting values cannot be a real position. For a box missing from the layout,
            // indexOf() gives -1, getItemPosition() leaves these as they are and the comparisons
            // fail.
            int row = -1, column = -1, rows = 0, columns = 0;
            omics->sampling_layout->getItemPosition(omics->sampling_layout->indexOf(entry.second), &row,
                                                    &column, &rows, &columns);
            QCOMPARE(row, i / 5);
            QCOMPARE(column, i % 5);
            QCOMPARE(rows, 1);
            QCOMPARE(columns, 1);
        }
        QVERIFY(!omics->sampling.contains(QStringLiteral("Retired")));
        // A term listed twice: both boxes on screen, the map keeps the later one.
        QCOMPARE(omics->analysis_layout->count(), 3);
        QCOMPARE(omics->analyses.size(), 2);
        int row = -1, column = -1, rows = 0, columns = 0;
        omics->analysis_layout->getItemPosition(
            omics->analysis_layout->indexOf(omics->analyses.value("Twice")), &row, &column, &rows, &columns);
        // Metagenomics takes column 0 and the first "Twice" column 1, so column 2 proves that the
        // map points to the box with INDEX 3.
        QCOMPARE(column, 2);
    }

    void columns_follow_the_width() {
        // Packs each position into one number, row * 10 + column, so a whole layout compares as
        // one list: row 1, column 2 becomes 12. This is unambiguous as long as columns stay below
        // 10.
        const auto columns_of = [this] {
            QList<int> columns;
            for (const auto& entry : omics->sampling.entries()) {
                int row = -1, column = -1, rows = 0, span = 0;
                omics->sampling_layout->getItemPosition(omics->sampling_layout->indexOf(entry.second), &row,
                                                        &column, &rows, &span);
                columns.append(row * 10 + column);
            }
            return columns;
        };
        // Too narrow for five: fewer columns, the boxes in their order; wide again: five.
        omics->fit_columns(1);
        // In a single column box i sits in row i, giving 0, 10, 20 and so on up to 110.
        QList<int> one_column;
        for (int i = 0; i < 12; ++i)
            one_column.append(i * 10);
        QCOMPARE(columns_of(), one_column);
        omics->fit_columns(100000);
        // Even a width with room for all twelve stops at five columns: 0 to 4, 10 to 14, then 20
        // and 21.
        QList<int> five;
        for (int i = 0; i < 12; ++i)
            five.append((i / 5) * 10 + i % 5);
        QCOMPARE(columns_of(), five);
    }

    // init() has just cleared the form, so the button and the prompt checked here are also the
    // state that clear_form() leaves.
    void look() {
        QCOMPARE(omics->omics_title->objectName(), QStringLiteral("omics_title"));
        QCOMPARE(omics->omics_title->text(),
                 QStringLiteral("Enter information on \"Omics\" sampling conducted on this cruise."));
        QVERIFY(omics->omics_no_button->isChecked());
        QCOMPARE(omics->omics_poc->currentText(), QStringLiteral("Select Omics POC"));
    }

    void record() {
        omics->omics_accession->setText(QStringLiteral("PRJNA1"));
        omics->tracking_path->setText(QStringLiteral("/sheets/tracking.xlsx"));
        omics->omics_comment->setPlainText(QStringLiteral("filtered"));
        omics->omics_poc->setCurrentIndex(2);
        // S07 is ticked before S02, yet the record below lists S02 first: the list follows the
        // boxes, not the clicks.
        omics->sampling.value(QStringLiteral("S07"))->setChecked(true);
        omics->sampling.value(QStringLiteral("S02"))->setChecked(true);
        omics->analyses.value(QStringLiteral("Twice"))->setChecked(true);

        // "No" gives the empty record and no messages, whatever the fields hold.
        QCOMPARE(dump_json_text(omics->get_data()), QStringLiteral("{}"));
        QStringList criticals, warnings;
        omics->validate(criticals, warnings);
        QVERIFY(criticals.isEmpty() && warnings.isEmpty());

        omics->omics_yes_button->setChecked(true);
        // Only the button has changed since the empty record, so the fields kept their contents
        // while "No" was selected. Comparing the text also fixes the order of the keys.
        QCOMPARE(
            dump_json_text(omics->get_data()),
            QStringLiteral(
                R"({"NCBI_accession": "PRJNA1", "sampling_types": ["S02", "S07"], "analyses_types": ["Twice"], "tracking_path": "/sheets/tracking.xlsx", "omics_comment": "filtered", "omics_poc": "Carl Zed"})"));
    }

    void loading_replaces_ticks_exactly() {
        omics->populate_widget(parse_json(QStringLiteral(
            R"({"NCBI_accession": "A", "sampling_types": ["S01", "S03"], "analyses_types": ["Metagenomics"], "tracking_path": "/a", "omics_comment": "first", "omics_poc": "Ada Quill"})")));
        // The extra parentheses keep the preprocessor from splitting the braced list at its comma
        // into two macro arguments.
        QCOMPARE(ticked(omics->sampling), (QStringList{"S01", "S03"}));
        // Differs from the first record in every field: other ticks, a term without a box, an
        // empty list, markup in the comment and a person not in the list.
        omics->populate_widget(parse_json(QStringLiteral(
            R"({"NCBI_accession": "B", "sampling_types": ["S12", "Retired"], "analyses_types": [], "tracking_path": "/b", "omics_comment": "<i>second</i>", "omics_poc": "Someone Gone"})")));
        QVERIFY(omics->omics_yes_button->isChecked());
        QCOMPARE(ticked(omics->sampling), QStringList{"S12"});
        // An empty list has to untick Metagenomics, which the first record had ticked.
        QCOMPARE(ticked(omics->analyses), QStringList());
        QCOMPARE(omics->omics_accession->text(), QStringLiteral("B"));
        // A comment is shown exactly as typed; a person the list lacks stays shown and is read back.
        QCOMPARE(omics->omics_comment->toPlainText(), QStringLiteral("<i>second</i>"));
        QCOMPARE(omics->omics_poc->currentText(), QStringLiteral("Someone Gone"));
        QVERIFY(shows_unlisted(omics->omics_poc));
        // The term that is not offered is gone from the next record.
        QCOMPARE(dump_json_text(omics->get_data()["sampling_types"]), QStringLiteral(R"(["S12"])"));
    }

    void loading_nothing_clears_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty object") << "{}";
        QTest::newRow("null") << "null";
    }

    void loading_nothing_clears() {
        QFETCH(QString, stored);
        // A full record goes in first; after init() alone the form would already be empty and the
        // checks below would prove nothing.
        omics->populate_widget(parse_json(QStringLiteral(
            R"({"NCBI_accession": "A", "sampling_types": ["S01"], "analyses_types": ["Metagenomics"], "tracking_path": "/a", "omics_comment": "c", "omics_poc": "Ada Quill"})")));
        omics->populate_widget(parse_json(stored));
        QVERIFY(omics->omics_no_button->isChecked());
        QVERIFY(omics->tracking_path->text().isEmpty() && omics->omics_accession->text().isEmpty() &&
                omics->omics_comment->toPlainText().isEmpty());
        QCOMPARE(omics->omics_poc->currentIndex(), 0);
        QVERIFY(ticked(omics->sampling).isEmpty() && ticked(omics->analyses).isEmpty());
        // "No" yields an empty record whatever the fields hold, so the field checks above are what
        // show that the contents are gone.
        QCOMPARE(dump_json_text(omics->get_data()), QStringLiteral("{}"));
    }

    // "<tmp>" marks where checks() puts the path of the temporary directory, in the input and in
    // the expected critical messages. The poc column is an index into the combo box, 0 being the
    // prompt.
    void checks_data() {
        QTest::addColumn<QString>("tracking");
        QTest::addColumn<int>("poc");
        QTest::addColumn<QStringList>("criticals");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QString>("tracking_style");
        const QString yellow =
            QStringLiteral("QLineEdit { border-width: 3px; border-style: solid; border-color: yellow; }");
        QTest::newRow("everything empty: the two warnings")
            << "" << 0 << QStringList()
            << QStringList{"You should specify the Omics sampling tracking sheet's file path.",
                           "You should specify the omics poc"}
            << yellow;
        // A missing path is only a warning, but a path that names no file is critical; both give
        // the field the yellow border.
        QTest::newRow("sheet that is no file")
            << "<tmp>/gone.xlsx" << 1 << QStringList{"\"<tmp>/gone.xlsx\" is not a valid file."}
            << QStringList() << yellow;
        // The empty style sheet means that a valid path leaves the field unmarked.
        QTest::newRow("complete") << "<tmp>/sheet.xlsx" << 1 << QStringList() << QStringList() << "";
    }

    void checks() {
        QFETCH(QString, tracking);
        QFETCH(int, poc);
        QFETCH(QStringList, criticals);
        QFETCH(QStringList, warnings);
        QFETCH(QString, tracking_style);
        // Opening for writing creates the file, and an empty one is enough to pass. It is made for
        // every row, while gone.xlsx is never created.
        QFile sheet(temp.filePath(QStringLiteral("sheet.xlsx")));
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.close();
        // Needed before validate(), which reports nothing while "No" is selected.
        omics->omics_yes_button->setChecked(true);
        omics->tracking_path->setText(QString(tracking).replace(QLatin1String("<tmp>"), temp.path()));
        omics->omics_poc->setCurrentIndex(poc);
        QStringList found_criticals, found_warnings;
        omics->validate(found_criticals, found_warnings);
        // Iterating by reference changes the expected messages in place, so they carry the same
        // real path that was typed into the field.
        for (QString& text : criticals)
            text.replace(QLatin1String("<tmp>"), temp.path());
        QCOMPARE(found_criticals, criticals);
        QCOMPARE(found_warnings, warnings);
        QCOMPARE(omics->tracking_path->styleSheet(), tracking_style);
    }

    void tracking_chooser() {
        main->default_directory = temp.path();
        omics->tracking_path->clear();
        DialogRecorder recorder;
        // The answer is set before the click, so that it is ready when the button asks for a file.
        recorder.choose(QStringLiteral("/cruise/omics/tracking.xlsx"));
        omics->omics_yes_button->setChecked(true); // the tab's fields are in use only after "Yes"
        QTest::mouseClick(omics->tracking_select, Qt::LeftButton);
        // A failed comparison leaves the function, so first() below is never called on an empty
        // list.
        QCOMPARE(recorder.choosers().size(), 1);
        QCOMPARE(recorder.choosers().first().kind, ChooserSpec::OpenFile);
        QCOMPARE(recorder.choosers().first().title, QStringLiteral("Select Sample Tracking Sheet Path"));
        QCOMPARE(recorder.choosers().first().start, temp.path());
        QCOMPARE(omics->tracking_path->text(), QStringLiteral("/cruise/omics/tracking.xlsx"));
        // Choosing a file also moves the default directory to the folder holding it, replacing the
        // temporary path set above.
        QCOMPARE(main->default_directory, QStringLiteral("/cruise/omics"));
    }
};

// Supplies main() with the QApplication that widgets require. The moc output is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestOmicsWidget)
#include "test_omics_widget.moc"
