#include "gui/listed_value.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFont>

namespace {

constexpr int unlisted_role = Qt::UserRole + 71;

// The closed box shows its current text in italics while that text is one its list lacks.
void watch(QComboBox* box) {
    if (box->property("orvelle_unlisted_watch").toBool())
        return;
    box->setProperty("orvelle_unlisted_watch", true);
    QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box, [box] {
        QFont font = box->font();
        font.setItalic(shows_unlisted(box));
        box->setFont(font);
    });
}

void remove_unlisted(QComboBox* box) {
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->itemData(i, unlisted_role).toBool())
            box->removeItem(i);
}

} // namespace

void show_value(QComboBox* box, const QString& text) {
    watch(box);
    remove_unlisted(box);
    if (text.isEmpty()) {
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
        return;
    }
    int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        box->addItem(text);
        index = box->count() - 1;
        box->setItemData(index, true, unlisted_role);
        QFont font = box->font();
        font.setItalic(true);
        box->setItemData(index, font, Qt::FontRole);
        box->setItemData(index, QBrush(QColor(Qt::red)), Qt::ForegroundRole);
        box->setItemData(
            index,
            QStringLiteral("\"%1\" is not in the list (hidden, renamed or imported as typed). It is "
                           "kept as stored; choose an entry of the list to replace it.")
                .arg(text),
            Qt::ToolTipRole);
    }
    box->setCurrentIndex(index);
    QFont font = box->font();
    font.setItalic(shows_unlisted(box));
    box->setFont(font);
}

bool shows_unlisted(const QComboBox* box) {
    return box->currentIndex() >= 0 && box->itemData(box->currentIndex(), unlisted_role).toBool();
}
