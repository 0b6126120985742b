// The main window's side of its secondary windows: opening the people and organization editor, the
// hide-records window and the import/export window.

#include "orvelle/packaging.h"

#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "orvelle/hide_record.h"
#include "orvelle/import_export.h"
#include "orvelle/pers_org_edit.h"
#include "records/placeholders.h"

#include <QLineEdit>
#include <QTabWidget>

void Packaging::edit_pers_org(bool person) {
    entries_unsaved_ = false;
    if (package_id->currentText() != placeholder::record) {
        // The editor refreshes this form when it closes, which reloads the record: save the entries first.
        // The editor opens whatever the save gives; a refused save has shown its own message, and its
        // entries stay in the form when the editor refreshes it.
        entries_unsaved_ = !save_data().isEmpty();
    } else if (cruise_id->text().isEmpty() && is_modified()) {
        MessageSpec spec;
        spec.parent = this;
        spec.icon = QMessageBox::Critical;
        spec.title = QStringLiteral("Potential User Data Loss");
        spec.text = QStringLiteral(
            "You have not entered a Cruise ID. Any information you have entered since the last save will be "
            "lost. If you are just adding people and organizations to Orvelle, click \"Continue\" to "
            "proceed. "
            "Otherwise click \"Cancel\" to go back and enter a Cruise ID.");
        spec.custom_buttons = {{QStringLiteral("Continue"), QMessageBox::YesRole},
                               {QStringLiteral("Cancel"), QMessageBox::NoRole}};
        if (dialogs::ask(spec) != 0) {
            tabs->setCurrentIndex(0);
            cruise_id->setFocus();
            return;
        }
    }
    new PersOrgEdit(person, this);
}

void Packaging::hide_record() {
    new HideRecord(this);
}

void Packaging::import_export() {
    new ImportExport(this);
}
