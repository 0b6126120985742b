#pragma once
#include "gui/base_data_widget.h"

// A navigation dataset: the horizontal datum.
class NAVWidget : public BaseDataWidget {
    Q_OBJECT

public:
    NAVWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main,
              QWidget* parent = nullptr);

    MyComboBox* datum = nullptr;
};
