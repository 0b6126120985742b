// The main window's checks before a packaging run and the "Data Entry Errors" question.

#include "orvelle/packaging.h"

#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/validators.h"
#include "job/record_checks.h"

#include <QHash>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

// Runs the checks through check_form, so the form's marks and destination_traits are refreshed as
// well; only the texts are handed back, critical ones first.
QPair<QStringList, QStringList> Packaging::validate() {
    const CheckResult result = check_form();
    return {result.critical_texts(), result.warning_texts()};
}

// Collects the used dataset rows, checks the record built from the form, keeps what was learned
// about the destination, then marks the fields and tabs. The findings are returned unchanged, so a
// caller can still tell which field each one concerns.
CheckResult Packaging::check_form() {
    // The stored dataset list holds the rows with entries, in table order; its messages name a row by its
    // place in the table.
    QVector<BaseDataWidget*> rows;
    // Runs parallel to `rows`: the position in both is the index in the stored list, while the
    // value is the row number the user sees, counted from 1. With table rows 0 and 2 in use,
    // row_numbers is {1, 3}, and stored dataset 1 is reported as row 3.
    QVector<int> row_numbers;
    for (int row = 0; row < datasets_table->rowCount(); ++row) {
        auto* widget = qobject_cast<BaseDataWidget*>(datasets_table->cellWidget(row, 0));
        // Skipping unused rows here keeps the positions in step with the stored list; an extra
        // entry would shift the marks of every later row.
        if (!widget || !widget->holds_entries())
            continue;
        rows.append(widget);
        row_numbers.append(row + 1);
    }
    // Passing true reads the form without remembering typed project names, so checking alone
    // leaves the local list as it was.
    const CheckResult result =
        check_record(form_record(true), source_curs, local_curs, check_today(), row_numbers);
    destination_traits = result.destination;
    show_findings(result, rows);
    return result;
}

void Packaging::show_findings(const CheckResult& result, const QVector<BaseDataWidget*>& rows) {
    const QString dataset_prefix = QStringLiteral("datasets/");
    // A null finding means the field was checked and has nothing against it, so its old mark is
    // cleared. Names below "datasets/" and "omics/" are passed over here, since those widgets mark
    // their own fields further down.
    for (const auto& [field, finding] : marks_of(result, QString())) {
        if (field == QLatin1String("datasets")) {
            datasets_table->setStyleSheet(
                finding ? QStringLiteral(
                              "QTableWidget {border-width: 3px; border-style: solid; border-color: red; }")
                        : QString());
        } else if (!field.startsWith(dataset_prefix) && !field.startsWith(QLatin1String("omics/"))) {
            if (QWidget* widget = field_widget(field))
                show_mark(widget, finding);
        }
    }
    // The prefix uses the position in `rows`, not the table row: the second used row gets
    // "datasets/1/" even when empty rows stand above it.
    for (int index = 0; index < rows.size(); ++index)
        rows.at(index)->show_findings(result, dataset_prefix + QString::number(index) + QLatin1Char('/'));
    omics->show_findings(result, QStringLiteral("omics/"));
    show_tab_marks(result.findings);
}

// A name inside a dataset row or the omics entries resolves to the whole table or omics widget,
// which is enough to find the tab it lies on.
QWidget* Packaging::field_widget(const QString& field) const {
    if (field == QLatin1String("datasets") || field.startsWith(QLatin1String("datasets/")))
        return datasets_table;
    if (field.startsWith(QLatin1String("omics/")))
        return omics;
    const QHash<QString, QWidget*> fields = {
        {QStringLiteral("cruise_id"), cruise_id},
        {QStringLiteral("segment_id"), segment_id},
        {QStringLiteral("destination_path"), destination_path},
        {QStringLiteral("ship"), ship},
        {QStringLiteral("metadata_author"), metadata_author},
        {QStringLiteral("sponsors"), sponsors->people_orgs},
        {QStringLiteral("funders"), funders->people_orgs},
        {QStringLiteral("scientists"), scientists->people_orgs},
        {QStringLiteral("departure_time"), departure_date_time},
        {QStringLiteral("arrival_time"), arrival_date_time},
        {QStringLiteral("docs_path"), docs_path},
        {QStringLiteral("sea_area"), sea_area},
        {QStringLiteral("arrival_port"), arrival_port},
        {QStringLiteral("departure_port"), departure_port},
        {QStringLiteral("cruise_title"), cruise_title},
    };
    // An unknown name gives a null pointer, so callers must test the result before using it.
    return fields.value(field);
}

