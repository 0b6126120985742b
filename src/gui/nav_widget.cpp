/*
 * Builds a navigation dataset's form on top of the base widget: one row with a datum pull-down,
 * added under the key "datum".
 */
#include "gui/nav_widget.h"

#include "gui/my_combo_box.h"

NAVWidget::NAVWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main, QWidget* parent)
    : BaseDataWidget(date, remove_icon, main, parent) {
    QHBoxLayout* row = add_row();
    add_label(row, QStringLiteral("Navigation Datum"));
    datum = add_combo(row, dataset_choices(DatasetForm::navigation, "datum"), 1);
    add_field("datum", datum);
}
