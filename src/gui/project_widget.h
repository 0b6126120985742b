#pragma once
#include "gui/selector_list_widget.h"

#include <QStringList>

class MyComboBox;
class QListWidget;

// The project selectors of a package: a project is chosen from the PROJECTS table or typed, and a typed name
// is added to the table when the list is read.
class ProjectWidget : public SelectorListWidget {
    Q_OBJECT

public:
    ProjectWidget(const QIcon& icon, const QString& label_text, const QString& default_text,
                  QWidget* parent = nullptr);

    // The project list: the names of the selectors in order, passing over selectors that show the prompt or
    // nothing (an empty list when none names a project). Each name is inserted into PROJECTS; a name already
    // there is left alone, any other database failure throws DatabaseError. The inserts are committed by the
    // caller's save.
    ordered_json get_data() const;

    // The same names, without remembering any of them.
    QStringList names() const;

    QListWidget* list = nullptr;
    MyComboBox* first_box = nullptr;

protected:
    QString stored_name(const ordered_json& element) const override;
    void first_selector_changed(MyComboBox* first) override { first_box = first; }
};
