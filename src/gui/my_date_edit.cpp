/*
 * Sets up the date field and makes it filter its own events, swallowing the wheel.
 */
#include "gui/my_date_edit.h"

#include <QEvent>

MyDateEdit::MyDateEdit(QWidget* parent) : QDateEdit(parent) {
    installEventFilter(this);
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MMM-dd"));
    setMinimumWidth(145);
    setMinimumHeight(30);
}

bool MyDateEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel)
        return true;
    return QDateEdit::eventFilter(watched, event);
}

// Calls QWidget's version directly, bypassing the stepping between date sections that
// QDateTimeEdit does on Tab.
bool MyDateEdit::focusNextPrevChild(bool next) {
    return QWidget::focusNextPrevChild(next);
}
