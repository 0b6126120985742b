// The main window's unsaved changes: whether the form differs from the record as last loaded or saved, the
// question before an action would replace the entries, and the undo of a removed dataset row.

#include "orvelle/packaging.h"

#include "engine/dataset_record.h"
#include "gui/base_data_widget.h"
#include "gui/dataset_widget_factory.h"
#include "gui/details_table.h"
#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "records/database.h"
#include "records/placeholders.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

namespace {

ordered_json names_of(const PeopleOrgWidget* selector) {
    ordered_json names = ordered_json::array();
    for (const MyComboBox* box : selector->selectors())
        if (box->currentIndex() >= 0 && box->currentText() != selector->default_text)
            names.push_back(to_std(box->currentText()));
    return names;
}

QString row_name(int row, const ordered_json& record) {
    const QString type = DatasetRecord::from_json(record).type;
    return type.isEmpty() ? QStringLiteral("Dataset row %1").arg(row + 1)
                          : QStringLiteral("Dataset row %1 (%2)").arg(row + 1).arg(type);
}

} // namespace

QString Packaging::form_state() const {
    // Everything a save writes, read without side effects (no project name is remembered here).
    const auto date_text = [](const QDateEdit* edit) { return to_std(edit->date().toString(Qt::ISODate)); };
    ordered_json state = ordered_json::object();
    const std::pair<const char*, const QLineEdit*> lines[] = {{"cruise_id", cruise_id},
                                                              {"segment_id", segment_id},
                                                              {"destination_path", destination_path},
                                                              {"cruise_title", cruise_title},
                                                              {"docs_path", docs_path}};
    for (const auto& [key, line] : lines)
        state[key] = to_std(line->text());
    state["package_id"] = to_std(package_id->currentText());
    state["purpose"] = to_std(purpose->toPlainText());
    state["cruise_description"] = to_std(cruise_description->toPlainText());
    const std::pair<const char*, const QComboBox*> boxes[] = {{"ship", ship},
                                                              {"sea_area", sea_area},
                                                              {"departure_port", departure_port},
                                                              {"arrival_port", arrival_port},
                                                              {"metadata_author", metadata_author}};
    for (const auto& [key, box] : boxes)
        state[key] = to_std(box->currentText());
    state["departure_date_time"] = date_text(departure_date_time);
    state["arrival_date_time"] = date_text(arrival_date_time);
    state["master_release_date"] = date_text(master_release_date);
    state["scientists"] = names_of(scientists);
    state["sponsors"] = names_of(sponsors);
    state["funders"] = names_of(funders);
    ordered_json project_names = ordered_json::array();
    for (const QString& name : projects->names())
        project_names.push_back(to_std(name));
    state["projects"] = project_names;
    ordered_json rows = ordered_json::array();
    for (int row = 0; row < datasets_table->rowCount(); ++row) {
        auto* widget = qobject_cast<BaseDataWidget*>(datasets_table->cellWidget(row, 0));
        if (!widget)
            continue;
        try {
            ordered_json record = widget->get_data();
            if (!record.is_null())
                rows.push_back(std::move(record));
        } catch (const DatabaseError&) {
            // The short name could not be looked up: the row still counts by its other entries.
            rows.push_back(to_std(widget->chosen_instrument()));
        }
    }
    state["datasets"] = rows;
    state["omics"] = omics->get_data();
    return dump_json_text(state);
}

void Packaging::mark_saved_state() {
    saved_state_ = form_state();
    setWindowModified(false);
}

bool Packaging::is_modified() const {
    return form_state() != saved_state_;
}

void Packaging::schedule_state_check() {
    if (state_check_pending_)
        return;
    state_check_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        state_check_pending_ = false;
        setWindowModified(is_modified());
    });
}

void Packaging::schedule_focus_order() {
    if (focus_order_pending_)
        return;
    focus_order_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        focus_order_pending_ = false;
        order_focus();
    });
}

