// Nothing the user enters into the main window is dropped without a word: project boxes, unfinished dataset
// rows, the omics tab, unsaved changes before another record replaces them, removed rows brought back, and
// nothing of one record left on screen when another is shown. Each case goes through the real window, saves,
// and reopens the record in a new window.

#include "bagger/json_text.h"

#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/listed_value.h"
#include "gui/my_combo_box.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "gui/wcsd_widget.h"
#include "orvelle/import_excel.h"
#include "orvelle/import_export.h"
#include "orvelle/packaging.h"
#include "support/form_filler.h"
#include "support/reference_seed.h"
#include "support/sandbox.h"
#include "support/widget_helpers.h"
#include "support/window_fixture.h"
#include "support/workbook_writer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

namespace {

// Marks, in the data rows of project_boxes, a box that nobody touches. It differs from "", for
// which the case clears the edit field itself.
const QString prompt = QStringLiteral("<prompt>");

// Lets the window handle what is queued (the modified mark follows input events once they are handled).
void settle() {
    // One pass handles what is pending now; the second gives a turn to anything the first only set
    // going.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

// QObject has to stay the first base, as moc requires. A case fills one or more records through
// save_record(), whose window is gone by the time it returns, and then looks at them through a
// second window held in `window`. What that window shows has therefore come back from the database
// and not from widgets left over from typing.
class TestFormEntries : public QObject, public WindowFixture {
    Q_OBJECT

    std::unique_ptr<Packaging> open_window() {
        // The caller owns the window and gets null when startup reports anything but 0, so each
        // call is followed by a check of the pointer before the window is used.
        auto opened = std::make_unique<Packaging>();
        if (opened->startup_status() != 0)
            return nullptr;
        opened->show();
        return opened;
    }

    // A record saved with the seeded entries under `package`, from a window of its own.
    void save_record(const QString& package, const std::function<void(Packaging&)>& fill = {}) {
        // The window is local and destroyed on return, so nothing typed here can reach the window
        // a case opens later, except through the database.
        auto saving = open_window();
        QVERIFY(saving);
        QTest::keyClicks(saving->cruise_id, package);
        // The seeded entries go in before `fill` runs, so `fill` works on a form that already
        // holds them and has the last word on any field that both set.
        fill_seed_entries(*saving);
        if (fill)
            fill(*saving);
        // An empty string from save_data() means success; otherwise QCOMPARE prints the returned
        // text as the reason for the failure.
        QCOMPARE(saving->save_data(), QString());
    }

private Q_SLOTS:
    // Runs before every case and every data row, so each starts with a fixture of its own. When
    // the check fails, Qt Test skips the case.
    void init() { QVERIFY(set_up_windows()); }
    void cleanup() {
        // The style sheet belongs to the application and would outlive the case that sets it,
        // showing_a_record_resets_every_mark. Clearing it here also covers a case that stops
        // halfway at a failed check.
        qApp->setStyleSheet(QString());
        tear_down_windows();
    }

    void project_boxes_data() {
        QTest::addColumn<QStringList>("boxes");  // what each box holds: typed text, "" or the prompt
        QTest::addColumn<QStringList>("remove"); // boxes taken away again, by their text
        // The stored JSON text, compared character by character including the space after a comma,
        // or an empty QVariant where the column must be null.
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("typed, then an added box left alone")
            << QStringList{"Pacific Survey", prompt} << QStringList() << QVariant(R"(["Pacific Survey"])");
        QTest::newRow("prompt first, a name below")
            << QStringList{prompt, "Beta Survey"} << QStringList() << QVariant(R"(["Beta Survey"])");
        // Nothing but an emptied box: the column has to become null, not an empty list and not a
        // list holding an empty name.
        QTest::newRow("emptied box") << QStringList{""} << QStringList() << QVariant();
        QTest::newRow("only prompts") << QStringList{prompt, prompt} << QStringList() << QVariant();
        // The box taken away stands between two others, so the row also shows that the remaining
        // names keep their order.
        QTest::newRow("an added box removed again")
            << QStringList{"Keep", "Drop", "Also Keep"} << QStringList{"Drop"}
            << QVariant(R"(["Keep", "Also Keep"])");
    }

    void project_boxes() {
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, remove);
        QFETCH(QVariant, expected);
        // A record that had a project: taking it away is an entry as well.
        save_record("PJ1", [](Packaging& w) {
            QTest::keyClicks(w.projects->selectors().first()->lineEdit(), "Old");
        });
        // Proves that a project was stored first. Without this, a null column at the end could
        // just as well mean that projects are never saved.
        QCOMPARE(stored("PJ1", "PROJECTS").toString(), QStringLiteral(R"(["Old"])"));
        window = open_window();
        QVERIFY(window);
        choose(window->package_id, "PJ1");
        // Takes away "Old" in every data row, so a row that begins with the prompt starts from an
        // emptied first box.
        window->projects->selectors().first()->lineEdit()->clear();
        for (int i = 0; i < boxes.size(); ++i) {
            // The form already has its first box, so only the later ones need a click: three
            // entries in `boxes` make two clicks.
            if (i > 0)
                QTest::mouseClick(window->projects->add_button, Qt::LeftButton);
            // Indexing by i relies on an added box going to the end of the selectors.
            MyComboBox* box = window->projects->selectors().at(i);
            // The prompt is a placeholder, not text: the edit field is empty and typing replaces it.
            if (i > 0)
                QCOMPARE(box->currentText(), QString());
            QCOMPARE(box->lineEdit()->placeholderText(),
                     QStringLiteral("Enter project name here or choose from drop-down menu"));
            // An entry equal to the prompt marker falls through both this test and the next one,
            // which leaves the box as the window made it.
            if (boxes[i] != prompt && !boxes[i].isEmpty())
                QTest::keyClicks(box->lineEdit(), boxes[i]);
            if (boxes[i].isEmpty())
                box->lineEdit()->clear();
        }
        for (const QString& text : remove) {
            // The search ends with the first match. The click takes the box away, so the boxes are
            // not walked any further after it.
            for (MyComboBox* box : window->projects->selectors())
                if (box->currentText() == text) {
                    // The button is looked up by object name below the box's own parent, which
                    // ties it to this box; a search from the whole project widget could return the
                    // button of another one.
                    auto* button = box->parentWidget()->findChild<QToolButton*>("remove_selector");
                    QVERIFY(button);
                    QTest::mouseClick(button, Qt::LeftButton);
                    break;
                }
        }
        QCOMPARE(window->save_data(), QString());
        const QVariant saved = stored("PJ1", "PROJECTS");
        // Null is compared on its own because a null variant and an empty string both give "" from
        // toString(), so the next comparison alone could not tell them apart.
        QCOMPARE(saved.isNull(), expected.isNull());
        QCOMPARE(saved.toString(), expected.toString());
        // Shown again as saved in a new window.
        auto reopened = open_window();
        QVERIFY(reopened);
        choose(reopened->package_id, "PJ1");
        // A null column comes back as an empty list, hence "[]" here where the database holds no
        // value.
        QCOMPARE(dump_json_text(reopened->projects->get_data()),
                 expected.isNull() ? QStringLiteral("[]") : expected.toString());
    }

    void dataset_rows_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("message"); // the check before packaging, empty when none of this kind
        // A row in which nothing was entered is the one kind that may vanish on saving, and the
        // checks say nothing about it.
        QTest::newRow("empty") << "empty" << false << QString();
        QTest::newRow("data type only") << "type" << true << "Dataset row 2 (CTD) has no instrument";
        QTest::newRow("path, level and comment, no data type")
            << "untyped" << true << "Dataset row 2 has no data type";
        // The same entries as "full" except for the instrument, so the pair shows that the missing
        // instrument alone causes the message.
        QTest::newRow("partial: no instrument yet")
            << "partial" << true << "Dataset row 2 (CTD) has no instrument";
        QTest::newRow("full") << "full" << true << QString();
    }

