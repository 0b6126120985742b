#pragma once
// The field checks run before packaging. Each looks at one field, appends its message to the list it is given
// and marks the field with a red (critical) or yellow (warning) border; a field that passes loses its mark.
// A path field holding "skip" passes every path check without the disk being looked at.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class PeopleOrgWidget;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QWidget;

// The border style sheet of a check of the given level for a widget class ("QLineEdit", "QComboBox", ...).
QString highlight_style(const char* widget_class, bool critical);

// Marks both editors when the end is after `now`, the start is after `now`, or the end is not after the
// start; `first` and `second` name the start and the end in the messages.
void check_date(QDateTimeEdit* start_widget, QDateTimeEdit* end_widget, const QDateTime& now,
                const QString& first, const QString& second, QStringList& errors);

// A pull-down still showing `default_text` gives "You must/should specify the <phrase>" (no full stop).
void validate_combobox(QComboBox* widget, const QString& default_text, QStringList& errors,
                       bool critical = false, const QString& message_text = QString());

// A selector list that names nobody gives "You must/should specify at least one <text>.".
void validate_people_org(PeopleOrgWidget* widget, const QString& text, QStringList& errors,
                         bool critical = false);

// A required text field, optionally naming a directory ("dir") or a file ("file").
void validate_line(QLineEdit* widget, const QString& name, QStringList& critical_errors,
                   QStringList& warnings, bool critical = false, const QString& path = QString(),
                   bool skip_empty = false);

// An optional path field: empty or "skip" leaves the field and its mark as they are.
void validate_path(QLineEdit* widget, const QString& name, QStringList& critical_errors, const QString& path);

// Refuses underscores and blanks in a cruise ID. Returns the last message formed (the blank message when both
// apply), or nothing when the ID is acceptable.
std::optional<QString> validate_cruise_id(QLineEdit* widget, QStringList* critical_errors = nullptr);
