#pragma once
#include "gui/base_data_widget.h"

// A navigation dataset: the horizontal datum.
class NAVWidget : public BaseDataWidget {
    Q_OBJECT

public:
    NAVWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main,
              QWidget* parent = nullptr);

    // Warns about an unknown datum.
    void validate(QStringList& critical_errors, QStringList& warnings) override;

    MyComboBox* datum = nullptr;
};
