#pragma once
#include "gui/selector_list_widget.h"

class MyComboBox;
class QListWidget;

// The selectors of the scientists, source organizations or funding organizations of a package: names can only
// be chosen from the table given to initialize_list.
class PeopleOrgWidget : public SelectorListWidget {
    Q_OBJECT

public:
    PeopleOrgWidget(const QIcon& icon, const QString& label_text, const QString& default_text,
                    QWidget* parent = nullptr);

    // The contact list: one {"name", "uuid"} entry per selector that names someone, in selector order. The
    // uuid is the UUID column of the first row with that NAME (null when the column is null, "" without a
    // row).
    ordered_json get_data() const;

    // What one entry is, in messages: "scientist", "source organization".
    QString kind_name() const { return kind_; }

    QListWidget* people_orgs = nullptr;
    MyComboBox* person_org = nullptr; // the first selector

protected:
    QString stored_name(const ordered_json& element) const override;
    void first_selector_changed(MyComboBox* first) override { person_org = first; }

private:
    QString kind_;
};
