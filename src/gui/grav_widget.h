#pragma once
#include "gui/base_data_widget.h"

// A gravity dataset: correction model, observation rate, departure and arrival ties and drift rate.
class GRAVWidget : public BaseDataWidget {
    Q_OBJECT

public:
    GRAVWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main,
               QWidget* parent = nullptr);

    MyComboBox* correction_model = nullptr;
    QLineEdit* sample_rate = nullptr;
    QLineEdit* dep_ties = nullptr;
    QLineEdit* arr_ties = nullptr;
    QLineEdit* drift_rate = nullptr;
};
