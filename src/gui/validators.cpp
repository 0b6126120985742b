/*
 * Applies the value checks to widgets: each function reads a field, has a finding function judge
 * the text or date, and turns the result into messages and a border. Most single-field checks go
 * through report, which picks the list and calls show_mark; the ID checks set their style sheets
 * directly. marks_of serves checks made on a whole record instead, sorting their findings by
 * field. The only state kept here is the replaceable clock behind check_today.
 */
#include "gui/validators.h"

#include "gui/listed_value.h"
#include "gui/my_combo_box.h"
#include "gui/people_org_widget.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>

namespace {

// A function-local static is created on first use, so the clock can be set or read at any time. It
// starts empty, which check_today takes as the system date.
std::function<QDate()>& today_clock() {
    static std::function<QDate()> clock;
    return clock;
}

PathKind path_kind(const QString& path) {
    if (path == QLatin1String("dir"))
        return PathKind::directory;
    if (path == QLatin1String("file"))
        return PathKind::file;
    // Any other text, the empty default included, means the field is not checked as a path.
    return PathKind::none;
}

// The name becomes the type selector of the border rule, which in Qt also matches subclasses, so a
// MyComboBox is covered by "QComboBox". A widget of none of the tested kinds is styled as a line.
const char* style_class(const QWidget* widget) {
    if (qobject_cast<const QComboBox*>(widget))
        return "QComboBox";
    if (qobject_cast<const QDateTimeEdit*>(widget))
        return "QDateTimeEdit";
    if (qobject_cast<const QListWidget*>(widget))
        return "QListWidget";
    return "QLineEdit";
}

// Appends the finding's text to the list of its level and marks the widget by it (or clears the mark).
void report(QWidget* widget, const std::optional<CheckFinding>& found, QStringList& critical_errors,
            QStringList& warnings) {
    if (found)
        (found->critical ? critical_errors : warnings).append(found->text);
    show_mark(widget, found ? &*found : nullptr);
}

} // namespace

QString highlight_style(const char* widget_class, bool critical) {
    return QStringLiteral("%1 { border-width: 3px; border-style: solid; border-color: %2; }")
        .arg(QLatin1String(widget_class), critical ? QStringLiteral("red") : QStringLiteral("yellow"));
}

void show_mark(QWidget* widget, const CheckFinding* finding) {
    // This replaces the widget's whole style sheet, so a style of its own set on the same widget
    // would be lost with each check.
    widget->setStyleSheet(finding ? highlight_style(style_class(widget), finding->red_mark) : QString());
}

// The pointers returned point into result.findings, so the result must outlive the marks and stay
// unchanged while they are in use.
std::vector<std::pair<QString, const CheckFinding*>> marks_of(const CheckResult& result,
                                                              const QString& prefix) {
    std::vector<std::pair<QString, const CheckFinding*>> marks;
    const auto place = [&](const QString& field, const CheckFinding* finding) {
        if (!field.startsWith(prefix))
            return;
        const QString key = field.mid(prefix.size());
        for (auto& mark : marks) {
            if (mark.first != key)
                continue;
            // A finding replaces an empty mark, or a yellow one when it is red itself. Yellow then
            // red ends red, red then yellow stays red, and of two equals the first is kept.
            if (finding && (!mark.second || (finding->red_mark && !mark.second->red_mark)))
                mark.second = finding;
            return;
        }
        marks.emplace_back(key, finding);
    };
    // The checked fields go in first with no finding, which fixes their order; a field named only
    // by a finding is added after them.
    for (const QString& field : result.checked)
        place(field, nullptr);
    for (const CheckFinding& finding : result.findings)
        for (const QString& field : finding.fields)
            place(field, &finding);
    return marks;
}

QDate check_today() {
    return today_clock() ? today_clock()() : QDate::currentDate();
}

void set_check_today(std::function<QDate()> today) {
    today_clock() = std::move(today);
}

