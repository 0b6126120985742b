/*
 * Opens and closes a tree section from its heading button and puts a dot on the heading on
 * request, keeping the marked state in a dynamic property that style sheets can select on.
 */
#include "gui/section_expand_button.h"

#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTreeWidgetItem>

namespace {

QIcon marker_icon() {
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x5f, 0x99));
    // The circle is 8 pixels wide and starts 2 pixels in, which leaves an even 2-pixel transparent
    // rim in the 12-pixel square.
    painter.drawEllipse(QRectF(2, 2, 8, 8));
    return QIcon(dot);
}

} // namespace

SectionExpandButton::SectionExpandButton(QTreeWidgetItem* section, const QString& text, QWidget* parent)
    : QPushButton(text, parent), section(section) {
    connect(this, &QPushButton::clicked, this, &SectionExpandButton::on_clicked);
}

void SectionExpandButton::on_clicked() {
    section->setExpanded(!section->isExpanded());
}

void SectionExpandButton::set_marked(bool marked) {
    // Setting the same state again ends here, sparing the restyling.
    if (marked == is_marked())
        return;
    setProperty("marked", marked);
    setIcon(marked ? marker_icon() : QIcon());
    // The style sheet's rule for marked headings applies only once the style is applied again.
    style()->unpolish(this);
    style()->polish(this);
}

bool SectionExpandButton::is_marked() const {
    // Before the first marking the property does not exist, and its invalid variant reads as
    // false.
    return property("marked").toBool();
}
