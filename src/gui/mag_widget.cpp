/*
 * Builds the form of one magnetics dataset in two rows of labelled controls, then passes each
 * control with its name to the base class through add_field.
 */
#include "gui/mag_widget.h"

#include "gui/my_combo_box.h"

#include <QLineEdit>

MAGWidget::MAGWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main, QWidget* parent)
    : BaseDataWidget(date, remove_icon, main, parent) {
    QHBoxLayout* first = add_row();
    add_label(first, QStringLiteral("Correction Model"));
    correction_model = add_combo(first, dataset_choices(DatasetForm::magnetics, "correction_model"), 1);
    add_label(first, QStringLiteral("Sample rate (obs/min)"), true);
    sample_rate = add_line(first);

    QHBoxLayout* second = add_row();
    add_label(second, QStringLiteral("Tow Distance (m)"));
    tow_distance = add_line(second);
    add_label(second, QStringLiteral("Sensor Depth (m)"));
    sensor_depth = add_line(second);

    // The controls must exist by now: the members start as null and are set by the lines above.
    add_field("correction_model", correction_model);
    add_field("tow_distance", tow_distance);
    add_field("sample rate", sample_rate);
    add_field("sensor depth", sensor_depth);
}
