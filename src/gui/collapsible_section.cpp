/*
 * Shows titled sections as a two-level tree: the heading is a top-level item, its content the
 * single child item. Opening or closing an item sets a new fixed height first and then emits
 * sizeChanged, so a listener already reads the new height.
 */
#include "gui/collapsible_section.h"

#include "gui/section_expand_button.h"

#include <QHeaderView>
#include <QTreeWidgetItem>

CollapsibleSection::CollapsibleSection(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderHidden(true);
    // The heading button and the content take the keyboard focus; the tree around them has nothing to offer.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QTreeWidget::itemCollapsed, this, [this] { resize_widget(30); });
    connect(this, &QTreeWidget::itemExpanded, this, [this] { resize_widget(140); });
}

void CollapsibleSection::resize_widget(int height) {
    setFixedHeight(height);
    Q_EMIT sizeChanged();
}

SectionExpandButton* CollapsibleSection::add_section(const QString& title, QWidget* widget) {
    auto* heading = new QTreeWidgetItem(this);
    auto* button = new SectionExpandButton(heading, title);
    setItemWidget(heading, 0, button);
    auto* content = new QTreeWidgetItem(heading);
    // Disables only the item, so the row cannot be selected; the widget set on it still works.
    content->setDisabled(true);
    setItemWidget(content, 0, widget);
    return button;
}
