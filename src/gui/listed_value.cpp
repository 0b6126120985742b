#include "gui/listed_value.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QStyle>

namespace {

constexpr int unlisted_role = Qt::UserRole + 71;

// The closed box marks a current text that its list lacks: italics, the "unlisted" property (which the
// style sheet colours) and a tool tip that says why.
void mark(QComboBox* box) {
    const bool unlisted = shows_unlisted(box);
    const bool was_unlisted = box->property("unlisted").toBool();
    if (unlisted && !was_unlisted)
        box->setProperty("orvelle_tooltip", box->toolTip());
    if (unlisted)
        box->setToolTip(box->itemData(box->currentIndex(), Qt::ToolTipRole).toString());
    else if (was_unlisted)
        box->setToolTip(box->property("orvelle_tooltip").toString());
    // The font and the style are set every time, not only on a change of the property: a style sheet set
    // in between (a check's border, or none again) must not leave the look of the value shown before.
    box->setProperty("unlisted", unlisted);
    QFont font = box->font();
    font.setItalic(unlisted);
    box->setFont(font);
    box->style()->unpolish(box);
    box->style()->polish(box);
}

void watch(QComboBox* box) {
    if (box->property("orvelle_unlisted_watch").toBool())
        return;
    box->setProperty("orvelle_unlisted_watch", true);
    QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box, [box] { mark(box); });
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
    mark(box);
}

bool shows_unlisted(const QComboBox* box) {
    return box->currentIndex() >= 0 && box->itemData(box->currentIndex(), unlisted_role).toBool();
}
