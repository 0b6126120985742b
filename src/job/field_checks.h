#pragma once
// The checks of single values before a packaging run, as texts: what a value lacks, in the words the user is
// shown. The checks on a package record and the form's field checks both build their messages here, so that
// a record and the form that made it say the same.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// A finding of the checks. `fields` names what it concerns (see record_checks.h); the checks of single
// values here leave it empty for their callers to fill.
struct CheckFinding {
    bool critical = false;
    QStringList fields;
    QString text;
    // The mark the fields get: red for critical, yellow otherwise. A few checks list a finding among the
    // critical ones but mark it as a warning (a file path that names no file, in a field that may be empty).
    bool red_mark = false;
    // For a finding that marks no field: the field whose place on the form it is about, for the window to say
    // where to look (a finding about the destination drive is about "destination_path", one about the files
    // of the dataset rows about "datasets"). Empty when it is about no field of the form.
    QString concerns;
};

// "must" for a critical check, "should" otherwise.
QString level_word(bool critical);

// The message for a pull-down value that its list lacks: "The <field> "<value>" of this record is not in its
// list ...", with "must" or "should".
QString unlisted_message(const QString& field, const QString& value, bool critical);

// What a text field must name, if anything.
enum class PathKind { none, directory, file };

// A required text field: "skip" passes without the disk being looked at, and so does the empty text with
// `skip_empty`; an empty text gives "You must/should specify the <name>."; a path that is not what `path`
// asks for gives a critical message (marked red for a directory, by the field's level for a file).
std::optional<CheckFinding> line_finding(const QString& text, const QString& name, bool critical,
                                         PathKind path = PathKind::none, bool skip_empty = false);

// An optional path field: the empty text and "skip" are not looked at (nothing is found, and the field is not
// checked at all); a path that is not what `path` asks for is critical.
bool path_checked(const QString& text);
std::optional<CheckFinding> path_finding(const QString& text, const QString& name, PathKind path);

// A pull-down: a value its list lacks is named first; otherwise one not chosen gives "You must/should specify
// the <phrase>" (no full stop).
std::optional<CheckFinding> choice_finding(const QString& value, bool chosen, bool unlisted,
                                           const QString& phrase, bool critical);
// The phrase of a pull-down's messages: `message_text`, or its placeholder without "Select " in lower case
// ("Select Ship Name" gives "ship name").
QString choice_phrase(const QString& placeholder_text, const QString& message_text = QString());

// A list of people or organizations: one message per name its list lacks (`kind` names one entry, as
// "scientist"), or, when there is none and no name at all, "You must/should specify at least one <text>.".
QVector<CheckFinding> people_findings(const QStringList& unlisted, bool empty, const QString& kind,
                                      const QString& text, bool critical);

// Dates: the end after `today`, the start after `today`, the end not after the start; `first` and `second`
// name the start and the end in the messages, `start_field` and `end_field` the fields they mark.
QVector<CheckFinding> date_findings(const QDate& start, const QDate& end, const QDate& today,
                                    const QString& first, const QString& second, const QString& start_field,
                                    const QString& end_field);

// A cruise ID holding underscores or blanks: one message for each, underscores first.
QStringList cruise_id_faults(const QString& id);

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

// Which of the two fields that make a faulty package ID hold its fault: the segment alone when the fault lies
// wholly in it (a character it holds, or its end, which is the end of the package ID), otherwise the cruise
// ID, and both for a package ID that is too long.
struct PackageIdBlame {
    bool cruise = false;
    bool segment = false;
};
PackageIdBlame package_id_blame(const QString& cruise, const QString& segment, const QString& package_id);

// The path of the package directory: `destination` joined with `package_id`, when that path, cleaned, is a
// direct child of the destination named by the package ID itself; nothing otherwise (an empty ID, or one
// that is a path such as "..", "a/b", "a/." or "/x", which would place the package elsewhere).
std::optional<QString> package_directory(const QString& destination, const QString& package_id);
