/*
 * Makes the combo box filter its own events, so wheel events are swallowed before QComboBox can
 * react to them.
 */
#include "gui/my_combo_box.h"

#include <QEvent>

MyComboBox::MyComboBox(QWidget* parent) : QComboBox(parent) {
    installEventFilter(this);
    setMinimumHeight(30);
}

bool MyComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel)
        return true;
    return QComboBox::eventFilter(watched, event);
}
