/*
 * Checks single form values and words what is wrong with them for the user. The finding functions
 * return nothing, or an empty list, for a value that passes; those that take a path look at the
 * disk at the moment of the call. For a package ID, package_id_faults() collects phrases,
 * package_id_message() puts them into one sentence and package_id_blame() picks the fields to
 * mark. package_directory() does not rely on those phrases: it tests the joined path itself.
 */
#include "job/field_checks.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Compared exactly, in lower case and without trimming: "Skip" is taken as an ordinary value.
const QString skip_text = QStringLiteral("skip");

// Every kind but `directory` is tested as a file, so callers must rule out PathKind::none first. A
// relative path is looked up from the current working directory.
bool path_fits(const QString& text, PathKind path) {
    const QFileInfo info(text);
    return path == PathKind::directory ? info.isDir() : info.isFile();
}

// The level and the mark are separate arguments because line_finding() can report a critical
// finding that is not marked red. `fields` and `concerns` stay empty here.
CheckFinding finding(bool critical, const QString& text, bool red_mark) {
    CheckFinding found;
    found.critical = critical;
    found.text = text;
    found.red_mark = red_mark;
    return found;
}

} // namespace

QString level_word(bool critical) {
    return critical ? QStringLiteral("must") : QStringLiteral("should");
}

QString unlisted_message(const QString& field, const QString& value, bool critical) {
    // One arg() call with all three texts replaces the markers in a single pass, so a value that
    // itself contains "%3" is shown as it is.
    return QStringLiteral("The %1 \"%2\" of this record is not in its list (hidden, renamed or imported as "
                          "typed). You %3 choose an entry of the list.")
        .arg(field, value, level_word(critical));
}

std::optional<CheckFinding> line_finding(const QString& text, const QString& name, bool critical,
                                         PathKind path, bool skip_empty) {
    if (text == skip_text || (skip_empty && text.isEmpty()))
        return std::nullopt;
    // The empty text must be dealt with before the path tests: it names neither a file nor a
    // directory, and would be reported as an invalid path.
    if (text.isEmpty())
        return finding(critical, QStringLiteral("You %1 specify the %2.").arg(level_word(critical), name),
                       critical);
    if (path == PathKind::directory && !path_fits(text, path))
        return finding(true, QStringLiteral("\"%1\" for %2 is not valid.").arg(text, name), true);
    // For an optional field (`critical` false) a wrong file gives a finding with critical true and
    // red_mark false.
    if (path == PathKind::file && !path_fits(text, path))
        return finding(true, QStringLiteral("\"%1\" is not a valid file.").arg(text), critical);
    return std::nullopt;
}

bool path_checked(const QString& text) {
    return !text.isEmpty() && text != skip_text;
}

std::optional<CheckFinding> path_finding(const QString& text, const QString& name, PathKind path) {
    // PathKind::none has to leave before path_fits() is asked, which would test the text as a
    // file.
    if (!path_checked(text) || path == PathKind::none || path_fits(text, path))
        return std::nullopt;
    return finding(true,
                   path == PathKind::directory
                       ? QStringLiteral("\"%1\" for %2 path is not valid.").arg(text, name)
                       : QStringLiteral("\"%1\" is not a valid file.").arg(text),
                   true);
}

std::optional<CheckFinding> choice_finding(const QString& value, bool chosen, bool unlisted,
                                           const QString& phrase, bool critical) {
    if (unlisted)
        return finding(critical, unlisted_message(phrase, value, critical), critical);
    if (!chosen)
        return finding(critical, QStringLiteral("You %1 specify the %2").arg(level_word(critical), phrase),
                       critical);
    return std::nullopt;
}

QString choice_phrase(const QString& placeholder_text, const QString& message_text) {
    // Lower case comes first because remove() is case-sensitive: "Select " matches only once it
    // reads "select ".
    return message_text.isEmpty() ? placeholder_text.toLower().remove(QStringLiteral("select "))
                                  : message_text;
}

QVector<CheckFinding> people_findings(const QStringList& unlisted, bool empty, const QString& kind,
                                      const QString& text, bool critical) {
    QVector<CheckFinding> found;
    for (const QString& name : unlisted)
        found.append(finding(critical, unlisted_message(kind, name, critical), critical));
    // A list whose only names are unlisted has had its messages above, and is not reported as
    // empty as well.
    if (unlisted.isEmpty() && empty)
        found.append(finding(
            critical, QStringLiteral("You %1 specify at least one %2.").arg(level_word(critical), text),
            critical));
    return found;
}