bool Packaging::eventFilter(QObject* watched, QEvent* event) {
    // Every entry the user makes ends in a key or a button being released, or a drop; the check runs once
    // the event has been handled, so it sees the entry.
    switch (event->type()) {
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::Drop:
        schedule_state_check();
        break;
    case QEvent::ChildAdded:
        // A control made after the form (a dataset row, a selector) joins the focus order where it shows.
        if (static_cast<QChildEvent*>(event)->child()->isWidgetType() && watched->isWidgetType() &&
            isAncestorOf(static_cast<QWidget*>(watched)))
            schedule_focus_order();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool Packaging::settle_changes() {
    if (!is_modified()) {
        setWindowModified(false);
        return true;
    }
    const QString shown = package_id->itemText(0);
    const QString name =
        shown.isEmpty() || shown == placeholder::record ? QStringLiteral("the new package") : shown;
    MessageSpec spec;
    spec.parent = this;
    spec.icon = QMessageBox::Warning;
    spec.title = QStringLiteral("Unsaved Changes");
    spec.text = QStringLiteral("Save the changes to %1?").arg(name);
    spec.custom_buttons = {{QStringLiteral("Save"), QMessageBox::AcceptRole},
                           {QStringLiteral("Discard"), QMessageBox::DestructiveRole},
                           {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    switch (dialogs::ask(spec)) {
    case 0:
        // A save that was refused or failed has said why; the entries stay.
        return save_data().isEmpty();
    case 1:
        return true;
    default:
        return false;
    }
}

void Packaging::record_chosen(int index) {
    if (index < 0)
        return;
    if (index > 0 && is_modified()) {
        // The form still holds the entries of the record shown before; it is saved under its own package
        // ID (item 0), so item 0 is made current again while the user answers.
        const QString chosen = package_id->itemText(index);
        {
            const QSignalBlocker blocker(package_id);
            package_id->setCurrentIndex(0);
        }
        if (!settle_changes())
            return;
        int again = -1;
        for (int i = 1; i < package_id->count() && again < 0; ++i)
            if (package_id->itemText(i) == chosen)
                again = i;
        if (again < 0)
            return;
        const QSignalBlocker blocker(package_id);
        package_id->setCurrentIndex(again);
    }
    populate_widgets();
    // What the status line said was about the record shown before.
    if (!running())
        update_status(QString());
}

void Packaging::row_removing(int row, QWidget* widget) {
    auto* dataset = qobject_cast<BaseDataWidget*>(widget);
    if (!dataset || !dataset->holds_entries())
        return;
    ordered_json record;
    try {
        record = dataset->get_data();
    } catch (const DatabaseError&) {
        record = nullptr;
    }
    if (record.is_null())
        return;
    removed_rows_.append({row, record});
    undo_button->show();
    update_status(
        QStringLiteral("%1 removed. Press Undo (Ctrl+Z) to bring it back.").arg(row_name(row, record)));
    schedule_state_check();
    // The remove button goes with its row; the keyboard focus goes to Undo, where Ctrl+Z and Space reach it.
    QTimer::singleShot(0, undo_button, [this] { undo_button->setFocus(); });
}

void Packaging::undo_remove() {
    if (removed_rows_.isEmpty())
        return;
    const RemovedRow removed = removed_rows_.takeLast();
    const QString type = DatasetRecord::from_json(removed.record).type;
    BaseDataWidget* widget = create_dataset(dataset_widget_class(type));
    datasets_table->insert_at(removed.row, widget);
    populate_instruments(widget, type);
    widget->populate_widget(removed.record);
    connect_replace(widget);
    undo_button->setVisible(!removed_rows_.isEmpty());
    const int row = std::min(removed.row, datasets_table->rowCount() - 1);
    datasets_table->scrollTo(datasets_table->model()->index(row, 0));
    update_status(QStringLiteral("%1 brought back.").arg(row_name(row, removed.record)));
    schedule_state_check();
}
