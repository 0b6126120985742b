/*
 * Turns the counts and notes gathered during an import into text: one line for a note, one line
 * for the status, and a longer list for the closing message or the import window. Both reports
 * count problems by distinct rows, through problem_rows(), while the lists show the single notes.
 * Nothing here changes the summary, so the texts can be made again at any time.
 */
#include "orvelle/import_summary.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

// "1 row", "3 rows".
QString count_of(int count, const char* one, const char* many) {
    // Any count but 1 takes the plural, so 0 gives "0 rows".
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// A heading with its count, then one bulleted line per note in sheet order; a list with lines stands apart
// from the rest by an empty line.
void add_list(QStringList& lines, const QString& heading, int total, QVector<ImportNote> notes, int shown) {
    // last() needs a non-empty list, which text() provides by starting with its two count lines.
    if (!notes.isEmpty() && !lines.last().isEmpty())
        lines.append(QString());
    lines.append(QStringLiteral("%1: %2").arg(heading).arg(total));
    // `notes` is a copy, so sorting it leaves the summary's order alone; the stable sort keeps
    // several notes on one row in the order they were added.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ImportNote& a, const ImportNote& b) { return a.row < b.row; });
    const QString bullet = QString(QChar(0x2022)) + QLatin1Char(' ');
    // With 8 notes, `shown` = 5 gives five bullets and "and 3 more"; -1 gives all 8.
    const int count = shown < 0 ? notes.size() : std::min<int>(shown, notes.size());
    for (int i = 0; i < count; ++i)
        lines.append(bullet + notes[i].line());
    if (count < notes.size())
        lines.append(
            bullet +
            QStringLiteral("\u2026 and %1 more, listed in the import window").arg(notes.size() - count));
    if (!notes.isEmpty())
        lines.append(QString());
}

} // namespace

QString ImportNote::line() const {
    QString where = package_id.isEmpty() ? QStringLiteral("Row %1").arg(row)
                                         : QStringLiteral("%1 (row %2)").arg(package_id).arg(row);
    if (!column.isEmpty())
        where += QStringLiteral(", ") + column;
    return where + QStringLiteral(": ") + text;
}

int ImportSummary::problem_rows() const {
    QSet<int> numbers;
    for (const ImportNote& note : problems)
        numbers.insert(note.row);
    return numbers.size();
}

QString ImportSummary::status() const {
    QString status =
        QStringLiteral("Imported %1 of %2").arg(created + updated).arg(count_of(rows, "row", "rows"));
    if (!skipped.isEmpty())
        status += QStringLiteral("; %1 skipped").arg(count_of(skipped.size(), "row", "rows"));
    const int failed = problem_rows();
    if (failed > 0)
        status += failed == 1 ? QStringLiteral("; 1 row has a problem")
                              : QStringLiteral("; %1 rows have problems").arg(failed);
    if (!warnings.isEmpty())
        status += QStringLiteral("; %1 not in the lists").arg(count_of(warnings.size(), "name", "names"));
    return status;
}

QString ImportSummary::text(int shown) const {
    QStringList lines = {QStringLiteral("Records created: %1").arg(created),
                         QStringLiteral("Records updated: %1").arg(updated)};
    add_list(lines, QStringLiteral("Rows skipped"), skipped.size(), skipped, shown);
    // The total counts rows, not notes: three notes on two rows read "2" above three bullets.
    add_list(lines, QStringLiteral("Rows with problems, not imported"), problem_rows(), problems, shown);
    if (!warnings.isEmpty())
        add_list(lines, QStringLiteral("Names not in the lists, stored as typed"), warnings.size(), warnings,
                 shown);
    // add_list() leaves an empty line after a list; the first count line is never empty, which
    // ends the loop.
    while (lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}