QVector<int> Packaging::finding_tabs(const CheckFinding& finding) const {
    QStringList fields = finding.fields;
    // What a finding concerns is used only when it names no field, so such a finding still leads
    // to a tab.
    if (fields.isEmpty() && !finding.concerns.isEmpty())
        fields.append(finding.concerns);
    QVector<int> found;
    for (const QString& field : fields) {
        // The page a widget lies on is the ancestor the tab widget knows.
        for (QWidget* widget = field_widget(field); widget; widget = widget->parentWidget()) {
            // indexOf gives -1 for anything that is not itself a page, so the loop climbs from the
            // field through its parents until a page is met. A field outside the tabs runs out of
            // parents and adds nothing.
            const int index = tabs->indexOf(widget);
            if (index < 0)
                continue;
            // Several fields of one finding may share a tab, which is listed once.
            if (!found.contains(index))
                found.append(index);
            break;
        }
    }
    // The fields come in the finding's order, so the indexes are sorted to name the tabs from left
    // to right.
    std::sort(found.begin(), found.end());
    return found;
}

namespace {

// A tab's text as it shows, without the access key's marker ("&&" shows one "&").
QString shown_tab_text(const QString& text) {
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        // Skips the marker and then copies the next character whatever it is, so "&Data" becomes
        // "Data" and "A && B" becomes "A & B". A lone "&" at the end has nothing after it and is
        // kept.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown.append(text.at(i));
    }
    return shown;
}

} // namespace

QString Packaging::placed_text(const CheckFinding& finding) const {
    QStringList names;
    for (const int index : finding_tabs(finding))
        names.append(QStringLiteral("%1 tab").arg(shown_tab_text(tabs->tabText(index))));
    if (names.isEmpty())
        return finding.text;
    // Both texts go in with one arg call, so a "%2" inside the finding's own text is not taken for
    // a place to fill.
    return QStringLiteral("%1 (%2)").arg(finding.text, names.join(QStringLiteral(", ")));
}

void Packaging::show_tab_marks(const QVector<CheckFinding>& findings) {
    // Both lists are indexed by tab, and a finding whose fields lie on two tabs is entered under
    // each.
    QVector<QStringList> texts(tabs->count());
    QVector<bool> critical(tabs->count(), false);
    for (const CheckFinding& finding : findings)
        for (const int index : finding_tabs(finding)) {
            texts[index].append(QStringLiteral("\u25aa ") + finding.text);
            // Once a tab has a critical finding, later warnings cannot lower its icon.
            critical[index] = critical[index] || finding.critical;
        }
    for (int index = 0; index < tabs->count(); ++index) {
        // A tab without findings gets an empty icon and tool tip, which removes what an earlier
        // check left there.
        if (texts[index].isEmpty()) {
            tabs->setTabIcon(index, QIcon());
            tabs->setTabToolTip(index, QString());
            continue;
        }
        tabs->setTabIcon(index, style()->standardIcon(critical[index] ? QStyle::SP_MessageBoxCritical
                                                                      : QStyle::SP_MessageBoxWarning));
        tabs->setTabToolTip(index, texts[index].join(QLatin1Char('\n')));
    }
}

bool Packaging::confirm_entry_errors(const QStringList& critical_errors, const QStringList& warnings) {
    MessageSpec spec;
    spec.parent = this;
    spec.icon = QMessageBox::Critical;
    spec.title = QStringLiteral("Data Entry Errors");
    // The order of the buttons matters, because the answer is read by position: Fix Data is 0, and
    // Continue, when offered, is 1.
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
        // Continue is offered only when there are warnings and no critical errors, so a critical
        // error leaves no way to go on.
        if (critical_errors.isEmpty()) {
            spec.icon = QMessageBox::Information;
            spec.custom_buttons.append({QStringLiteral("Continue"), QMessageBox::NoRole});
        }
    }
    spec.text = text;
    // Any answer but Continue counts as a no, and so does a call with both lists empty, where Fix
    // Data is the only button.
    return dialogs::ask(spec) == 1;
}
