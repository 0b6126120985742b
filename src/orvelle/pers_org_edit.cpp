/*
 * Edits one row of the people or the organizations table at a time. Picking a name in the selector
 * runs populate, which fills the form and keeps the row's ID in id; clear empties both. That ID
 * steers save: with it the form edits the loaded row, without it the form is a new entry, and the
 * row found under the typed name decides between writing and refusing. create_record and update_db
 * write what form_values collects plus use, which save has to set first. Closing goes through
 * closeEvent, where status tells whether to ask about saving.
 */
#include "orvelle/pers_org_edit.h"

#include "engine/package_log.h"
#include "gui/dialogs.h"
#include "orvelle/packaging.h"
#include "records/database.h"
#include "records/reference_data.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QUuid>

namespace {

// A field's text as it is stored: never null, so that an empty field is stored as empty text.
QString field_text(const QLineEdit* field) {
    const QString text = field->text();
    // A null string can reach the database as NULL, and is_changed counts a null column as
    // changed, so such an entry would never compare as unchanged.
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

PersOrgEdit::PersOrgEdit(bool person_entry, Packaging* parent)
    : QMainWindow(parent), person(person_entry), main_window(parent), db(parent->local_curs) {
    // edit_pers_org creates the editor with new and keeps no pointer to it, so an accepted close
    // has to delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    setupUi(this);
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });
    connect(clear_button, &QPushButton::clicked, this, &PersOrgEdit::clear);
    connect(selector, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PersOrgEdit::populate);
    // Item 0 is the prompt, not an entry: update_list keeps it while replacing the rest, and
    // populate ignores it.
    if (person) {
        selector->setItemText(
            0, QStringLiteral("Select existing person to edit or enter new person's info below"));
        setWindowTitle(QStringLiteral("People Editor"));
    } else {
        selector->setItemText(
            0, QStringLiteral("Select existing organization to edit or enter new organization's info below"));
        setWindowTitle(QStringLiteral("Organization Editor"));
        name_label->setText(QStringLiteral("Organization Name"));
        pos_org_widget->hide();
        orcid_label->hide();
        orcid->hide();
    }
    update_list();
    const QSize hint = sizeHint();
    move(parent->frameGeometry().center() - QPoint(hint.width() / 2, hint.height() / 2));
    show();
}

QString PersOrgEdit::table() const {
    return person ? QStringLiteral("PEOPLE") : QStringLiteral("ORGANIZATIONS");
}

// Inserts, updates and comparisons share this list, so a column added here is written and compared
// at once; populate and clear name their fields themselves and need it too. USE is absent because
// it comes from the buttons and is handled separately.
QVector<QPair<QString, QString>> PersOrgEdit::form_values() const {
    QVector<QPair<QString, QString>> values = {
        {QStringLiteral("NAME"), field_text(name)},   {QStringLiteral("STREET"), field_text(street)},
        {QStringLiteral("CITY"), field_text(city)},   {QStringLiteral("STATE"), field_text(state)},
        {QStringLiteral("ZIP"), field_text(zip)},     {QStringLiteral("COUNTRY"), field_text(country)},
        {QStringLiteral("EMAIL"), field_text(email)}, {QStringLiteral("PHONE"), field_text(phone)},
        {QStringLiteral("UUID"), field_text(uuid)},
    };
    if (person) {
        values.append({QStringLiteral("ORGANIZATION"), field_text(organization)});
        values.append({QStringLiteral("POSITION"), field_text(position)});
        values.append({QStringLiteral("ORCID"), field_text(orcid)});
    }
    return values;
}

QStringList PersOrgEdit::get_all_names() const {
    return all_names(db, table());
}

std::optional<QVariantMap> PersOrgEdit::get_item(const QVariant& value, const QString& column) const {
    // The column is one of the fixed names NAME and ID; only the value comes from the form.
    return find_row(db, table(), value, column);
}

void PersOrgEdit::update_list() {
    QStringList names;
    // The names are read before the list is touched. A failed read is reported and leaves them
    // empty, so the selector then holds the prompt alone.
    try {
        names = get_all_names();
    } catch (const DatabaseError& failure) {
        report_write_error(QStringLiteral("Error Reading Database"),
                           QStringLiteral("The error \"%1\" occurred while reading the list of entries.")
                               .arg(QString::fromUtf8(failure.what())));
    }
    // Refilling loads nothing: the selector shows its prompt, the form keeps its contents and its entry.
    const QSignalBlocker blocker(selector);
    while (selector->count() > 1)
        selector->removeItem(1);
    selector->setCurrentIndex(0);
    selector->addItems(names);
}

