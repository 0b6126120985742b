#pragma once
// A pull-down set from a stored record shows the stored value even when its list does not (or no longer)
// offer it (a hidden or renamed entry, a name imported as typed): the value is added as a marked item and
// chosen, so that it stays visible and the next save stores it unchanged. The checks before packaging
// report such a value.

#include <QString>

class QComboBox;

// Chooses `text` in the box. An empty text chooses the first item (the placeholder); a text the list lacks
// is added at the end, marked (italic, red, with a tool tip), and chosen. An earlier marked item is removed
// first.
void show_value(QComboBox* box, const QString& text);

// True when the box shows a value its list does not offer.
bool shows_unlisted(const QComboBox* box);
