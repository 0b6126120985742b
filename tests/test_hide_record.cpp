// The hide-records window opened from the main window: which package records it lists and how, the flags it
// writes on Save and on close, sorting, a failed write, and the main window's record list afterwards.

#include "gui/my_combo_box.h"
#include "orvelle/hide_record.h"
#include "orvelle/packaging.h"
#include "records/database.h"
#include "support/reference_seed.h"
#include "support/sandbox.h"
#include "support/widget_helpers.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

// USE of every package record by package ID ("<null>" for null).
QMap<QString, QString> flags() {
    // Reads over a connection of its own, so the result is what has been written and not what a
    // window still holds. Null gets a text of its own because toString() would make it look like
    // an empty flag.
    QMap<QString, QString> result;
    QSqlDatabase db = database_connect("cruiseData.sqlite");
    {
        // The inner block destroys the query before the connection is closed; Qt wants no query
        // left on a connection that is being removed.
        QSqlQuery query = run_query(db, "SELECT PACKAGE_ID, USE FROM CRUISE_DATA");
        while (query.next())
            result.insert(query.value(0).toString(),
                          query.value(1).isNull() ? QStringLiteral("<null>") : query.value(1).toString());
    }
    database_close(db);
    return result;
}

// The table as shown, one "name|id|ticked" text per visual row.
QStringList shown(const HideRecord& window) {
    // Cells are read by their current position, so the result follows any sorting.
    QStringList rows;
    for (int row = 0; row < window.cruise_table->rowCount(); ++row) {
        // The cast gives null if the cell holds no check box, and the row is then written as "N".
        auto* box = qobject_cast<QCheckBox*>(window.cruise_table->cellWidget(row, 0));
        rows.append(QStringLiteral("%1|%2|%3")
                        .arg(window.cruise_table->item(row, 1)->text(),
                             window.cruise_table->item(row, 2)->text(),
                             box && box->isChecked() ? QStringLiteral("Y") : QStringLiteral("N")));
    }
    return rows;
}

// Finds the box by the package name in its row, not by a fixed index, so it also works after
// sorting. It returns null for a package that is not listed, and callers use the result unchecked
// with names known to be listed.
QCheckBox* box_of(const HideRecord& window, const QString& package) {
    for (int row = 0; row < window.cruise_table->rowCount(); ++row)
        if (window.cruise_table->item(row, 1)->text() == package)
            return qobject_cast<QCheckBox*>(window.cruise_table->cellWidget(row, 0));
    return nullptr;
}

} // namespace

// Each case starts from the six records that init() adds and a main window opened on them. It
// changes boxes in the hide-records window, then compares the database through flags() and the
// main window's list through its items.
class TestHideRecord : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lists_records();
    void save_writes_flags_data();
    void save_writes_flags();
    void close_hides_without_question();
    void sorted_rows_keep_their_records();
    void no_records();
    void failed_write();

private:
    // The window returned is a child of the main window, and closing it deletes it. Cases that
    // close it, or may do so, keep it in a QPointer.
    HideRecord* open_window();
};

void TestHideRecord::init() {
    QVERIFY(set_up_windows());
    // IDs 9, 10 and 100 show whether the ID column sorts as numbers; "ab" sorts after "Zeta" in plain order.
    QVERIFY(
        execute_sql(sandbox->path("database", "cruiseData.sqlite"),
                    {"INSERT INTO CRUISE_DATA (ID, PACKAGE_ID, CRUISE_ID, USE) VALUES "
                     "(10, 'Zeta', 'Zeta', 'Y'), (9, 'Alpha', 'Alpha', 'N'), (100, 'ab', 'ab', 'Y'), "
                     "(11, 'Nulled', 'Nulled', NULL), (12, 'Dee', 'Dee', 'D'), (13, 'Odd', 'Odd', 'X')"}));
    // Opened after the records are inserted, so that the record list of the main window already
    // includes them.
    QVERIFY(open_main_window());
}

void TestHideRecord::cleanup() {
    tear_down_windows();
}

HideRecord* TestHideRecord::open_window() {
    window->hide_button->click();
    return window->findChild<HideRecord*>();
}