void PersOrgEdit::populate() {
    // The prompt loads nothing; the form keeps what it shows.
    if (selector->currentIndex() <= 0)
        return;
    std::optional<QVariantMap> row;
    try {
        row = get_item(selector->currentText());
    } catch (const DatabaseError& failure) {
        report_write_error(QStringLiteral("Error Reading Database"),
                           QStringLiteral("The error \"%1\" occurred while reading the entry for %2.")
                               .arg(QString::fromUtf8(failure.what()), selector->currentText()));
        return;
    }
    // The entry may have gone from the table since the list was filled; the form and id then stay
    // as they were.
    if (!row)
        return;
    name->setText(row->value(QStringLiteral("NAME")).toString());
    for (const auto& [field, column] : {std::pair<QLineEdit*, const char*>{street, "STREET"},
                                        {city, "CITY"},
                                        {state, "STATE"},
                                        {zip, "ZIP"},
                                        {country, "COUNTRY"},
                                        {email, "EMAIL"},
                                        {phone, "PHONE"},
                                        {uuid, "UUID"}})
        field->setText(row->value(QLatin1String(column)).toString());
    if (person) {
        organization->setText(row->value(QStringLiteral("ORGANIZATION")).toString());
        position->setText(row->value(QStringLiteral("POSITION")).toString());
        orcid->setText(row->value(QStringLiteral("ORCID")).toString());
    }
    // From here save treats the form as an edit of this row, even after the name has been retyped.
    id = row->value(QStringLiteral("ID"));
    // Anything but "Y", a null included, selects "No".
    set_use_buttons(row->value(QStringLiteral("USE")).toString() == QLatin1String("Y"));
}

void PersOrgEdit::set_use_buttons(bool shown) {
    // The two buttons are exclusive: checking one unchecks the other.
    (shown ? yes : no)->setChecked(true);
}

// Turns the form into a new entry: with id null, save can only insert or report a name conflict.
// The table is not touched.
void PersOrgEdit::clear() {
    {
        const QSignalBlocker blocker(selector);
        selector->setCurrentIndex(0);
    }
    id = QVariant();
    for (QLineEdit* field :
         {name, position, organization, street, city, state, zip, country, phone, email, orcid, uuid})
        field->clear();
    set_use_buttons(true);
}

// Compares as text and stops at the first difference. A column that is null or absent from the row
// counts as changed, so an unedited entry can still be written; its empty fields then hold empty
// text.
bool PersOrgEdit::is_changed(const QVariantMap& row) const {
    for (const auto& [column, text] : form_values()) {
        const QVariant stored = row.value(column);
        if (stored.isNull() || stored.toString() != text)
            return true;
    }
    // The flag is compared by the rule a save writes it with: "N" only when "No" is selected, so a form saved
    // with neither button selected is unchanged against the "Y" it stored.
    const QVariant stored_use = row.value(QStringLiteral("USE"));
    const QString wanted = no->isChecked() ? QStringLiteral("N") : QStringLiteral("Y");
    return stored_use.isNull() || stored_use.toString() != wanted;
}

void PersOrgEdit::name_conflict(const QString& entry_name) {
    dialogs::critical(
        this, QStringLiteral("Name Already Exists"),
        QStringLiteral("The name %1 already exists. Check the pull-down for the existing entry for "
                       "this name. Orvelle requires unique names. If this is a new person or "
                       "organization, please modify the name to make it unique.")
            .arg(entry_name));
}

void PersOrgEdit::report_write_error(const QString& title, const QString& text) {
    dialogs::warning(this, title, text);
}

// Inserts the form as a new row and makes it the loaded one. The name is looked up first; a taken
// one ends in name_conflict with nothing written. A DatabaseError from that lookup goes to the
// caller, one from the insert is reported here.
bool PersOrgEdit::create_record() {
    const QString entry = field_text(name);
    if (get_item(entry)) {
        name_conflict(entry);
        return false;
    }
    if (uuid->text().isEmpty())
        uuid->setText(QUuid::createUuid().toString(QUuid::WithoutBraces));
    try {
        // The insert and the person columns are one change: a failure leaves no half-made entry behind.
        QVector<QPair<QString, QVariant>> values;
        for (const auto& [column, text] : form_values())
            values.append({column, column == QLatin1String("NAME") ? entry : text});
        values.append({QStringLiteral("USE"), use});
        insert_row(db, table(), values);
    } catch (const DatabaseError& failure) {
        const QString error_text = QString::fromUtf8(failure.what());
        get_logger(product_logger_name)->warn("Error \"{}\" while creating new entry", failure.what());
        report_write_error(
            QStringLiteral("Error Saving"),
            QStringLiteral("The error %1 occurred while creating entry for %2.Please fix and try "
                           "saving again.")
                .arg(error_text, entry));
        error = true;
        return false;
    }
    update_list();
    // The name was free before the insert, so looking it up finds the new row. With its ID kept,
    // the next save edits this entry instead of meeting its own name as a conflict.
    const std::optional<QVariantMap> row = get_item(entry);
    id = row ? row->value(QStringLiteral("ID")) : QVariant();
    return true;
}

// Rewrites the row whose ID is in id, renaming it if the name was changed. It does not check the
// name: save must have found it free or belonging to this row.
bool PersOrgEdit::update_db() {
    QVector<QPair<QString, QVariant>> values;
    for (const auto& [column, text] : form_values())
        values.append({column, text});
    values.append({QStringLiteral("USE"), use});
    try {
        update_row(db, table(), values, id);
    } catch (const DatabaseError& failure) {
        report_write_error(
            QStringLiteral("Error Saving"),
            QStringLiteral("The error %1 occurred while updating the entry for %2. Nothing was "
                           "changed; please fix and try saving again.")
                .arg(QString::fromUtf8(failure.what()), field_text(name)));
        error = true;
        return false;
    }
    update_list();
    return true;
}

