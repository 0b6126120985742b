// The datasets table: appending, removing by the rows' own buttons, and moving rows by drag and drop. Drags
// run through a real QDrag on the "minimal" platform, whose drag has its own event loop like a desktop's (the
// offscreen platform ends every drag at once, before any event could reach the table).

#include "gui/details_table.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

// Exposes the view's own drag start, which a mouse drag past the start distance would call.
class DragTable : public DetailsTable {
public:
    using DetailsTable::DetailsTable;
    using DetailsTable::startDrag;
};

// A row widget: a fixed-height label with a button that removes its row.
QWidget* make_row(DetailsTable* table, const QString& name) {
    auto* row = new QWidget();
    row->setObjectName(name);
    row->setFixedHeight(40);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(new QLabel(name, row));
    auto* remove = new QPushButton(QStringLiteral("x"), row);
    remove->setObjectName(QStringLiteral("remove"));
    layout->addWidget(remove);
    QObject::connect(remove, &QPushButton::clicked, table, &DetailsTable::remove_row);
    return row;
}

enum class Spot { Middle, NearBottom, NearTop, BelowLast };

} // namespace
Q_DECLARE_METATYPE(Spot)

class TestDetailsTable : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    DragTable* table = nullptr;
    QList<QPointer<QWidget>> rows;

    void build(const QString& names) {
        window = new QWidget();
        // No layout on the window: size constraints on a top-level window make the minimal platform complain.
        window->resize(400, 400);
        table = new DragTable(window);
        table->setGeometry(0, 0, 400, 400);
        rows.clear();
        for (const QChar name : names) {
            QWidget* row = make_row(table, QString(name));
            rows.append(row);
            table->add_last(row);
        }
        window->show();
        QCoreApplication::processEvents();
    }

    // The names of the rows top to bottom; "?" for a row without a widget.
    QString order() const {
        QString names;
        for (int row = 0; row < table->rowCount(); ++row) {
            QWidget* widget = table->cellWidget(row, 0);
            names += widget ? widget->objectName() : QStringLiteral("?");
        }
        return names;
    }

    // Every row holds exactly one widget, no widget is in two rows, none was destroyed, and each sits in the
    // row the table reports for it once the view has laid out its cells.
    void verify_rows_intact() {
        QCoreApplication::processEvents();
        table->doItemsLayout();
        QCoreApplication::processEvents();
        QCOMPARE(table->rowCount(), rows.size());
        QSet<QWidget*> seen;
        for (int row = 0; row < table->rowCount(); ++row) {
            QWidget* widget = table->cellWidget(row, 0);
            QVERIFY2(widget, qPrintable(QStringLiteral("row %1 is empty").arg(row)));
            QVERIFY(!seen.contains(widget));
            seen.insert(widget);
            QCOMPARE(table->get_position(widget), row);
        }
        for (const QPointer<QWidget>& widget : rows)
            QVERIFY(!widget.isNull());
    }

    QPoint spot_point(int row, Spot spot) const {
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        switch (spot) {
        case Spot::Middle:
            return rect.center();
        case Spot::NearBottom:
            return QPoint(rect.center().x(), rect.bottom() - 1);
        case Spot::NearTop:
            return QPoint(rect.center().x(), rect.top() + 1);
        case Spot::BelowLast:
            return QPoint(rect.center().x(), rect.bottom() + 20);
        }
        return QPoint();
    }

    void select(const QList<int>& selected) {
        table->clearSelection();
        for (int row : selected)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Starts a drag of the selected rows and runs `during` inside the drag's event loop.
    void drag(const std::function<void()>& during) {
        bool ran = false;
        QTimer::singleShot(0, table, [&] {
            during();
            ran = true;
        });
        table->startDrag(table->model()->supportedDragActions());
        QVERIFY(ran);
    }

    // Sends the enter, move and drop events of a drop at `pos` straight to the viewport, carrying the running
    // drag's own data, then cancels the drag as Escape would.
    void drop_by_events(const QPoint& pos) {
        drag([&] {
            auto* running = table->findChild<QDrag*>();
            QVERIFY(running);
            const QMimeData* data = running->mimeData();
            const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
            QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(table->viewport(), &enter);
            QDragMoveEvent move(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(table->viewport(), &move);
            QDropEvent drop(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(table->viewport(), &drop);
            QVERIFY(drop.isAccepted());
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(table->viewport(), &escape);
        });
    }

    // Moves the mouse to `pos` and releases it there: the platform's drag delivers the drop and the view
    // finishes the drag as it would for a user.
    void drop_by_mouse(const QPoint& pos) {
        QWindow* handle = window->windowHandle();
        const QPoint at = table->viewport()->mapTo(window, pos);
        drag([&] {
            QTest::mouseMove(handle, at);
            QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
        });
    }

private Q_SLOTS:
    void cleanup() {
        delete window;
        window = nullptr;
    }

    void construction_settings() {
        build(QString());
        QCOMPARE(table->columnCount(), 1);
        QCOMPARE(table->dragDropMode(), QAbstractItemView::InternalMove);
        QVERIFY(table->dragEnabled());
        QVERIFY(table->viewport()->acceptDrops());
        QVERIFY(!table->dragDropOverwriteMode());
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(table->focusPolicy(), Qt::NoFocus);
    }

    void move_rows_data() {
        QTest::addColumn<bool>("by_mouse");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("onto");
        QTest::addColumn<Spot>("spot");
        QTest::addColumn<QString>("expected");
        struct Case {
            const char* name;
            QList<int> selected;
            int onto;
            Spot spot;
            const char* expected;
        };
        const Case cases[] = {
            {"B onto the middle of D", {1}, 3, Spot::Middle, "ACBD"},
            {"C onto the middle of A", {2}, 0, Spot::Middle, "CABD"},
            {"B within 2 pixels of D's bottom", {1}, 3, Spot::NearBottom, "ACDB"},
            {"B below the last row", {1}, 3, Spot::BelowLast, "ACDB"},
            {"A within 2 pixels of C's top", {0}, 2, Spot::NearTop, "BACD"},
            {"B onto itself", {1}, 1, Spot::Middle, "ABCD"},
            {"B onto its own bottom edge", {1}, 1, Spot::NearBottom, "ABCD"},
            {"B and D onto A", {1, 3}, 0, Spot::Middle, "BDAC"},
            {"B and D onto C", {1, 3}, 2, Spot::Middle, "ABDC"},
            {"A and C below the last row", {0, 2}, 3, Spot::BelowLast, "BDAC"},
        };
        for (bool by_mouse : {false, true}) {
            for (const Case& c : cases)
                QTest::addRow("%s, %s", by_mouse ? "mouse" : "events", c.name)
                    << by_mouse << c.selected << c.onto << c.spot << QString::fromLatin1(c.expected);
        }
    }

    void move_rows() {
        QFETCH(bool, by_mouse);
        QFETCH(QList<int>, selected);
        QFETCH(int, onto);
        QFETCH(Spot, spot);
        QFETCH(QString, expected);
        build(QStringLiteral("ABCD"));
        select(selected);
        const QPoint pos = spot_point(onto, spot);
        if (by_mouse)
            drop_by_mouse(pos);
        else
            drop_by_events(pos);
        QCOMPARE(order(), expected);
        verify_rows_intact();
    }

    // Many moves one after the other, against the rule that the moved rows end as a block, in their former
    // order, just before the first unmoved row at or after the target.
    void repeated_moves_keep_one_widget_per_row() {
        build(QStringLiteral("ABCDEF"));
        QString model = order();
        const struct {
            QList<int> selected;
            int onto;
            Spot spot;
        } moves[] = {{{0}, 5, Spot::NearBottom},   {{2, 3}, 0, Spot::Middle},  {{5}, 2, Spot::Middle},
                     {{1, 4}, 5, Spot::BelowLast}, {{0, 5}, 3, Spot::NearTop}, {{3}, 3, Spot::Middle},
                     {{1, 2, 3}, 0, Spot::Middle}};
        int step = 0;
        for (const auto& move : moves) {
            select(move.selected);
            const QPoint pos = spot_point(move.onto, move.spot);
            const int target =
                move.spot == Spot::NearBottom || move.spot == Spot::BelowLast ? move.onto + 1 : move.onto;
            (step++ % 2
                 ? std::function<void(const QPoint&)>([this](const QPoint& p) { drop_by_mouse(p); })
                 : std::function<void(const QPoint&)>([this](const QPoint& p) { drop_by_events(p); }))(pos);
            QString moved, kept;
            int before = 0;
            for (int row = 0; row < model.size(); ++row) {
                if (move.selected.contains(row)) {
                    moved += model[row];
                } else {
                    kept += model[row];
                    if (row < target)
                        ++before;
                }
            }
            model = kept.left(before) + moved + kept.mid(before);
            QCOMPARE(order(), model);
            verify_rows_intact();
        }
    }

    void drop_from_elsewhere_is_refused() {
        build(QStringLiteral("ABC"));
        select({0});
        QMimeData data;
        data.setText(QStringLiteral("from another program"));
        const QPoint pos = spot_point(2, Spot::Middle);
        QDropEvent drop(pos, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &drop);
        QCOMPARE(order(), QStringLiteral("ABC"));
        verify_rows_intact();
    }

    void remove_button_removes_its_own_row() {
        build(QStringLiteral("ABCD"));
        QPointer<QWidget> c = rows[2];
        QTest::mouseClick(c->findChild<QPushButton*>(QStringLiteral("remove")), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(order(), QStringLiteral("ABD"));
        QVERIFY(c.isNull());
        QTest::mouseClick(rows[0]->findChild<QPushButton*>(QStringLiteral("remove")), Qt::LeftButton);
        QCOMPARE(order(), QStringLiteral("BD"));
    }

    void remove_row_follows_the_pointer() {
        build(QStringLiteral("ABC"));
        QWindow* handle = window->windowHandle();
        QTest::mouseMove(handle, table->viewport()->mapTo(window, spot_point(1, Spot::Middle)));
        table->remove_row();
        QCOMPARE(order(), QStringLiteral("AC"));
        QTest::mouseMove(handle, table->viewport()->mapTo(window, spot_point(1, Spot::BelowLast)));
        table->remove_row();
        QCOMPARE(order(), QStringLiteral("AC"));
    }

    void get_position_of_widget_and_pointer() {
        build(QStringLiteral("AB"));
        table->doItemsLayout();
        QCOMPARE(table->get_position(rows[1]), 1);
        QWindow* handle = window->windowHandle();
        QTest::mouseMove(handle, table->viewport()->mapTo(window, spot_point(1, Spot::BelowLast)));
        QCOMPARE(table->get_position(), -1);
        QTest::mouseMove(handle, table->viewport()->mapTo(window, spot_point(0, Spot::Middle)));
        QCOMPARE(table->get_position(), 0);
    }
};

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
    QApplication app(argc, argv);
    TestDetailsTable test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_details_table.moc"
