#include "gui/validators.h"

#include "gui/listed_value.h"
#include "gui/my_combo_box.h"
#include "gui/people_org_widget.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>

namespace {

QString level_word(bool critical) {
    return critical ? QStringLiteral("must") : QStringLiteral("should");
}

const QString skip_text = QStringLiteral("skip");

bool is_directory(const QString& text) {
    return QFileInfo(text).isDir();
}
bool is_file(const QString& text) {
    return QFileInfo(text).isFile();
}

std::function<QDate()>& today_clock() {
    static std::function<QDate()> clock;
    return clock;
}

} // namespace

QString unlisted_message(const QString& field, const QString& value, bool critical) {
    return QStringLiteral("The %1 \"%2\" of this record is not in its list (hidden, renamed or imported as "
                          "typed). You %3 choose an entry of the list.")
        .arg(field, value, level_word(critical));
}

QString highlight_style(const char* widget_class, bool critical) {
    return QStringLiteral("%1 { border-width: 3px; border-style: solid; border-color: %2; }")
        .arg(QLatin1String(widget_class), critical ? QStringLiteral("red") : QStringLiteral("yellow"));
}

QDate check_today() {
    return today_clock() ? today_clock()() : QDate::currentDate();
}

void set_check_today(std::function<QDate()> today) {
    today_clock() = std::move(today);
}

void check_date(QDateTimeEdit* start_widget, QDateTimeEdit* end_widget, const QDate& today,
                const QString& first, const QString& second, QStringList& errors) {
    const int before = errors.size();
    const QString red = highlight_style("QDateTimeEdit", true);
    const QDate start = start_widget->date();
    const QDate end = end_widget->date();
    if (end > today) {
        end_widget->setStyleSheet(red);
        errors.append(QStringLiteral("%1 time is after today.").arg(second));
    }
    if (start > today) {
        start_widget->setStyleSheet(red);
        errors.append(QStringLiteral("%1 time is after today.").arg(first));
    }
    if (end <= start) {
        start_widget->setStyleSheet(red);
        end_widget->setStyleSheet(red);
        errors.append(QStringLiteral("%1 time is before or equal to %2 time.").arg(second, first));
    }
    if (errors.size() == before) {
        start_widget->setStyleSheet(QString());
        end_widget->setStyleSheet(QString());
    }
}

namespace {

void mark_combobox(QComboBox* widget, bool chosen, const QString& default_text, QStringList& errors,
                   bool critical, const QString& message_text) {
    const QString phrase =
        message_text.isEmpty() ? default_text.toLower().remove(QStringLiteral("select ")) : message_text;
    if (shows_unlisted(widget)) {
        errors.append(unlisted_message(phrase, widget->currentText(), critical));
        widget->setStyleSheet(highlight_style("QComboBox", critical));
    } else if (!chosen) {
        errors.append(QStringLiteral("You %1 specify the %2").arg(level_word(critical), phrase));
        widget->setStyleSheet(highlight_style("QComboBox", critical));
    } else {
        widget->setStyleSheet(QString());
    }
}

} // namespace

void validate_combobox(QComboBox* widget, const QString& default_text, QStringList& errors, bool critical,
                       const QString& message_text) {
    mark_combobox(widget, widget->currentText() != default_text, default_text, errors, critical,
                  message_text);
}

void validate_selection(QComboBox* widget, const QString& default_text, QStringList& errors, bool critical,
                        const QString& message_text) {
    const QString text = widget->currentText();
    const bool chosen =
        widget->currentIndex() >= 0 && !text.isEmpty() && text != default_text && widget->findText(text) >= 0;
    mark_combobox(widget, chosen, default_text, errors, critical, message_text);
}

