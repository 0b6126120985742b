#pragma once
#include "gui/base_data_widget.h"

// A single-beam bathymetry dataset: vertical datum, observation rate and sound velocity.
class BATHWidget : public BaseDataWidget {
    Q_OBJECT

public:
    BATHWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main,
               QWidget* parent = nullptr);

    MyComboBox* datum = nullptr;
    QLineEdit* sample_rate = nullptr;
    QLineEdit* sound_velocity = nullptr;
};
