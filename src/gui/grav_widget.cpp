/*
 * Builds two rows of gravity entries, the correction model and observation rate above the ties and
 * drift rate, and then registers all five controls by name.
 */
#include "gui/grav_widget.h"

#include "gui/my_combo_box.h"

#include <QLineEdit>

GRAVWidget::GRAVWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main, QWidget* parent)
    : BaseDataWidget(date, remove_icon, main, parent) {
    QHBoxLayout* first = add_row();
    add_label(first, QStringLiteral("Correction Model"));
    correction_model = add_combo(first, dataset_choices(DatasetForm::gravity, "correction_model"), 1);
    add_label(first, QStringLiteral("Observation Rate (obs/min)"), true);
    sample_rate = add_line(first);

    QHBoxLayout* second = add_row();
    add_label(second, QStringLiteral("Departure Tie (milligal)"));
    dep_ties = add_line(second, 1);
    add_label(second, QStringLiteral("Arrival Tie (milligal)"));
    arr_ties = add_line(second, 1);
    add_label(second, QStringLiteral("Drift Rate per day"), true);
    drift_rate = add_line(second);

    add_field("correction_model", correction_model);
    // The name is not shared across forms: sample_rate is "observation rate" here but "sample
    // rate" in BATHWidget, under the same label. Code that looks fields up by name has to allow
    // for both.
    add_field("observation rate", sample_rate);
    add_field("departure ties", dep_ties);
    add_field("arrival ties", arr_ties);
    add_field("drift rate", drift_rate);
}
