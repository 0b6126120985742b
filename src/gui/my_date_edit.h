#pragma once
#include <QDateEdit>

// A date field that ignores the mouse wheel, opens a calendar and shows dates as 2012-Mar-05.
class MyDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit MyDateEdit(QWidget* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // Tab goes on to the next control, as from every other field; the arrow keys move between the year, the
    // month and the day.
    bool focusNextPrevChild(bool next) override;
};