    void dataset_rows() {
        QFETCH(QString, state);
        QFETCH(bool, kept);
        QFETCH(QString, message);
        const QString path = sandbox->root();
        save_record("DS1", [&](Packaging& w) {
            // The first row is filled in completely so that a "Dataset row" message can come from
            // the second row only. Messages count from 1, so the widget at index 1 is "row 2".
            BaseDataWidget* first = choose_type(w, 0, "Gravity");
            choose(first->instrument, "Gravimeter T");
            first->data_path->setText(path);
            first->raw_button->setChecked(true);
            QTest::mouseClick(w.add_dataset_button, Qt::LeftButton);
            BaseDataWidget* row = row_widget(w, 1);
            // Returning early only ends the filling; save_record() still saves the form with
            // whatever the row holds by then.
            if (state == "empty")
                return;
            if (state == "untyped") {
                QTest::keyClicks(row->data_path, path);
            } else {
                // The pointer is taken anew from choose_type(), which hands back the widget
                // standing in the row after the choice. The one fetched before the choice is not
                // used again.
                row = choose_type(w, 1, "CTD");
                if (state == "type")
                    return;
                // Entered before the instrument is known.
                QTest::keyClicks(row->data_path, path);
            }
            row->processed_button->click();
            row->comment->setPlainText("to be confirmed");
            if (state == "full")
                choose(row->instrument, "Sea-Bird SBE 911plus CTD");
        });
        // Counts the rows in the stored JSON, before any window has had a chance to add or drop
        // one while showing the record.
        const ordered_json rows = parse_json(stored("DS1", "DATASETS").toString());
        QCOMPARE(static_cast<int>(rows.size()), kept ? 2 : 1);

        window = open_window();
        QVERIFY(window);
        choose(window->package_id, "DS1");
        QCOMPARE(window->datasets_table->rowCount(), kept ? 2 : 1);
        // With "empty" there is no second row to fetch, and with "type" no path, level or comment
        // was entered that could be compared.
        if (kept && state != "type") {
            BaseDataWidget* row = row_widget(*window, 1);
            QCOMPARE(row->data_path->text(), path);
            QVERIFY(row->processed_button->isChecked());
            QCOMPARE(row->comment->toPlainText(), QStringLiteral("to be confirmed"));
            // A row saved without a data type shows the prompt of the list again, while its other
            // entries are still there.
            QCOMPARE(row->data_type->currentText(),
                     state == "untyped" ? QStringLiteral("Select Data Type") : QStringLiteral("CTD"));
        }
        // The checks name the unfinished row; it stops packaging, and it is still there afterwards.
        const auto [critical, warnings] = window->validate();
        // filter() finds the phrase inside any message, which suits proving that there is none.
        // contains() on the list, used below, wants one message equal to the whole expected text.
        if (message.isEmpty())
            QVERIFY2(critical.filter("Dataset row").isEmpty(), qPrintable(critical.join('|')));
        else
            QVERIFY2(critical.contains(message), qPrintable(critical.join('|')));
        // Running the checks must neither drop the unfinished row nor count as an edit, so the row
        // count is compared again and the window must still be unmodified.
        QCOMPARE(window->datasets_table->rowCount(), kept ? 2 : 1);
        QVERIFY(!window->isWindowModified());
    }

