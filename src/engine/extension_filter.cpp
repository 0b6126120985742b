/*
 * Decides by name which files of a raw dataset are kept, and puts the ones left out into words.
 * The warning before a run makes a packing plan for the one dataset to learn its extension text,
 * walks the data directory with the same filter test, and counts by extension what fails it. The
 * counts are held in a QHash, whose order is not fixed, so the texts made from them are sorted
 * first. An empty text means there is nothing to report.
 */
#include "engine/extension_filter.h"

#include "bagger/json_text.h"
#include "engine/dataset_record.h"
#include "engine/packing_plan.h"
#include "engine/source_walk.h"

#include <QDir>

#include <algorithm>
#include <utility>
#include <vector>

QString file_extension(const QString& file_name) {
    const int point = file_name.lastIndexOf(QLatin1Char('.'));
    // Of "a.tar.gz" this gives "gz"; a name that ends in a point gives the empty extension, as a
    // name without one does.
    return point < 0 ? QString() : file_name.mid(point + 1);
}

bool passes_extension_filter(const QString& file_name, const QString& extensions) {
    // A plain substring test, not a comparison with a list: with the text "raw,wiff2", "a.wiff"
    // passes as well as "a.wiff2".
    return extensions.isEmpty() || extensions.contains(file_extension(file_name));
}

QString extension_counts_text(const QHash<QString, int>& counts) {
    std::vector<std::pair<QString, int>> sorted;
    sorted.reserve(static_cast<std::size_t>(counts.size()));
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        sorted.emplace_back(it.key(), it.value());
    // Without the second criterion, equal counts would come out in hash order and the text could
    // differ between runs.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QStringList parts;
    for (const auto& entry : sorted)
        parts.append(QLatin1Char('.') + entry.first + QStringLiteral(": ") + QString::number(entry.second));
    return parts.join(QStringLiteral(", "));
}

QString left_out_text(const QHash<QString, int>& counts) {
    int total = 0;
    for (const int count : counts)
        total += count;
    if (total == 0)
        return QString();
    // One call with three arguments fills the places in a single pass, so a "%1" within an
    // extension is not taken for a place to fill.
    return QStringLiteral("%1 %2 left out by the extension filter (%3)")
        .arg(QString::number(total), total == 1 ? QStringLiteral("file") : QStringLiteral("files"),
             extension_counts_text(counts));
}

QString extension_filter_warning(const ordered_json& record, const QSqlDatabase& source_db) {
    const DatasetRecord dataset = DatasetRecord::from_json(record);
    const QString& path = dataset.data_path;
    if (!dataset.raw() || path.isEmpty() || path == QLatin1String("skip"))
        return QString();
    PackingPlan plan;
    try {
        plan = get_instruments_dic(ordered_json::array({record}), source_db);
    } catch (const std::exception&) {
        return QString(); // no instrument row, or the reference data cannot be read: the run reports it
    }
    // Must come before front(), which is undefined on an empty plan.
    if (plan.empty())
        return QString();
    const QString extensions = DatasetRecord::from_json(plan.front().datasets.front()).extensions;
    if (extensions.isEmpty())
        return QString();
    // Every file a run would consider (not empty, not hidden, in any sub-directory), counted by extension
    // when the filter leaves it out.
    QHash<QString, int> left_out;
    int left = 0;
    int kept = 0;
    SourceWalker walker;
    walker.visit = [&](const QString&, const QString&, const QStringList& files,
                       const QVector<FileStat>& status) {
        // `files` and `status` run in parallel: entry i of one belongs to entry i of the other.
        for (int i = 0; i < files.size(); ++i) {
            const QString& name = files.at(i);
            // Such files count as neither kept nor left out, so they cannot turn "none of its
            // files" into a partial warning.
            if (status.at(i).size == 0 || name.startsWith(QLatin1Char('.')))
                continue;
            if (passes_extension_filter(name, extensions)) {
                ++kept;
            } else {
                ++left_out[file_extension(name)];
                ++left;
            }
        }
    };
    // Problems met on the walk are not reported here; the warning speaks of the files the walk
    // delivered.
    walker.problem = [](const QString&, const QString&) {};
    walker.unlistable = [](const QString&, const QString&) { return false; };
    walk_source(QDir::cleanPath(QDir::fromNativeSeparators(path)), walker);
    if (left == 0)
        return QString();
    // Extensions the filter tells apart from a listed one only by letter case: files written by an
    // acquisition program that uses upper case, left out without anyone meaning it.
    const QStringList listed = extensions.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList by_case;
    for (auto it = left_out.constBegin(); it != left_out.constEnd(); ++it)
        for (const QString& entry : listed)
            if (entry.trimmed().compare(it.key(), Qt::CaseInsensitive) == 0) {
                by_case.append(QLatin1Char('.') + it.key());
                break;
            }
    by_case.sort();
    const QString files = left == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(left);
    QString text = kept == 0
                       ? QStringLiteral("%1 %2: none of its files will be packaged: %3 (%4)")
                             .arg(dataset.type, dataset.instrument, files, extension_counts_text(left_out))
                       : QStringLiteral("%1 %2: %3 will not be packaged (%4)")
                             .arg(dataset.type, dataset.instrument, files, extension_counts_text(left_out));
    text +=
        QStringLiteral("; the instrument's raw extensions are \"%1\", compared with case").arg(extensions);
    if (!by_case.isEmpty())
        text += QStringLiteral(" (%1 %2 from a listed extension only in letter case)")
                    .arg(by_case.join(QStringLiteral(", ")),
                         by_case.size() == 1 ? QStringLiteral("differs") : QStringLiteral("differ"));
    return text + QStringLiteral(". You should check the data path \"%1\" and the instrument.")
                      .arg(QDir::toNativeSeparators(path));
}
