/*
 * Lays out the calibration rows of a sonar dataset's form and turns what the user enters there
 * into part of the dataset record. The constructor builds the inputs, registers four of them with
 * the base class and connects the three buttons. get_data() starts from the record the base class
 * makes and adds an entry for each calibration path that is filled in.
 */
#include "gui/wcsd_widget.h"

#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/path_chooser.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString template_name = QStringLiteral("sonar_calibration_information.xlsx");

} // namespace

WCSDWidget::WCSDWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main, QWidget* parent)
    : BaseDataWidget(date, remove_icon, main, parent) {
    QHBoxLayout* state_row = add_row();
    add_label(state_row, QStringLiteral("Calibration State"));
    calibration_state = add_combo(state_row, dataset_choices(DatasetForm::sonar, "calibration_state"), 1);
    add_label(state_row, QStringLiteral("Calibration Date"), true);
    // The widget is its parent, so Qt deletes it with the form; the raw member pointers need no
    // delete.
    calibration_date = new MyDateEdit(this);
    state_row->addWidget(calibration_date);

    QHBoxLayout* report_row = add_row();
    add_label(report_row, QStringLiteral("Calibration Report Path"));
    calibration_report_path = add_line(report_row);
    report_select = new QPushButton(QStringLiteral("Select Calibration Report"), this);
    report_row->addWidget(report_select);

    template_button = new QPushButton(
        QStringLiteral("Don't have a calibration report? Click to download the calibration Excel template"),
        this);
    template_button->setStyleSheet(QStringLiteral("QPushButton {font-style: italic; font-weight: bold;}"));
    main_layout->addWidget(template_button);

    QHBoxLayout* files_row = add_row();
    add_label(files_row, QStringLiteral("Calibration Data/Support Files Path"));
    calibration_path = add_line(files_row);
    calibration_select = new QPushButton(QStringLiteral("Select Directory"), this);
    files_row->addWidget(calibration_select);

    // The keys differ from the member names: the directory line goes in as "cal_file_path".
    // get_data() repeats both path texts under two other names, "calibration_data" and
    // "calibration_report".
    add_field("calibration_state", calibration_state);
    add_field("calibration_date", calibration_date);
    add_field("cal_file_path", calibration_path);
    add_field("cal_report_path", calibration_report_path);

    connect(report_select, &QPushButton::clicked, this,
            [this] { select_source(calibration_report_path, QStringLiteral("Calibration Report"), true); });
    connect(calibration_select, &QPushButton::clicked, this,
            [this] { select_source(calibration_path, QStringLiteral("Calibration Data/Support Files")); });
    connect(template_button, &QPushButton::clicked, this, &WCSDWidget::copy_template);
}

ordered_json WCSDWidget::get_data() const {
    ordered_json record = BaseDataWidget::get_data();
    // A null record must leave here untouched: indexing a null JSON value by key turns it into an
    // object, and the caller would receive a record holding nothing but additional data.
    if (record.is_null())
        return record;
    // Built afresh on every call, so entries never pile up.
    if (!calibration_path->text().isEmpty())
        record["additional_data"].push_back(
            ordered_json{{"calibration_data", to_std(calibration_path->text())}});
    // With both paths filled in, the report's entry follows the one for the data; with neither,
    // nothing is added here.
    if (!calibration_report_path->text().isEmpty())
        record["additional_data"].push_back(
            ordered_json{{"calibration_report", to_std(calibration_report_path->text())}});
    return record;
}

void WCSDWidget::copy_template() {
    save_template(this, template_name, QStringLiteral("Save Calibration Information Template"),
                  QStringLiteral("Calibration"), QStringLiteral("calibration information"));
}