    void choosing_a_data_type_keeps_what_was_entered() {
        window = open_window();
        QVERIFY(window);
        // The row has no data type yet, and the path, level and comment go in before one is
        // chosen.
        BaseDataWidget* row = row_widget(*window, 0);
        QTest::keyClicks(row->data_path, sandbox->root());
        row->products_button->click();
        row->comment->setPlainText("typed first");
        row = choose_type(*window, 0, "Water Column Sonar");
        // The cast succeeds only if the widget made for this data type now stands in the row, so
        // the comparisons below read the new widget and not the one typed into.
        QVERIFY(qobject_cast<WCSDWidget*>(row));
        QCOMPARE(row->data_path->text(), sandbox->root());
        QVERIFY(row->products_button->isChecked());
        QCOMPARE(row->comment->toPlainText(), QStringLiteral("typed first"));
        // No instrument was picked before the change, so the list has to stand at its prompt and
        // not at some first entry.
        QCOMPARE(row->instrument->currentText(), QStringLiteral("Select Instrument"));
    }

    void omics_no_disables_and_asks() {
        window = open_window();
        QVERIFY(window);
        OmicsWidget* omics = window->omics;
        // A new window starts at "No" with the fields disabled; they open only through the click
        // on "Yes" below.
        QVERIFY(omics->omics_no_button->isChecked());
        for (QWidget* field :
             std::initializer_list<QWidget*>{omics->omics_poc, omics->tracking_path, omics->omics_accession,
                                             omics->omics_comment, omics->sampling_type_box})
            QVERIFY(!field->isEnabled());
        omics->omics_yes_button->click();
        QVERIFY(omics->omics_accession->isEnabled());
        QTest::keyClicks(omics->omics_accession, "PRJNA1");
        // Ticks a sampling entry besides the accession, so the tab holds two kinds of entries when
        // "No" is clicked.
        omics->sampling.entries().first().second->setChecked(true);

        // Cancel keeps "Yes" and every entry.
        recorder->answer(1);
        // The reply is set before the click because the question is put and answered while the
        // click is handled. Replies are button positions: here 0 is Discard and 1 is Cancel,
        // unlike the three-button question about unsaved changes.
        omics->omics_no_button->click();
        QCOMPARE(recorder->boxes().size(), 1);
        QCOMPARE(recorder->boxes()[0].title, QStringLiteral("Discard Omics Entries"));
        QVERIFY(omics->omics_yes_button->isChecked());
        QCOMPARE(omics->omics_accession->text(), QStringLiteral("PRJNA1"));
        // The data handed out for saving is checked as well as the field, since the click on "No"
        // must not have emptied either of them.
        QCOMPARE(json_string(omics->get_data(), "NCBI_accession"), QStringLiteral("PRJNA1"));

        // Discard empties the tab and disables it; an empty tab asks nothing.
        recorder->answer(0);
        omics->omics_no_button->click();
        QVERIFY(omics->omics_no_button->isChecked());
        QVERIFY(omics->omics_accession->text().isEmpty());
        QVERIFY(!omics->holds_entries());
        QVERIFY(!omics->omics_accession->isEnabled());
        // Goes to "Yes" and back with nothing entered in between.
        omics->omics_yes_button->click();
        omics->omics_no_button->click();
        // The recorder counts from the start of the case: one box for Cancel, one for Discard, and
        // none for the last click.
        QCOMPARE(recorder->boxes().size(), 2);
    }

