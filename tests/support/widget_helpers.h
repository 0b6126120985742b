#pragma once
// Helpers for tests that drive widgets.

#include <QString>
#include <QStringList>

class QComboBox;

// Selects the item with this text; fails the running test when the box has none.
void choose(QComboBox* box, const QString& text);
// The texts of all items of a box, the placeholder included.
QStringList items(const QComboBox* box);
