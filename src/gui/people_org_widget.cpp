/*
 * Turns a column of choose-only pull-downs into a package's contact list: the base class builds,
 * fills and restores the rows, while this class says which key holds a stored name and pairs each
 * chosen name with its UUID on reading.
 */
#include "gui/people_org_widget.h"

#include "records/reference_data.h"

#include "gui/my_combo_box.h"

#include <QListWidget>
#include <QVBoxLayout>

// Both flags are false, so names cannot be typed and no row gets a remove button.
PeopleOrgWidget::PeopleOrgWidget(const QIcon& icon, const QString& label_text, const QString& default_text,
                                 QWidget* parent)
    : SelectorListWidget(default_text, false, false, parent), kind_(label_text.toLower()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(6);
    people_orgs = new QListWidget(this);
    build(layout, people_orgs, label_text, icon, QStringLiteral(" Add ") + label_text, 3);
}

QString PeopleOrgWidget::stored_name(const ordered_json& element) const {
    return json_string(element, "name");
}

ordered_json PeopleOrgWidget::get_data() const {
    ordered_json contacts = ordered_json::array();
    for (MyComboBox* box : selectors()) {
        // A selector without a current item is passed over like one still at its prompt, so
        // neither puts an entry in the contacts.
        const QString name = box->currentText();
        if (name == default_text || box->currentIndex() == -1)
            continue;
        ordered_json uuid = "";
        if (!table.isEmpty()) {
            if (const std::optional<QVariant> found = find_uuid(db_curs, table, name))
                uuid = found->isNull() ? ordered_json(nullptr) : ordered_json(to_std(found->toString()));
        }
        ordered_json entry = ordered_json::object();
        entry["name"] = to_std(name);
        entry["uuid"] = uuid;
        contacts.push_back(entry);
    }
    return contacts;
}
