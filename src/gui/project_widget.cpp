/*
 * Collects a package's projects from editable, removable selectors that the base class manages;
 * names only reads what they show, while get_data also hands each name to the database, so calling
 * it has a side effect.
 */
#include "gui/project_widget.h"

#include "records/reference_data.h"

#include "gui/my_combo_box.h"

#include <QListWidget>
#include <QVBoxLayout>

ProjectWidget::ProjectWidget(const QIcon& icon, const QString& label_text, const QString& default_text,
                             QWidget* parent)
    : SelectorListWidget(default_text, true, true, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    list = new QListWidget(this);
    build(layout, list, label_text, icon,
          QStringLiteral(" Add Additional ") + label_text + QStringLiteral(" Menu"), 2);
}

QString ProjectWidget::stored_name(const ordered_json& element) const {
    // An element that is not a string becomes an empty name, which populate shows as an empty
    // selector and names passes over.
    return element.is_string() ? to_qt(element.get<std::string>()) : QString();
}

QStringList ProjectWidget::names() const {
    QStringList names;
    for (MyComboBox* box : selectors()) {
        const QString name = box->currentText();
        // A selector that shows its prompt or nothing names no project; the others are kept.
        if (name.isEmpty() || name == default_text)
            continue;
        names.append(name);
    }
    return names;
}

ordered_json ProjectWidget::get_data() const {
    ordered_json projects = ordered_json::array();
    // Duplicates are kept: two selectors showing the same project give two entries. Without a
    // table the array is the same, but nothing is stored.
    for (const QString& name : names()) {
        projects.push_back(to_std(name));
        if (!table.isEmpty())
            remember_name(db_curs, table, name);
    }
    return projects;
}
