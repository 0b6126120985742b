#pragma once
#include <QComboBox>

// A pull-down that ignores the mouse wheel, so scrolling a form never changes a selection by accident.
class MyComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit MyComboBox(QWidget* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;
};
