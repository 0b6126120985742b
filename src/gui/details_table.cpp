#include "gui/details_table.h"

#include "gui/focus_chain.h"

#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QMimeData>
#include <QPixmap>

#include <algorithm>

namespace {

QPoint drop_point(const QDropEvent* event) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return event->position().toPoint();
#else
    return event->pos();
#endif
}

} // namespace

DetailsTable::DetailsTable(QWidget* parent) : QTableWidget(parent) {
    setColumnCount(1);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAlternatingRowColors(true);
    setFocusPolicy(Qt::NoFocus);
    // Tab goes from control to control through the rows' widgets, never from cell to cell, and the view moves
    // with the focus by pixels, since a row can be taller than the view.
    setTabKeyNavigation(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    keep_focus_in_view(this);
}

void DetailsTable::resize_contents() {
    resizeRowsToContents();
    resizeColumnsToContents();
}

void DetailsTable::add_last(QWidget* widget) {
    insert_at(rowCount(), widget);
}

void DetailsTable::insert_at(int row, QWidget* widget) {
    row = std::clamp(row, 0, rowCount());
    insertRow(row);
    setCellWidget(row, 0, widget);
    resize_contents();
    // A new row is where the user's next entries go: it is brought into view.
    scrollTo(model()->index(row, 0));
}

int DetailsTable::get_position(QWidget* widget) const {
    if (widget)
        return rowAt(widget->pos().y());
    return rowAt(viewport()->mapFromGlobal(QCursor::pos()).y());
}

int DetailsTable::row_of_descendant(const QObject* object) const {
    while (object && object->parent() != viewport())
        object = object->parent();
    if (!object)
        return -1;
    for (int row = 0; row < rowCount(); ++row) {
        if (cellWidget(row, 0) == object)
            return row;
    }
    return -1;
}

void DetailsTable::remove_row() {
    // A click reaches here from the row's own remove button; keyboard activation leaves the pointer anywhere,
    // so the sender decides when there is one.
    int row = row_of_descendant(sender());
    if (row < 0)
        row = get_position();
    if (row < 0)
        return;
    Q_EMIT removing_row(row, cellWidget(row, 0));
    removeRow(row);
}

bool DetailsTable::is_below(const QPoint& pos, const QModelIndex& index) const {
    const QRect rect = visualRect(index);
    const int margin = 2;
    if (pos.y() - rect.top() < margin)
        return false;
    if (rect.bottom() - pos.y() < margin)
        return true;
    return rect.contains(pos, true) && !(model()->flags(index) & Qt::ItemIsDropEnabled) &&
           pos.y() >= rect.center().y();
}

int DetailsTable::drop_on(QDropEvent* event) const {
    const QPoint pos = drop_point(event);
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return rowCount();
    return is_below(pos, index) ? index.row() + 1 : index.row();
}

void DetailsTable::dropEvent(QDropEvent* event) {
    if (!event->isAccepted() && event->source() == this) {
        const int target = drop_on(event);
        QList<int> rows;
        for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
            if (!rows.contains(index.row()))
                rows.append(index.row());
        }
        std::sort(rows.begin(), rows.end());
        QList<QWidget*> moved;
        for (int row : rows)
            moved.append(cellWidget(row, 0));

        for (int i = 0; i < moved.size(); ++i) {
            insertRow(target + i);
            setCellWidget(target + i, 0, moved[i]);
        }
        // The rows the widgets left are removed here, bottom first; startDrag leaves them alone.
        for (int i = rows.size() - 1; i >= 0; --i)
            removeRow(rows[i] >= target ? rows[i] + moved.size() : rows[i]);

        resizeRowsToContents();
        // The moved rows stay selected at their new place, as a block.
        const int first = target - static_cast<int>(std::count_if(
                                       rows.begin(), rows.end(), [target](int row) { return row < target; }));
        clearSelection();
        if (!moved.isEmpty())
            selectionModel()->select(
                QItemSelection(model()->index(first, 0), model()->index(first + moved.size() - 1, 0)),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        event->accept();
        Q_EMIT rows_moved();
    }
    QTableWidget::dropEvent(event);
}

void DetailsTable::startDrag(Qt::DropActions supported_actions) {
    // The view's own drag would remove the selected rows after a move on one Qt release and not on another;
    // here the drop handler has already moved them, so nothing is done once the drag ends.
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        return;
    QMimeData* data = model()->mimeData(indexes);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (QWidget* first = cellWidget(indexes.first().row(), 0)) {
        const QPixmap image = first->grab();
        drag->setPixmap(image.width() > 480 ? image.scaledToWidth(480, Qt::SmoothTransformation) : image);
        drag->setHotSpot(QPoint(16, 16));
    }
    drag->exec(supported_actions, Qt::MoveAction);
}