void TestHideRecord::lists_records() {
    // mid(1) skips the placeholder entry at the top. Only the two records flagged Y follow, ID 100
    // before ID 10.
    QCOMPARE(items(window->package_id).mid(1), QStringList({"ab", "Zeta"})); // newest first
    HideRecord* hide = open_window();
    QVERIFY(hide);
    QVERIFY(recorder->boxes().isEmpty());
    // It has the main window as its parent and is still a window of its own that does not block
    // the main one.
    QVERIFY(hide->isVisible() && hide->isWindow() && !hide->isModal());
    QCOMPARE(hide->parentWidget(), window.get());
    QCOMPARE(hide->windowTitle(), QStringLiteral("Show or Hide Package Records"));

    // Plain order by package ID; neither the placeholder ('D') nor a null flag is listed.
    QCOMPARE(shown(*hide), QStringList({"Alpha|9|N", "Odd|13|N", "Zeta|10|Y", "ab|100|Y"}));
    // Four of the seven rows in the table: the placeholder, "Nulled" and "Dee" are left out, while
    // "Odd" with its flag X is listed unticked.
    QCOMPARE(hide->rowCount, 4);
    // Until the user sorts the table, the three member lists run parallel to its rows.
    for (int n = 0; n < hide->rowCount; ++n) {
        QCOMPARE(hide->cruise_table->cellWidget(n, 0), hide->check[n]);
        QCOMPARE(hide->cruise_table->item(n, 1), hide->package[n]);
        QCOMPARE(hide->cruise_table->item(n, 2), hide->id[n]);
    }
    QCOMPARE(hide->check[0]->text(), QStringLiteral("Show"));

    QTableWidget* table = hide->cruise_table;
    QCOMPARE(table->objectName(), QStringLiteral("hide_table"));
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QString());
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Package Name"));
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("ID"));
    QVERIFY(table->isSortingEnabled());
    QVERIFY(table->horizontalHeader()->isSortIndicatorShown());
    QVERIFY(!table->verticalHeader()->isVisible());
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(table->focusPolicy(), Qt::NoFocus);
    QVERIFY(table->alternatingRowColors());
    QVERIFY(!(table->item(0, 1)->flags() & Qt::ItemIsEditable));
    QVERIFY(!(table->item(0, 2)->flags() & Qt::ItemIsEditable));
    QCOMPARE(hide->save_button->text(), QStringLiteral("&Save"));
}

void TestHideRecord::save_writes_flags_data() {
    QTest::addColumn<int>("reply");
    QTest::addColumn<bool>("closes");

    QTest::newRow("No keeps the window") << int(QMessageBox::No) << false;
    // Yes closes the window, which writes the same flags once more.
    QTest::newRow("Yes closes it") << int(QMessageBox::Yes) << true;
    QTest::newRow("Escape keeps the window") << int(DialogRecorder::Escape) << false;
}

