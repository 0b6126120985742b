#pragma once
#include "gui/selector_list_widget.h"

class MyComboBox;
class QListWidget;

// The project selectors of a package: a project is chosen from the PROJECTS table or typed, and a typed name
// is added to the table when the list is read.
class ProjectWidget : public SelectorListWidget {
    Q_OBJECT

public:
    ProjectWidget(const QIcon& icon, const QString& label_text, const QString& default_text,
                  QWidget* parent = nullptr);

    // The project list, or null as soon as a selector still shows the default text (names met before it have
    // been offered to PROJECTS by then). Each name is inserted into PROJECTS; a name already there is left
    // alone, any other database failure throws DatabaseError. The inserts are committed by the caller's save.
    // A selector whose text is empty names no project and is passed over.
    ordered_json get_data() const;

    QListWidget* list = nullptr;
    MyComboBox* first_box = nullptr;

protected:
    QString stored_name(const ordered_json& element) const override;
    void first_selector_changed(MyComboBox* first) override { first_box = first; }
};
