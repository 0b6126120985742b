#pragma once
// The field checks on widgets. Each looks at one field, appends its message (formed by the checks of single
// values in job/field_checks.h) to the list it is given and marks the field with a red (critical) or yellow
// (warning) border; a field that passes loses its mark. A path field holding "skip" passes every path check
// without the disk being looked at.

#include "job/record_checks.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class PeopleOrgWidget;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QWidget;

// The border style sheet of a check of the given level for a widget class ("QLineEdit", "QComboBox", ...).
QString highlight_style(const char* widget_class, bool critical);

// Gives the widget the border of a finding's mark, or none when `finding` is null: the style's class is the
// widget's own kind (a line, a pull-down, a date, a list).
void show_mark(QWidget* widget, const CheckFinding* finding);

// The fields of a check result whose names begin with `prefix`, named without it, in the order the checks
// reached them, each with the finding that marks it (a red mark before a yellow one), or null for a field
// that was checked and has no finding.
std::vector<std::pair<QString, const CheckFinding*>> marks_of(const CheckResult& result,
                                                              const QString& prefix);

// The date the date checks take as today: the system's current date, asked afresh at every call, so that a
// window left open past midnight judges dates against the new day. Tests set a clock of their own; an empty
// function restores the system's.
QDate check_today();
void set_check_today(std::function<QDate()> today);

// Marks both editors when the end date is after `today`, the start date is after `today`, or the end date is
// not after the start date; `first` and `second` name the start and the end in the messages. The editors show
// dates only, so the time of day they carry (from whenever they were last set) takes no part.
void check_date(QDateTimeEdit* start_widget, QDateTimeEdit* end_widget, const QDate& today,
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

// Checks the package ID that the cruise ID and segment fields give (`package_id`, as the package pull-down
// shows it). When it cannot name a directory, appends the message, marks the field(s) at fault and returns
// the message; otherwise clears the segment field's mark (the cruise ID field's mark is validate_cruise_id's)
// and returns nothing.
std::optional<QString> validate_package_id(QLineEdit* cruise_widget, QLineEdit* segment_widget,
                                           const QString& package_id, QStringList* critical_errors = nullptr);

// Like validate_combobox, but a pull-down that shows no item, or an empty one, counts as not chosen as well:
// a stored value that the list no longer offers (a hidden person, a ship no longer listed) leaves the
// pull-down showing nothing, and nothing is no choice.
void validate_selection(QComboBox* widget, const QString& default_text, QStringList& errors,
                        bool critical = false, const QString& message_text = QString());
