#pragma once
#include <QPushButton>

class QTreeWidgetItem;

// The heading of a collapsible section: a click opens the section when it is closed and closes it otherwise.
class SectionExpandButton : public QPushButton {
    Q_OBJECT

public:
    explicit SectionExpandButton(QTreeWidgetItem* section, const QString& text = QString(),
                                 QWidget* parent = nullptr);

    // Marks the heading (a dot before its text, in bold) as the heading of a section that holds something,
    // so that a closed section shows it; unmarked, it shows only its text.
    void set_marked(bool marked);
    bool is_marked() const;

    QTreeWidgetItem* section;

public Q_SLOTS:
    void on_clicked();
};