QVector<CheckFinding> date_findings(const QDate& start, const QDate& end, const QDate& today,
                                    const QString& first, const QString& second, const QString& start_field,
                                    const QString& end_field) {
    QVector<CheckFinding> found;
    const auto add = [&found](const QString& text, const QStringList& fields) {
        CheckFinding date = finding(true, text, true);
        date.fields = fields;
        found.append(date);
    };
    // The three tests are independent, so one pair of dates can give three findings. With today
    // the 10th, a start on the 12th and an end on the 11th, the end is reported, then the start,
    // then their order. Equal dates count as a wrong order too.
    if (end > today)
        add(QStringLiteral("%1 time is after today.").arg(second), {end_field});
    if (start > today)
        add(QStringLiteral("%1 time is after today.").arg(first), {start_field});
    if (end <= start)
        add(QStringLiteral("%1 time is before or equal to %2 time.").arg(second, first),
            {start_field, end_field});
    return found;
}

// Each kind of character gives one message however often it occurs; an empty ID gives none.
QStringList cruise_id_faults(const QString& id) {
    QStringList faults;
    if (id.contains(QLatin1Char('_')))
        faults.append(
            QStringLiteral("Cruise ID \"%1\" contains an underscore. Underscore(s) are not allowed in cruise "
                           "IDs. Please replace underscore(s) with another character.")
                .arg(id));
    if (id.contains(QLatin1Char(' ')))
        faults.append(
            QStringLiteral("Cruise ID \"%1\" contains a space. Space(s) are not allowed in cruise IDs. "
                           "Please remove spaces or replace with \"-\".")
                .arg(id));
    return faults;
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
        // A character outside the basic plane takes two code units. The pair is stepped over as a
        // whole; otherwise the test below would call each half invalid.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate()) {
            invalid = true;
        } else if (c.category() == QChar::Other_Control) {
            control = true;
        } else if (forbidden_characters.contains(c)) {
            // The double quote is shown in single quotes, since between double quotes it would be
            // hard to read.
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
    // The last item is taken off to be joined with "and". For a text holding "/", ":" and a tab,
    // the result lists "/", then ":" after a comma, and ends with "and a control character".
    const QString last = shown.takeLast();
    return QStringLiteral("it contains ") +
           (shown.isEmpty() ? last : shown.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
}

// The device names Windows keeps for itself, also when followed by an extension ("CON.x").
bool reserved_on_windows(const QString& name) {
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9\u00b9\u00b2\u00b3]|LPT[0-9\u00b9\u00b2\u00b3])$"),
        QRegularExpression::CaseInsensitiveOption);
    // Only the part before the first dot counts, without blanks around it: "con .txt" is reduced
    // to "con" and matches, while "CONSOLE" does not, because the pattern is anchored at both
    // ends.
    return reserved.match(name.section(QLatin1Char('.'), 0, 0).trimmed()).hasMatch();
}

// The same end rules as in package_id_faults(), applied to one part of the ID. The empty text is
// ruled out first because back() needs at least one character.
bool ends_badly(const QString& text) {
    return !text.isEmpty() && (text.back().isSpace() || text.back() == QLatin1Char('.'));
}

} // namespace

QStringList package_id_faults(const QString& package_id) {
    // Returning here also protects the front() and back() calls below, which must not be made on
    // an empty text.
    if (package_id.isEmpty())
        return {QStringLiteral("it is empty")};
    QStringList faults;
    // Remembered so that "." and ".." are not reported a second time for ending with a dot.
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
    // size() counts UTF-16 code units: 50 pass, 51 do not, and a character stored as a surrogate
    // pair counts as two.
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

// Meant for an ID already known to be faulty: the cruise ID is blamed whenever the segment is not,
// so even a good ID would get a blame.
PackageIdBlame package_id_blame(const QString& cruise, const QString& segment, const QString& package_id) {
    const bool too_long = package_id.size() > package_id_max_length;
    PackageIdBlame blame;
    blame.segment =
        !segment.isEmpty() && (!character_fault(segment).isEmpty() || ends_badly(segment) || too_long);
    // The cruise ID takes the faults that no single part explains, such as a reserved device name,
    // and shares the blame when it has a fault of its own. Cruise "AB1" with segment "L." blames
    // the segment alone; cruise "AB/1" with the same segment blames both.
    blame.cruise = !blame.segment || too_long || !character_fault(cruise).isEmpty() ||
                   (!cruise.isEmpty() && cruise.front().isSpace());
    return blame;
}

std::optional<QString> package_directory(const QString& destination, const QString& package_id) {
    const QString path = QDir(destination).filePath(package_id);
    // cleanPath() resolves "." and ".." in the text alone, so the package directory need not exist
    // yet.
    const QFileInfo clean(QDir::cleanPath(path));
    // With "/data" as the destination, "AB1" gives the name "AB1" inside "/data" and passes. "a/."
    // is cleaned to "/data/a", whose name "a" is not the ID, and is refused.
    if (package_id.isEmpty() || clean.fileName() != package_id ||
        clean.path() != QDir::cleanPath(destination))
        return std::nullopt;
    return path;
}
