#include "gui/nav_widget.h"

#include "gui/my_combo_box.h"
#include "gui/validators.h"

NAVWidget::NAVWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main, QWidget* parent)
    : BaseDataWidget(date, remove_icon, main, parent) {
    QHBoxLayout* row = add_row();
    add_label(row, QStringLiteral("Navigation Datum"));
    datum = add_combo(row,
                      {QStringLiteral("Unknown"), QStringLiteral("WGS84"), QStringLiteral("NAD83"),
                       QStringLiteral("Other")},
                      1);
    add_field("datum", datum);
}

void NAVWidget::validate(QStringList& critical_errors, QStringList& warnings) {
    BaseDataWidget::validate(critical_errors, warnings);
    validate_combobox(datum, QStringLiteral("Unknown"), warnings, false,
                      instrument->currentText() + QStringLiteral(" navigation datum"));
}
