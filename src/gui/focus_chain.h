#pragma once
// The keyboard focus order of the forms: Tab and Shift+Tab go through the controls in the order the eye reads
// them, also through controls that are made after the form (dataset rows, added selectors), which Qt would
// otherwise put at the end of the window's order.

#include <QList>

class QAbstractScrollArea;
class QWidget;

// Makes Tab go from each widget of `widgets` to the next one, and Shift+Tab back. Widgets that Tab does not
// stop at (no Tab focus) and null entries are left out.
void chain_focus(const QList<QWidget*>& widgets);

// The controls inside `container` that Tab stops at, in the order they were made, which is the order forms
// built top to bottom lay them out in. The inner parts of a control (the edit field of a date field or of an
// editable pull-down) are not counted apart from it.
QList<QWidget*> focus_stops(const QWidget* container);

// Scrolls `area` whenever the keyboard focus moves to a control inside it that is out of sight, so that the
// control shows.
void keep_focus_in_view(QAbstractScrollArea* area);