void check_date(QDateTimeEdit* start_widget, QDateTimeEdit* end_widget, const QDate& today,
                const QString& first, const QString& second, QStringList& errors) {
    // The literals are keys that come back in each finding's fields, and the loop below uses them
    // to pick the editor to mark.
    const QVector<CheckFinding> found = date_findings(start_widget->date(), end_widget->date(), today, first,
                                                      second, QStringLiteral("start"), QStringLiteral("end"));
    for (const CheckFinding& date : found) {
        // Every message is kept, but an editor has one border, so the last finding that names it
        // sets the mark.
        errors.append(date.text);
        for (const QString& field : date.fields)
            show_mark(field == QLatin1String("start") ? start_widget : end_widget, &date);
    }
    if (found.isEmpty()) {
        show_mark(start_widget, nullptr);
        show_mark(end_widget, nullptr);
    }
}

void validate_combobox(QComboBox* widget, const QString& default_text, QStringList& errors, bool critical,
                       const QString& message_text) {
    // The same list is passed for both levels, so here critical affects the finding but not where
    // its message goes.
    report(widget,
           choice_finding(widget->currentText(), widget->currentText() != default_text,
                          shows_unlisted(widget), choice_phrase(default_text, message_text), critical),
           errors, errors);
}

void validate_selection(QComboBox* widget, const QString& default_text, QStringList& errors, bool critical,
                        const QString& message_text) {
    const QString text = widget->currentText();
    // The text must also match a listed item: findText is exact and case-sensitive by default, so
    // text typed into an editable pull-down counts only when it equals an entry.
    const bool chosen =
        widget->currentIndex() >= 0 && !text.isEmpty() && text != default_text && widget->findText(text) >= 0;
    report(widget,
           choice_finding(text, chosen, shows_unlisted(widget), choice_phrase(default_text, message_text),
                          critical),
           errors, errors);
}

void validate_people_org(PeopleOrgWidget* widget, const QString& text, QStringList& errors, bool critical) {
    QStringList unlisted;
    for (const QComboBox* box : widget->selectors())
        if (shows_unlisted(box))
            unlisted.append(box->currentText());
    // get_data looks up UUIDs in the database, so it runs only when no unlisted name was found. An
    // unlisted name therefore never brings the "nobody named" finding with it.
    const QVector<CheckFinding> found = people_findings(
        unlisted, unlisted.isEmpty() && widget->get_data().empty(), widget->kind_name(), text, critical);
    for (const CheckFinding& person : found)
        errors.append(person.text);
    // The border goes round the whole list, not a single selector, and follows the first finding
    // although all messages are added.
    show_mark(widget->people_orgs, found.isEmpty() ? nullptr : &found.first());
}

void validate_line(QLineEdit* widget, const QString& name, QStringList& critical_errors,
                   QStringList& warnings, bool critical, const QString& path, bool skip_empty) {
    report(widget, line_finding(widget->text(), name, critical, path_kind(path), skip_empty), critical_errors,
           warnings);
}

void validate_path(QLineEdit* widget, const QString& name, QStringList& critical_errors,
                   const QString& path) {
    if (!path_checked(widget->text()))
        return;
    report(widget, path_finding(widget->text(), name, path_kind(path)), critical_errors, critical_errors);
}

std::optional<QString> validate_cruise_id(QLineEdit* widget, QStringList* critical_errors) {
    // The list pointer may be null: the border and the returned message are then the only results.
    const QStringList faults = cruise_id_faults(widget->text());
    if (critical_errors)
        *critical_errors += faults;
    widget->setStyleSheet(faults.isEmpty() ? QString() : highlight_style("QLineEdit", true));
    if (faults.isEmpty())
        return std::nullopt;
    return faults.last();
}

std::optional<QString> validate_package_id(QLineEdit* cruise_widget, QLineEdit* segment_widget,
                                           const QString& package_id, QStringList* critical_errors) {
    const QStringList faults = package_id_faults(package_id);
    if (faults.isEmpty()) {
        segment_widget->setStyleSheet(QString());
        return std::nullopt;
    }
    const QString message = package_id_message(package_id, faults);
    if (critical_errors)
        critical_errors->append(message);
    // The cruise field is only ever marked here, never cleared, so validate_cruise_id has to run
    // first; run afterwards, it would replace this mark with its own verdict. The segment field is
    // set either way, so an old mark goes when the blame lies with the cruise ID alone.
    const PackageIdBlame blame = package_id_blame(cruise_widget->text(), segment_widget->text(), package_id);
    const QString red = highlight_style("QLineEdit", true);
    if (blame.cruise)
        cruise_widget->setStyleSheet(red);
    segment_widget->setStyleSheet(blame.segment ? red : QString());
    return message;
}
