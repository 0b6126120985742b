#pragma once
// The field checks run before packaging. Each looks at one field, appends its message to the list it is given
// and marks the field with a red (critical) or yellow (warning) border; a field that passes loses its mark.
// A path field holding "skip" passes every path check without the disk being looked at.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PeopleOrgWidget;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QWidget;

// The message for a pull-down that shows a value its list lacks: "The <field> "<value>" of this record is not
// in its list ...", with "must" or "should".
QString unlisted_message(const QString& field, const QString& value, bool critical);

// The border style sheet of a check of the given level for a widget class ("QLineEdit", "QComboBox", ...).
QString highlight_style(const char* widget_class, bool critical);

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

// The most characters a package ID may have. The package ID names the package directory and begins the names
// of the instrument bags inside it ("<package ID>_<type>_<short name>", or "<package ID>_<type>_<instrument>"
// for ancillary data) and of their files ("<bag name>_packager.log", "<bag name>-metadata.json"); each of
// these names must fit the 255 bytes a file system allows for one name. 50 UTF-16 code units are at most 150
// bytes of UTF-8, which leaves over 100 bytes for the longest bag ending and file ending.
constexpr int package_id_max_length = 50;

// Why a package ID cannot be the name of the package directory on Windows, Linux or macOS, one phrase per
// fault (for example: it contains "/"); empty when it can. Refused are: the empty text, "." and "..", the
// characters \ / : * ? " < > | and control characters, a blank at either end or a "." at the end (Windows
// drops them), the device names Windows reserves (CON, NUL, COM1, ...), and more than package_id_max_length
// characters.
QStringList package_id_faults(const QString& package_id);

// The critical message for a package ID with these faults: what is wrong, and what a package ID may hold.
QString package_id_message(const QString& package_id, const QStringList& faults);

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
