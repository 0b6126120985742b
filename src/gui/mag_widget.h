#pragma once
#include "gui/base_data_widget.h"

// A magnetics dataset: correction model, sample rate, tow distance and sensor depth.
class MAGWidget : public BaseDataWidget {
    Q_OBJECT

public:
    MAGWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main,
              QWidget* parent = nullptr);

    MyComboBox* correction_model = nullptr;
    QLineEdit* sample_rate = nullptr;
    QLineEdit* tow_distance = nullptr;
    QLineEdit* sensor_depth = nullptr;
};
