#include "gui/mag_widget.h"

#include "gui/my_combo_box.h"
#include "gui/validators.h"

#include <QLineEdit>

MAGWidget::MAGWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main, QWidget* parent)
    : BaseDataWidget(date, remove_icon, main, parent) {
    QHBoxLayout* first = add_row();
    add_label(first, QStringLiteral("Correction Model"));
    correction_model = add_combo(first,
                                 {QStringLiteral("Unknown"), QStringLiteral("IGRF-11"), QStringLiteral("CM4"),
                                  QStringLiteral("WMM2015"), QStringLiteral("Other")},
                                 1);
    add_label(first, QStringLiteral("Sample rate (obs/min)"), true);
    sample_rate = add_line(first);

    QHBoxLayout* second = add_row();
    add_label(second, QStringLiteral("Tow Distance (m)"));
    tow_distance = add_line(second);
    add_label(second, QStringLiteral("Sensor Depth (m)"));
    sensor_depth = add_line(second);

    add_field("correction_model", correction_model);
    add_field("tow_distance", tow_distance);
    add_field("sample rate", sample_rate);
    add_field("sensor depth", sensor_depth);
}

void MAGWidget::validate(QStringList& critical_errors, QStringList& warnings) {
    BaseDataWidget::validate(critical_errors, warnings);
    validate_combobox(correction_model, QStringLiteral("Unknown"), warnings, false,
                      instrument->currentText() + QStringLiteral(" correction model"));
}
