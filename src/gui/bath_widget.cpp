/*
 * Builds one row with a pull-down and two entry fields, then registers the three under field names
 * that can differ from their labels: "Sound Velocity (m/s)" goes in as "sound speed".
 */
#include "gui/bath_widget.h"

#include "gui/my_combo_box.h"

#include <QLineEdit>

BATHWidget::BATHWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main, QWidget* parent)
    : BaseDataWidget(date, remove_icon, main, parent) {
    QHBoxLayout* row = add_row();
    add_label(row, QStringLiteral("Vertical Datum"));
    datum = add_combo(row, dataset_choices(DatasetForm::bathymetry, "datum"));
    add_label(row, QStringLiteral("Observation Rate (obs/min)"), true, 1);
    sample_rate = add_line(row);
    add_label(row, QStringLiteral("Sound Velocity (m/s)"), true, 1);
    sound_velocity = add_line(row);

    // Registration follows the row because the members are null until add_combo and add_line have
    // set them.
    add_field("datum", datum);
    add_field("sample rate", sample_rate);
    add_field("sound speed", sound_velocity);
}