void validate_people_org(PeopleOrgWidget* widget, const QString& text, QStringList& errors, bool critical) {
    QStringList unlisted;
    for (const QComboBox* box : widget->selectors())
        if (shows_unlisted(box))
            unlisted.append(box->currentText());
    if (!unlisted.isEmpty()) {
        widget->people_orgs->setStyleSheet(highlight_style("QListWidget", critical));
        for (const QString& name : unlisted)
            errors.append(unlisted_message(widget->kind_name(), name, critical));
    } else if (widget->get_data().empty()) {
        widget->people_orgs->setStyleSheet(highlight_style("QListWidget", critical));
        errors.append(QStringLiteral("You %1 specify at least one %2.").arg(level_word(critical), text));
    } else {
        widget->people_orgs->setStyleSheet(QString());
    }
}

void validate_line(QLineEdit* widget, const QString& name, QStringList& critical_errors,
                   QStringList& warnings, bool critical, const QString& path, bool skip_empty) {
    const QString text = widget->text();
    if (text == skip_text || (skip_empty && text.isEmpty())) {
        widget->setStyleSheet(QString());
    } else if (text.isEmpty()) {
        (critical ? critical_errors : warnings)
            .append(QStringLiteral("You %1 specify the %2.").arg(level_word(critical), name));
        widget->setStyleSheet(highlight_style("QLineEdit", critical));
    } else if (path == QLatin1String("dir") && !is_directory(text)) {
        critical_errors.append(QStringLiteral("\"%1\" for %2 is not valid.").arg(text, name));
        widget->setStyleSheet(highlight_style("QLineEdit", true));
    } else if (path == QLatin1String("file") && !is_file(text)) {
        critical_errors.append(QStringLiteral("\"%1\" is not a valid file.").arg(text));
        widget->setStyleSheet(highlight_style("QLineEdit", critical));
    } else {
        widget->setStyleSheet(QString());
    }
}

void validate_path(QLineEdit* widget, const QString& name, QStringList& critical_errors,
                   const QString& path) {
    const QString text = widget->text();
    if (text.isEmpty() || text == skip_text)
        return;
    if (path == QLatin1String("dir") && !is_directory(text)) {
        critical_errors.append(QStringLiteral("\"%1\" for %2 path is not valid.").arg(text, name));
        widget->setStyleSheet(highlight_style("QLineEdit", true));
    } else if (path == QLatin1String("file") && !is_file(text)) {
        critical_errors.append(QStringLiteral("\"%1\" is not a valid file.").arg(text));
        widget->setStyleSheet(highlight_style("QLineEdit", true));
    } else {
        widget->setStyleSheet(QString());
    }
}

std::optional<QString> validate_cruise_id(QLineEdit* widget, QStringList* critical_errors) {
    QStringList own;
    QStringList& errors = critical_errors ? *critical_errors : own;
    const QString id = widget->text();
    std::optional<QString> message;
    if (id.contains(QLatin1Char('_'))) {
        message =
            QStringLiteral("Cruise ID \"%1\" contains an underscore. Underscore(s) are not allowed in cruise "
                           "IDs. Please replace underscore(s) with another character.")
                .arg(id);
        errors.append(*message);
        widget->setStyleSheet(highlight_style("QLineEdit", true));
    }
    if (id.contains(QLatin1Char(' '))) {
        message = QStringLiteral(
                      "Cruise ID \"%1\" contains a space. Space(s) are not allowed in cruise IDs. Please "
                      "remove spaces or replace with \"-\".")
                      .arg(id);
        errors.append(*message);
        widget->setStyleSheet(highlight_style("QLineEdit", true));
    }
    if (!message)
        widget->setStyleSheet(QString());
    return message;
}

// ---------------------------------------------------------------------------------------------------------------
// Package ID as a directory name

