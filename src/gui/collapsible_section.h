#pragma once
#include <QTreeWidget>

class SectionExpandButton;

// A one-column tree of sections, each a heading button over a content row. The tree is 30 pixels high while
// its sections are closed and 140 when one opens, and says so through sizeChanged.
class CollapsibleSection : public QTreeWidget {
    Q_OBJECT

public:
    explicit CollapsibleSection(QWidget* parent = nullptr);

    // Adds a closed section headed `title` whose content row holds `widget`; returns its heading button.
    SectionExpandButton* add_section(const QString& title, QWidget* widget);

    void resize_widget(int height);

Q_SIGNALS:
    void sizeChanged();
};
