// The main window's checks before a packaging run and the "Data Entry Errors" question.

#include "orvelle/packaging.h"

#include "engine/destination_check.h"
#include "engine/extension_filter.h"
#include "engine/packing_plan.h"
#include "gui/details_table.h"
#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/validators.h"
#include "records/placeholders.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>

QPair<QStringList, QStringList> Packaging::validate() {
    QStringList critical_errors;
    QStringList warnings;
    validate_cruise_id(cruise_id, &critical_errors);
    // The package directory is named by the package ID shown, which the run joins onto the destination.
    validate_package_id(cruise_id, segment_id, package_id->currentText(), &critical_errors);
    validate_line(destination_path, QStringLiteral("package destination"), critical_errors, warnings, true,
                  QStringLiteral("dir"));
    // The bag-info files written at the end of the run need the metadata author, so a stored author who is
    // no longer listed (the selector then shows nothing) is refused here, before anything is copied; the
    // same for a ship no longer listed. Source organizations no longer listed drop out of the sponsor list,
    // which then counts as empty.
    validate_selection(ship, placeholder::ship, critical_errors, true);
    validate_selection(metadata_author, placeholder::metadata_author, critical_errors, true);
    validate_people_org(sponsors, QStringLiteral("Source Organization"), critical_errors, true);
    const ordered_json datasets = get_instruments();
    if (datasets.is_null()) {
        critical_errors.append(QStringLiteral("You have not specified any data to package."));
        datasets_table->setStyleSheet(
            QStringLiteral("QTableWidget {border-width: 3px; border-style: solid; border-color: red; }"));
    } else {
        datasets_table->setStyleSheet(QString());
    }
    check_date(departure_date_time, arrival_date_time, check_today(), QStringLiteral("Departure"),
               QStringLiteral("Arrival"), critical_errors);
    validate_line(docs_path, QStringLiteral("documents"), critical_errors, warnings, true,
                  QStringLiteral("dir"), true);
    validate_combobox(sea_area, placeholder::sea_area, warnings);
    validate_combobox(arrival_port, placeholder::arrival_port, warnings);
    validate_combobox(departure_port, placeholder::departure_port, warnings);
    validate_people_org(funders, QStringLiteral("funding organization"), warnings);
    validate_people_org(scientists, QStringLiteral("scientist if appropriate"), warnings);
    validate_line(cruise_title, QStringLiteral("cruise title"), critical_errors, warnings);
    validate_instruments(critical_errors, warnings);
    warnings += extension_filter_warnings(datasets, source_curs);
    omics->validate(critical_errors, warnings);
    check_destination_drive(datasets, critical_errors, warnings);
    return {critical_errors, warnings};
}

void Packaging::check_destination_drive(const ordered_json& datasets, QStringList& critical_errors,
                                        QStringList& warnings) {
    destination_traits = DestinationTraits();
    const QString destination = destination_path->text();
    if (destination.isEmpty() || destination == QLatin1String("skip") || !QFileInfo(destination).isDir())
        return; // the destination's own check has said why
    destination_traits = probe_destination(destination);
    if (!destination_traits.probed) {
        critical_errors.append(
            QStringLiteral("The package destination cannot be used: %1.").arg(destination_traits.error));
        destination_path->setStyleSheet(highlight_style("QLineEdit", true));
        return;
    }
    // Every file the run would copy, compared with what the drive holds. A plan that cannot be made (a row
    // not finished, an instrument no longer listed) is named by the rows' own checks.
    PackingPlan plan;
    try {
        plan = get_instruments_dic(datasets, source_curs);
        get_dir_names(plan, package_id->currentText());
    } catch (const std::exception&) {
        return;
    }
    const DestinationFindings found = check_destination(
        plan, package_id->currentText(), docs_path->text(),
        omics->omics_yes_button->isChecked() ? omics->tracking_path->text() : QString(), destination_traits);
    critical_errors += found.critical;
    warnings += found.warnings;
}

bool Packaging::confirm_entry_errors(const QStringList& critical_errors, const QStringList& warnings) {
    MessageSpec spec;
    spec.parent = this;
    spec.icon = QMessageBox::Critical;
    spec.title = QStringLiteral("Data Entry Errors");
    spec.custom_buttons = {{QStringLiteral("Fix Data"), QMessageBox::YesRole}};
    const QString bullet = QStringLiteral("\u25aa");
    QString text;
    if (!critical_errors.isEmpty()) {
        update_status(QStringLiteral("Critical errors exist and must be fixed before packaging."));
        text +=
            QStringLiteral("The following critical data entry errors/omissions exist. They must be corrected "
                           "before packaging can proceed.\n\n");
        text += bullet + critical_errors.join(QStringLiteral("\n\n") + bullet + QLatin1Char(' '));
        text += QStringLiteral("\n\n");
    }
    if (!warnings.isEmpty()) {
        update_status(QStringLiteral("metadata omissions exist and should be fixed before packaging."));
        text +=
            QStringLiteral("These non-critical data fields are empty or have invalid content. They should be "
                           "fixed before packaging.\n\n");
        text += bullet + QLatin1Char(' ') + warnings.join(QStringLiteral("\n\n") + bullet + QLatin1Char(' '));
        if (critical_errors.isEmpty()) {
            spec.icon = QMessageBox::Information;
            spec.custom_buttons.append({QStringLiteral("Continue"), QMessageBox::NoRole});
        }
    }
    spec.text = text;
    return dialogs::ask(spec) == 1;
}