namespace {

// Characters that Windows refuses in a file or directory name; "/" and "\" also separate paths.
const QString forbidden_characters = QStringLiteral("\\/:*?\"<>|");

// "it contains "/" and ":"" for the characters of `text` that no directory name may hold, in the order they
// first appear; an empty text when there are none.
QString character_fault(const QString& text) {
    QStringList shown;
    bool control = false;
    bool invalid = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate()) {
            invalid = true;
        } else if (c.category() == QChar::Other_Control) {
            control = true;
        } else if (forbidden_characters.contains(c)) {
            const QString quoted =
                c == QLatin1Char('"') ? QStringLiteral("'\"'") : QStringLiteral("\"%1\"").arg(c);
            if (!shown.contains(quoted))
                shown.append(quoted);
        }
    }
    if (control)
        shown.append(QStringLiteral("a control character (such as a tab or a line break)"));
    if (invalid)
        shown.append(QStringLiteral("a character that is not valid text"));
    if (shown.isEmpty())
        return QString();
    const QString last = shown.takeLast();
    return QStringLiteral("it contains ") +
           (shown.isEmpty() ? last : shown.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
}

// The device names Windows keeps for itself, also when followed by an extension ("CON.x").
bool reserved_on_windows(const QString& name) {
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9\u00b9\u00b2\u00b3]|LPT[0-9\u00b9\u00b2\u00b3])$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name.section(QLatin1Char('.'), 0, 0).trimmed()).hasMatch();
}

bool ends_badly(const QString& text) {
    return !text.isEmpty() && (text.back().isSpace() || text.back() == QLatin1Char('.'));
}

} // namespace

QStringList package_id_faults(const QString& package_id) {
    if (package_id.isEmpty())
        return {QStringLiteral("it is empty")};
    QStringList faults;
    const bool dot_name = package_id == QLatin1String(".") || package_id == QLatin1String("..");
    if (dot_name)
        faults.append(QStringLiteral("\"%1\" stands for %2, not for a directory of its own")
                          .arg(package_id, package_id.size() == 1
                                               ? QStringLiteral("the destination directory itself")
                                               : QStringLiteral("the directory above the destination")));
    const QString characters = character_fault(package_id);
    if (!characters.isEmpty())
        faults.append(characters);
    if (package_id.front().isSpace())
        faults.append(QStringLiteral("it begins with a blank"));
    if (package_id.back().isSpace())
        faults.append(QStringLiteral("it ends with a blank, which Windows drops from directory names"));
    else if (package_id.back() == QLatin1Char('.') && !dot_name)
        faults.append(QStringLiteral("it ends with \".\", which Windows drops from directory names"));
    if (reserved_on_windows(package_id))
        faults.append(QStringLiteral("\"%1\" is a name that Windows reserves for a device")
                          .arg(package_id.section(QLatin1Char('.'), 0, 0).trimmed()));
    if (package_id.size() > package_id_max_length)
        faults.append(QStringLiteral("it has %1 characters, more than %2")
                          .arg(package_id.size())
                          .arg(package_id_max_length));
    return faults;
}

QString package_id_message(const QString& package_id, const QStringList& faults) {
    return QStringLiteral(
               "The package ID \"%1\" cannot be the name of the package directory: %2. A package ID "
               "may have up to %3 characters: letters, digits, blanks, \"-\", \"_\", \".\" and "
               "other punctuation, except \\ / : * ? \" < > | and control characters. It may not "
               "begin or end with a blank, end with \".\", or be \".\" or \"..\" alone.")
        .arg(package_id, faults.join(QStringLiteral("; ")))
        .arg(package_id_max_length);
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
    // Mark the field that holds the fault: the segment alone when the fault lies wholly in it (a character it
    // holds, or its end, which is the end of the package ID), otherwise the cruise ID, and both for a package
    // ID that is too long.
    const QString cruise = cruise_widget->text();
    const QString segment = segment_widget->text();
    const bool too_long = package_id.size() > package_id_max_length;
    const bool segment_at_fault =
        !segment.isEmpty() && (!character_fault(segment).isEmpty() || ends_badly(segment) || too_long);
    const bool cruise_at_fault = !segment_at_fault || too_long || !character_fault(cruise).isEmpty() ||
                                 (!cruise.isEmpty() && cruise.front().isSpace());
    const QString red = highlight_style("QLineEdit", true);
    if (cruise_at_fault)
        cruise_widget->setStyleSheet(red);
    segment_widget->setStyleSheet(segment_at_fault ? red : QString());
    return message;
}
