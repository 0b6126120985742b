#pragma once
#include "gui/base_data_widget.h"

class QPushButton;

// A water column sonar dataset: calibration state and date, the calibration report (a file) and the
// calibration data or support files (a directory). Both paths also go into the record's additional data, so
// that packing copies them into the dataset's bag.
class WCSDWidget : public BaseDataWidget {
    Q_OBJECT

public:
    WCSDWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main,
               QWidget* parent = nullptr);

    ordered_json get_data() const override;

    MyComboBox* calibration_state = nullptr;
    MyDateEdit* calibration_date = nullptr;
    QLineEdit* calibration_report_path = nullptr;
    QPushButton* report_select = nullptr;
    QPushButton* template_button = nullptr;
    QLineEdit* calibration_path = nullptr;
    QPushButton* calibration_select = nullptr;

public Q_SLOTS:
    // Saves the delivered calibration information workbook where the user chooses, replacing a file there.
    // A missing workbook or a place that cannot be written is reported in a message box.
    void copy_template();
};