    void unsaved_changes_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answer"); // 0 Save, 1 Discard, 2 Cancel
        // Two actions with three answers each give six rows, named for example "clear form,
        // cancel".
        for (const char* action : {"choose record", "clear form"}) {
            QTest::addRow("%s, save", action) << action << 0;
            QTest::addRow("%s, discard", action) << action << 1;
            QTest::addRow("%s, cancel", action) << action << 2;
        }
    }

    void unsaved_changes() {
        QFETCH(QString, action);
        QFETCH(int, answer);
        // Two records are needed because "choose record" must have another one to go to.
        save_record("UC1");
        save_record("UC2");
        window = open_window();
        QVERIFY(window);
        // Opening a window fills its form, and that must not count as a change.
        QVERIFY(!window->isWindowModified());
        choose(window->package_id, "UC1");
        QVERIFY(recorder->boxes().isEmpty()); // nothing typed, nothing asked
        QTest::keyClicks(window->cruise_title, "Edited title");
        // The modified mark is set only once the queued events are handled, so reading it straight
        // after the typing would be too early.
        settle();
        QVERIFY(window->isWindowModified());

        recorder->answer(answer);
        if (action == "choose record")
            choose(window->package_id, "UC2");
        else
            QTest::mouseClick(window->clear_button, Qt::LeftButton);
        QCOMPARE(recorder->boxes().size(), 1);
        QCOMPARE(recorder->boxes()[0].title, QStringLiteral("Unsaved Changes"));
        QCOMPARE(recorder->boxes()[0].text, QStringLiteral("Save the changes to UC1?"));
        // Escape has to give reply 2, Cancel, so that dismissing the question neither saves nor
        // loses the edit.
        QCOMPARE(recorder->boxes()[0].escape_reply(), 2);

        // Cancel stays on UC1 whatever the action was. After Save or Discard the action goes
        // ahead: choosing moves on to UC2, clearing returns to the text of the first entry.
        const QString expected_shown = answer == 2                 ? QStringLiteral("UC1")
                                       : action == "choose record" ? QStringLiteral("UC2")
                                                                   : QStringLiteral("Select Existing Record");
        QCOMPARE(window->package_id->currentText(), expected_shown);
        // The index is 0 even while a record is shown. The text of the box, not its index, tells
        // which record that is.
        QCOMPARE(window->package_id->currentIndex(), 0);
        // Only Save writes the title. The seeded record has none, so the column reads as empty
        // after Discard and after Cancel.
        QCOMPARE(stored("UC1", "CRUISE_TITLE").toString(),
                 answer == 0 ? QStringLiteral("Edited title") : QString());
        // Cancel must leave the edit in the form and still marked as unsaved, or the next action
        // would drop it without asking.
        if (answer == 2) {
            QCOMPARE(window->cruise_title->text(), QStringLiteral("Edited title"));
            QVERIFY(window->isWindowModified());
        } else {
            QVERIFY(!window->isWindowModified());
        }
    }

    void import_asks_about_unsaved_changes_data() {
        QTest::addColumn<int>("answer"); // 0 Save, 1 Discard, 2 Cancel
        QTest::newRow("save") << 0;
        QTest::newRow("discard") << 1;
        QTest::newRow("cancel") << 2;
    }

    void import_asks_about_unsaved_changes() {
        QFETCH(int, answer);
        save_record("IM1");
        window = open_window();
        QVERIFY(window);
        choose(window->package_id, "IM1");
        QTest::keyClicks(window->cruise_title, "Edited");
        window->io_button->click();
        // The import windows are found as children of the main window. QPointer turns null should
        // one of them be deleted while the case runs.
        QPointer<ImportExport> io = window->findChild<ImportExport*>();
        QVERIFY(io);
        io->import_xlsx_button->click();
        QPointer<ImportExcel> importer = window->findChild<ImportExcel*>();
        QVERIFY(importer);
        const QString path = QDir(sandbox->root()).filePath("import.xlsx");
        // The dates are counted from today, so on whatever day the test runs the cruise starts
        // nine days ago and ended yesterday.
        QVERIFY(write_import_workbook(path, {QVariantMap{{"Cruise ID", "IM2"},
                                                         {"Start Date", QDate::currentDate().addDays(-9)},
                                                         {"End Date", QDate::currentDate().addDays(-1)}}}));
        importer->sheet_path->setText(path);
        choose(importer->metadata_author, seed::author);
        recorder->answer(answer);
        importer->import_records();
        // Only the first box is examined. The number is left open because the import may show
        // boxes of its own after the question.
        QVERIFY(!recorder->boxes().isEmpty());
        QCOMPARE(recorder->boxes()[0].title, QStringLiteral("Unsaved Changes"));
        QCOMPARE(recorder->boxes()[0].text, QStringLiteral("Save the changes to IM1?"));
        // stored() gives "<no record>" when the package has no row, which shows that Cancel stops
        // the import before IM2 is written.
        QCOMPARE(stored("IM2", "PACKAGE_ID").toString(),
                 answer == 2 ? QStringLiteral("<no record>") : QStringLiteral("IM2"));
        QCOMPARE(stored("IM1", "CRUISE_TITLE").toString(),
                 answer == 0 ? QStringLiteral("Edited") : QString());
        // After Save the form shows the stored title and after Cancel the unsaved one, both
        // "Edited". Discard puts back what IM1 holds in the database, which is no title.
        QCOMPARE(window->cruise_title->text(), answer == 1 ? QString() : QStringLiteral("Edited"));
    }

    void closing_warns_only_with_changes() {
        window = open_window();
        QVERIFY(window);
        // An untouched window closes without a question and leaves exactly one exit code, 0.
        QVERIFY(window->close());
        QVERIFY(recorder->boxes().isEmpty());
        QCOMPARE(exits, QList<int>{0});

        // Emptied between the parts, so that the last one can tell that its refused close added no
        // exit code.
        exits.clear();
        window = open_window();
        QVERIFY(window);
        QTest::keyClicks(window->cruise_id, "CW1");
        fill_seed_entries(*window);
        QCOMPARE(window->save_data(), QString());
        // Lets events still queued from the typing run after the save, so that one that sets the
        // mark late would be noticed here.
        settle();
        QVERIFY(!window->isWindowModified());
        QVERIFY(window->close());
        QVERIFY(recorder->boxes().isEmpty());

        exits.clear();
        window = open_window();
        QVERIFY(window);
        QTest::keyClicks(window->cruise_title, "typed");
        // This question is answered with a standard button, not with a button position as in the
        // cases above.
        recorder->answer(QMessageBox::Cancel);
        // close() returns false when the window refuses to close; the exit list below must then
        // stay empty too.
        QVERIFY(!window->close());
        QCOMPARE(recorder->boxes().size(), 1);
        QCOMPARE(recorder->boxes()[0].title, QStringLiteral("Possible Information Loss"));
        QVERIFY(exits.isEmpty());
    }

    void removed_row_can_be_undone() {
        save_record("RM1", [](Packaging& w) {
            choose(choose_type(w, 0, "Gravity")->instrument, "Gravimeter T");
            QTest::mouseClick(w.add_dataset_button, Qt::LeftButton);
            choose(choose_type(w, 1, "CTD")->instrument, "Sea-Bird SBE 911plus CTD");
            // The comment makes the second row recognizable when the rows are compared after the
            // undo.
            row_widget(w, 1)->comment->setPlainText("second row");
        });
        window = open_window();
        QVERIFY(window);
        choose(window->package_id, "RM1");
        // An empty row goes without a trace.
        QTest::mouseClick(window->add_dataset_button, Qt::LeftButton);
        // The record has two rows, so the one just added is at index 2.
        row_widget(*window, 2)->remove_button->click();
        QVERIFY(window->undo_button->isHidden());

        // Removes the first of two rows, so the undo has to put it back at its old place.
        // Appending it at the end would fail the comparisons of both rows below.
        row_widget(*window, 0)->remove_button->click();
        QCOMPARE(window->datasets_table->rowCount(), 1);
        QVERIFY(!window->undo_button->isHidden());
        QVERIFY2(window->status_line->text().contains("Dataset row 1 (Gravity) removed"),
                 qPrintable(window->status_line->text()));
        settle();
        QVERIFY(window->isWindowModified());
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window->datasets_table->rowCount(), 2);
        QCOMPARE(row_widget(*window, 0)->instrument->currentText(), QStringLiteral("Gravimeter T"));
        QCOMPARE(row_widget(*window, 1)->comment->toPlainText(), QStringLiteral("second row"));
        QVERIFY(window->undo_button->isHidden());
        settle();
        // The undo brings the form back to what is stored, so the window no longer counts as
        // modified.
        QVERIFY(!window->isWindowModified());

        // Once the removal is saved, there is nothing to undo.
        row_widget(*window, 1)->remove_button->click();
        QCOMPARE(window->save_data(), QString());
        QVERIFY(window->undo_button->isHidden());
        // Called directly, since the button is hidden by now. It must do nothing, and the row
        // count stays at 1.
        window->undo_remove();
        QCOMPARE(window->datasets_table->rowCount(), 1);
        QCOMPARE(static_cast<int>(parse_json(stored("RM1", "DATASETS").toString()).size()), 1);
    }

    void unlisted_calibration_state_is_named() {
        save_record("CS1", [](Packaging& w) {
            auto* sonar = qobject_cast<WCSDWidget*>(choose_type(w, 0, "Water Column Sonar"));
            choose(sonar->instrument, "Sonar A");
        });
        // The value is put straight into the stored JSON, which gives the record a state that the
        // list of the form does not offer.
        ordered_json rows = parse_json(stored("CS1", "DATASETS").toString());
        rows[0]["calibration_state"] = "Calibrated (old list)";
        QVERIFY(execute_sql(sandbox->path("database", "cruiseData.sqlite"),
                            {QStringLiteral("UPDATE CRUISE_DATA SET DATASETS = '%1' WHERE PACKAGE_ID = 'CS1'")
                                 .arg(dump_json_text(rows))}));
        window = open_window();
        QVERIFY(window);
        choose(window->package_id, "CS1");
        auto* sonar = qobject_cast<WCSDWidget*>(row_widget(*window, 0));
        QVERIFY(sonar);
        // The unlisted value must be shown as stored and not replaced by the prompt or a listed
        // entry.
        QCOMPARE(sonar->calibration_state->currentText(), QStringLiteral("Calibrated (old list)"));
        const auto [critical, warnings] = window->validate();
        // The value belongs among the warnings and must be named exactly once. filter() with a
        // plain string matches literally, so the parentheses need no escaping.
        QVERIFY2(
            warnings.filter("Sonar A calibration state \"Calibrated (old list)\" of this record is not in "
                            "its list")
                    .size() == 1,
            qPrintable(warnings.join('|')));
    }

    void showing_a_record_resets_every_mark() {
        // The delivered style sheet, as the program applies it: it draws the unlisted values.
        QFile style(sandbox->path("style", "ui.css"));
        QVERIFY(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        save_record("LO1");
        save_record("LO2");
        // Three of the four boxes checked at the end get an unlisted value. The arrival port keeps
        // its seeded one.
        QVERIFY(execute_sql(sandbox->path("database", "cruiseData.sqlite"),
                            {"UPDATE CRUISE_DATA SET SHIP = 'Unlisted Ship', SEA_AREA = 'N. Pacific', "
                             "DEPARTURE_PORT = 'Nowhere' WHERE PACKAGE_ID = 'LO2'"}));
        window = open_window();
        QVERIFY(window);
        // An unfinished record marked by the checks, with the counter of a run.
        QTest::keyClicks(window->cruise_id, "LO3");
        // Run on a form with little more than a cruise ID, the checks leave their marks on fields
        // that the next record must not inherit.
        window->validate();
        // Equal totals stand for a finished run, so both the text and the bar have something to
        // reset.
        window->total_files = 34;
        window->copied_files = 34;
        window->update_status("COPYING: x");
        QVERIFY(!window->bar_status->text().isEmpty());
        recorder->answer(1); // discard the typed cruise ID
        choose(window->package_id, "LO2");
        QCOMPARE(recorder->boxes().size(), 1);
        // Confirms that the marks are there for LO2; otherwise their absence after choosing LO1
        // would prove nothing.
        QVERIFY(shows_unlisted(window->ship));
        QVERIFY(window->ship->font().italic());
        window->validate(); // the unlisted values marked by the checks as well
        choose(window->package_id, "LO1");
        // The casts give all entries one type, which a braced list in a range-based for needs.
        for (QComboBox* box :
             {static_cast<QComboBox*>(window->ship), static_cast<QComboBox*>(window->sea_area),
              static_cast<QComboBox*>(window->departure_port),
              static_cast<QComboBox*>(window->arrival_port)}) {
            QVERIFY2(!shows_unlisted(box), qPrintable(box->currentText()));
            QVERIFY2(!box->font().italic(), qPrintable(box->currentText()));
            // An unlisted value leaves several traces: the state, the italic font, the property
            // and the box's own style sheet. Each is checked, as one could be reset without the
            // others.
            QVERIFY2(!box->property("unlisted").toBool(), qPrintable(box->currentText()));
            QVERIFY(box->styleSheet().isEmpty());
        }
        QVERIFY(window->cruise_id->styleSheet().isEmpty());
        QVERIFY(window->destination_path->styleSheet().isEmpty());
        QVERIFY(window->bar_status->text().isEmpty());
        // QProgressBar::reset() puts the value below the minimum, so both that and the minimum
        // itself count as an empty bar.
        QVERIFY(window->pbar->value() <= window->pbar->minimum());
    }
};

// The class is declared in this source file, so moc writes its code to the .moc file that has to
// be included below.
QTEST_MAIN(TestFormEntries)
#include "test_form_entries.moc"