// The row serves only for the stored name in the question; the values written come from the form.
// "Create New" under an unchanged name ends in create_record's name conflict, so a copy needs a
// new name first.
bool PersOrgEdit::new_or_update(const std::optional<QVariantMap>& row) {
    // The loaded entry is gone from the table (changed by another program): the form makes a new entry.
    if (!row)
        return create_record();
    MessageSpec spec;
    spec.parent = this;
    spec.title = QStringLiteral("Updating Entry");
    spec.text =
        QStringLiteral("You are editing the existing record for %1 . You can either update the existing "
                       "record or create a new record if you are using the existing record as a "
                       "starting point for creating a new entry.")
            .arg(row->value(QStringLiteral("NAME")).toString());
    spec.custom_buttons = {{QStringLiteral("Update"), QMessageBox::YesRole},
                           {QStringLiteral("Create New"), QMessageBox::NoRole}};
    // 0 stands for the first button, "Update"; every other answer goes to the insert.
    return dialogs::ask(spec) == 0 ? update_db() : create_record();
}

// Two facts decide: whether a row has the typed name, and whether id holds a loaded row. Say row
// 7, "Lab A", is loaded. Edited under its own name, it is offered for update or copy. Renamed to
// the free "Lab B", row 7 is fetched by its ID and the same choice is offered. Renamed to "Lab C",
// which row 9 has, it is refused. With nothing loaded, a free name is inserted and a taken one
// refused.
void PersOrgEdit::save(const QString& task) {
    // Reset for each attempt, or an earlier failure would make a later successful save end without
    // its message.
    error = false;
    const QString entry = name->text();
    if (entry.isEmpty()) {
        dialogs::information(
            this, QStringLiteral("Can Not Save"),
            QStringLiteral("You have not entered a name and information so there is nothing to "
                           "save"));
        return;
    }
    use = no->isChecked() ? QStringLiteral("N") : QStringLiteral("Y");
    try {
        const std::optional<QVariantMap> named = get_item(entry);
        // Only the loaded entry itself can be unchanged: a name typed for a new entry, or for another one,
        // that an entry already has is a name conflict whatever the other fields hold.
        const bool own_entry =
            named && !id.isNull() && named->value(QStringLiteral("ID")).toLongLong() == id.toLongLong();
        if (own_entry && !is_changed(*named)) {
            dialogs::information(this, QStringLiteral("Nothing Changed"),
                                 QStringLiteral("Nothing appears to have been changed so nothing to save."),
                                 QMessageBox::Ok, QMessageBox::Ok);
            return;
        }
        bool written = false;
        if (!named && id.isNull()) {
            written = create_record();
        } else if (named && !id.isNull()) {
            if (named->value(QStringLiteral("ID")).toLongLong() != id.toLongLong()) {
                name_conflict(entry);
                return;
            }
            written = new_or_update(named);
        } else if (!named) {
            written = new_or_update(get_item(id, QStringLiteral("ID")));
        } else {
            name_conflict(entry);
            return;
        }
        // A conflict or a failed write has already shown its own message, so the success message
        // must not follow.
        if (!written || error)
            return;
    } catch (const DatabaseError& failure) {
        report_write_error(QStringLiteral("Error Reading Database"),
                           QStringLiteral("The error \"%1\" occurred while looking up %2; nothing was saved.")
                               .arg(QString::fromUtf8(failure.what()), entry));
        error = true;
        return;
    }
    if (task == QLatin1String("closing"))
        return;
    const int reply =
        dialogs::information(this, QStringLiteral("Entry Updated"),
                             QStringLiteral("%1 has been updated. Do you want to exit editor?").arg(entry),
                             QMessageBox::No | QMessageBox::Yes, QMessageBox::Yes);
    // Setting status before close() keeps closeEvent from asking about changes just saved. After
    // "No" the editor stays open with the entry still loaded.
    if (reply == QMessageBox::Yes) {
        // The close handler refreshes the main window.
        status = QStringLiteral("closing");
        close();
    }
}

void PersOrgEdit::closeEvent(QCloseEvent* event) {
    if (status != QLatin1String("closing")) {
        const int reply = dialogs::warning(
            this, QStringLiteral("Unsaved Changes"), QStringLiteral("Save changes before closing?"),
            QMessageBox::No | QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
        if (reply == QMessageBox::Yes) {
            save(QStringLiteral("closing"));
        } else if (reply != QMessageBox::No) {
            // Any answer but Yes or No counts as Cancel. The window stays and status is unchanged,
            // so the next close asks again.
            event->ignore();
            return;
        }
        status = QStringLiteral("closing");
    }
    // Runs on every accepted close, even after "No", since earlier saves may have changed the
    // entries.
    main_window->update_ui();
    event->accept();
}
