/*
 * Selects and lists combo box items by their text.
 */
#include "support/widget_helpers.h"

#include <QComboBox>
#include <QTest>

void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    // A failed check returns from this function, not from the calling test, and leaves the
    // selection unchanged.
    QVERIFY2(index >= 0, qPrintable(box->objectName() + QStringLiteral(": no item ") + text));
    box->setCurrentIndex(index);
}

QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list.append(box->itemText(i));
    return list;
}
