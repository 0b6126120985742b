#pragma once
#include "gui/base_data_widget.h"

// Ancillary data: the instrument list offers the kinds of ancillary data, and there is no processing level
// (the record's status is always "Raw").
class AncillaryWidget : public BaseDataWidget {
    Q_OBJECT

public:
    AncillaryWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main,
                    QWidget* parent = nullptr);

protected:
    // Ancillary data has no processing level: its record's status is always "Raw".
    QString record_status() const override;

public Q_SLOTS:
    // The Raw tool tip is not shown, so there is nothing to bring in step.
    void update_tip() override {}
};
