#pragma once
#include <QTableWidget>

class QDropEvent;

// The datasets table: one column, one dataset widget per row (never items). Rows are appended at the end,
// removed by their remove buttons and reordered by dragging whole rows within the table.
class DetailsTable : public QTableWidget {
    Q_OBJECT

public:
    explicit DetailsTable(QWidget* parent = nullptr);

    // Fits every row's height, then the column's width, to the contents.
    void resize_contents();

    // Appends a row holding `widget`.
    void add_last(QWidget* widget);

    // Inserts a row holding `widget` at `row` (at the end when `row` is past it).
    void insert_at(int row, QWidget* widget);

    // The row whose vertical extent holds the top edge of `widget`, or without a widget the row under the
    // mouse pointer; -1 when there is none.
    int get_position(QWidget* widget = nullptr) const;

    // The drop target row of a drag-and-drop move, and whether a point lies in the lower part of a cell.
    int drop_on(QDropEvent* event) const;
    bool is_below(const QPoint& pos, const QModelIndex& index) const;

public Q_SLOTS:
    // Removes the row of the remove button that was clicked (the row under the mouse pointer when the call
    // does not come from a widget of a row); nothing when there is no such row.
    void remove_row();

Q_SIGNALS:
    // A row is about to be removed by its remove button; its widget is still in place.
    void removing_row(int row, QWidget* widget);
    // Rows were moved by drag and drop.
    void rows_moved();

protected:
    // Moves the selected rows' widgets to the drop target and removes the rows they left, so that every row
    // holds exactly one widget afterwards.
    void dropEvent(QDropEvent* event) override;

    // Drags the selected rows; the move itself is done by dropEvent.
    void startDrag(Qt::DropActions supported_actions) override;

private:
    int row_of_descendant(const QObject* object) const;
};
