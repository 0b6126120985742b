#pragma once
#include <QPushButton>

class QTreeWidgetItem;

// The heading of a collapsible section: a click opens the section when it is closed and closes it otherwise.
class SectionExpandButton : public QPushButton {
    Q_OBJECT

public:
    explicit SectionExpandButton(QTreeWidgetItem* section, const QString& text = QString(),
                                 QWidget* parent = nullptr);

    QTreeWidgetItem* section;

public Q_SLOTS:
    void on_clicked();
};
