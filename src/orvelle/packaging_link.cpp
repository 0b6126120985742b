// The main window's side of the dataset rows' Raw tool tip and of the omics check boxes.

#include "orvelle/packaging.h"

#include "gui/base_data_widget.h"
#include "gui/omics_widget.h"

void Packaging::update_tooltip(BaseDataWidget* widget) {
    BaseDataWidget::apply_raw_tooltip(source_curs, widget);
}

CheckBoxMap Packaging::add_boxes(QGridLayout* layout, const QString& constraint, const QString& table,
                                 const QString& column_name) {
    return OmicsWidget::build_boxes(source_curs, layout, constraint, table, column_name);
}