void TestHideRecord::save_writes_flags() {
    QFETCH(int, reply);
    QFETCH(bool, closes);

    // A QPointer, because answering Yes closes and deletes the window, and the case tests for that
    // below.
    QPointer<HideRecord> hide = open_window();
    QVERIFY(hide);
    // One record goes from shown to hidden and another from hidden to shown, so both directions
    // are written in one save.
    box_of(*hide, "Zeta")->setChecked(false);
    box_of(*hide, "Alpha")->setChecked(true);
    recorder->answer(reply);
    hide->save_button->click();

    QCOMPARE(recorder->boxes().size(), 1);
    const MessageSpec& box = recorder->boxes()[0];
    QCOMPARE(box.title, QStringLiteral("Package Display Status"));
    QCOMPARE(box.text, QStringLiteral("Package display status was updated. Do you want to exit editor?"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.default_button, QMessageBox::Yes);
    // Every listed record is written; a flag other than Y becomes N. Unlisted records keep theirs.
    const QMap<QString, QString> expected = {{"Select Existing Record", "D"},
                                             {"Zeta", "N"},
                                             {"Alpha", "Y"},
                                             {"ab", "Y"},
                                             {"Nulled", "<null>"},
                                             {"Dee", "D"},
                                             {"Odd", "N"}};
    // "Odd" was never touched: its X showed as an unticked box, and saving turns that into N.
    // "Nulled" and "Dee" had no row and keep null and D.
    QCOMPARE(flags(), expected);
    // Deferred deletions wait for an event loop, and none is running between these lines, so they
    // are delivered by hand before the pointer is tested.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(hide.isNull(), closes);
    // The main window's record list changes only when the window closes.
    QCOMPARE(items(window->package_id).mid(1),
             closes ? QStringList({"ab", "Alpha"}) : QStringList({"ab", "Zeta"}));
}

void TestHideRecord::close_hides_without_question() {
    // The record loaded in the main form stays loaded even when it is hidden.
    window->package_id->setCurrentIndex(window->package_id->findText("Zeta"));
    QCOMPARE(window->cruise_id->text(), QStringLiteral("Zeta"));
    QPointer<HideRecord> hide = open_window();
    QVERIFY(hide);
    box_of(*hide, "Zeta")->setChecked(false);
    // No answer is prepared, because closing writes the flags without asking.
    hide->close();
    QVERIFY(recorder->boxes().isEmpty());
    QCOMPARE(flags().value("Zeta"), QStringLiteral("N"));
    QCOMPARE(items(window->package_id).mid(1), QStringList({"ab"}));
    // "Zeta" is no longer an entry, so no index could point to it. The index stands at 0 while the
    // text still names the loaded record.
    QCOMPARE(window->package_id->currentIndex(), 0);
    QCOMPARE(window->package_id->currentText(), QStringLiteral("Zeta"));
    QCOMPARE(window->cruise_id->text(), QStringLiteral("Zeta"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!hide);
}

void TestHideRecord::sorted_rows_keep_their_records() {
    HideRecord* hide = open_window();
    QVERIFY(hide);
    hide->cruise_table->sortItems(2, Qt::AscendingOrder);
    // Numeric: 9 before 10 before 100.
    QCOMPARE(shown(*hide), QStringList({"Alpha|9|N", "Zeta|10|Y", "Odd|13|N", "ab|100|Y"}));
    // Tick the box standing in the row of ID 9 and untick the one in the row of ID 100.
    qobject_cast<QCheckBox*>(hide->cruise_table->cellWidget(0, 0))->setChecked(true);
    // Row 3 holds "ab" after sorting by ID.
    qobject_cast<QCheckBox*>(hide->cruise_table->cellWidget(3, 0))->setChecked(false);
    recorder->answer(QMessageBox::No);
    hide->save();
    QCOMPARE(flags().value("Alpha"), QStringLiteral("Y"));
    QCOMPARE(flags().value("ab"), QStringLiteral("N"));
    // Sorting by ID swaps "Odd" and "Zeta" and leaves the other two in place. If the boxes had not
    // moved with their records, "Zeta" would have been saved with the unticked box of "Odd".
    QCOMPARE(flags().value("Zeta"), QStringLiteral("Y"));

    // Sorting by name in descending order brings "ab" to the top, and its unticked box has to come
    // along.
    hide->cruise_table->sortItems(1, Qt::DescendingOrder);
    QCOMPARE(shown(*hide).first().section('|', 0, 0), QStringLiteral("ab"));
    QCOMPARE(shown(*hide).first().section('|', 2), QStringLiteral("N"));
}

void TestHideRecord::no_records() {
    QVERIFY(execute_sql(sandbox->path("database", "cruiseData.sqlite"),
                        {"DELETE FROM CRUISE_DATA WHERE PACKAGE_ID != 'Select Existing Record'"}));
    HideRecord* hide = open_window();
    QVERIFY(hide);
    QCOMPARE(hide->cruise_table->rowCount(), 0);
    QCOMPARE(hide->rowCount, 0);
    recorder->answer(QMessageBox::No);
    // Having nothing to write counts as success, so the usual question still appears.
    QVERIFY(hide->save());
    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes()[0].title, QStringLiteral("Package Display Status"));
    // The placeholder is not listed, so saving must leave its flag D alone.
    QCOMPARE(flags().value("Select Existing Record"), QStringLiteral("D"));
}

void TestHideRecord::failed_write() {
    QPointer<HideRecord> hide = open_window();
    QVERIFY(hide);
    box_of(*hide, "ab")->setChecked(false);

    // A second connection holds the write lock: nothing is written, the failure is reported, no question.
    QSqlDatabase holder = database_connect("cruiseData.sqlite");
    // In SQLite an exclusive transaction keeps other connections from writing until it ends. The
    // query is a temporary and gone at the end of the line, so none is left when the connection is
    // closed.
    QVERIFY(QSqlQuery(holder).exec("BEGIN EXCLUSIVE"));
    QVERIFY(!hide->save());
    // The lock has to go before flags() is called below, since that reads the same database over
    // another connection.
    QSqlQuery(holder).exec("ROLLBACK");
    database_close(holder);

    QCOMPARE(recorder->boxes().size(), 1);
    QCOMPARE(recorder->boxes()[0].title, QStringLiteral("Error While Writing to Database"));
    QCOMPARE(recorder->boxes()[0].icon, QMessageBox::Critical);
    QCOMPARE(
        recorder->boxes()[0].text,
        QStringLiteral("cruiseData.sqlite file is locked, Check if another application is using the file.\n\n"
                       "The display status of the package records was not changed."));
    QVERIFY(hide->isVisible());
    QCOMPARE(flags().value("ab"), QStringLiteral("Y"));
    // "Odd" would have become N in a successful save, so its X shows that no part of the write
    // went through, not even for a record whose box was left alone.
    QCOMPARE(flags().value("Odd"), QStringLiteral("X"));

    // Once the lock is gone the same window saves.
    recorder->clear();
    // The recorder was emptied first, so only the question of the second save is left to answer.
    recorder->answer(QMessageBox::No);
    QVERIFY(hide->save());
    QCOMPARE(flags().value("ab"), QStringLiteral("N"));
    // The second save writes the whole list again, so "Odd" now gets its N together with the
    // change to "ab".
    QCOMPARE(flags().value("Odd"), QStringLiteral("N"));
}

QTEST_MAIN(TestHideRecord)
#include "test_hide_record.moc"
