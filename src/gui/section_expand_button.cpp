#include "gui/section_expand_button.h"

#include <QTreeWidgetItem>

SectionExpandButton::SectionExpandButton(QTreeWidgetItem* section, const QString& text, QWidget* parent)
    : QPushButton(text, parent), section(section) {
    connect(this, &QPushButton::clicked, this, &SectionExpandButton::on_clicked);
}

void SectionExpandButton::on_clicked() {
    section->setExpanded(!section->isExpanded());
}
