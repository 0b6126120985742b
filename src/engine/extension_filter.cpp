#include "engine/extension_filter.h"

#include "bagger/json_text.h"
#include "engine/dataset_record.h"
#include "engine/packing_plan.h"
#include "engine/source_walk.h"

#include <QDir>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Ends a walk as soon as its answer is known.
struct WalkDone {};

} // namespace

QString file_extension(const QString& file_name) {
    const int point = file_name.lastIndexOf(QLatin1Char('.'));
    return point < 0 ? QString() : file_name.mid(point + 1);
}

bool passes_extension_filter(const QString& file_name, const QString& extensions) {
    return extensions.isEmpty() || extensions.contains(file_extension(file_name));
}

QString extension_counts_text(const QHash<QString, int>& counts) {
    std::vector<std::pair<QString, int>> sorted;
    sorted.reserve(static_cast<std::size_t>(counts.size()));
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        sorted.emplace_back(it.key(), it.value());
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
    return QStringLiteral("%1 %2 left out by the extension filter (%3)")
        .arg(QString::number(total), total == 1 ? QStringLiteral("file") : QStringLiteral("files"),
             extension_counts_text(counts));
}

QStringList extension_filter_warnings(const ordered_json& datasets, const QSqlDatabase& source_db) {
    QStringList warnings;
    if (!datasets.is_array())
        return warnings;
    for (const ordered_json& record : datasets) {
        const DatasetRecord dataset = DatasetRecord::from_json(record);
        const QString& path = dataset.data_path;
        if (!dataset.raw() || path == QLatin1String("skip"))
            continue;
        PackingPlan plan;
        try {
            plan = get_instruments_dic(ordered_json::array({record}), source_db);
        } catch (const std::exception&) {
            continue; // no instrument row, or the reference data cannot be read: the run reports it
        }
        if (plan.empty())
            continue;
        const QString extensions = DatasetRecord::from_json(plan.front().datasets.front()).extensions;
        if (extensions.isEmpty())
            continue;
        // Counts the files a run would consider, by extension, until one passes the filter.
        QHash<QString, int> left_out;
        bool passes = false;
        SourceWalker walker;
        walker.visit = [&](const QString&, const QString&, const QStringList& files,
                           const QVector<FileStat>& status) {
            for (int i = 0; i < files.size(); ++i) {
                const QString& name = files.at(i);
                if (status.at(i).size == 0 || name.startsWith(QLatin1Char('.')))
                    continue;
                if (passes_extension_filter(name, extensions)) {
                    passes = true;
                    throw WalkDone();
                }
                ++left_out[file_extension(name)];
            }
        };
        walker.problem = [](const QString&, const QString&) {};
        walker.unlistable = [](const QString&, const QString&) { return false; };
        try {
            walk_source(QDir::cleanPath(QDir::fromNativeSeparators(path)), walker);
        } catch (const WalkDone&) {
        }
        if (passes || left_out.isEmpty())
            continue;
        warnings.append(
            QStringLiteral("The raw %1 data path \"%2\" holds no file with the extension(s) \"%3\" "
                           "(found: %4). You should check the data path and the instrument.")
                .arg(dataset.instrument, path, extensions, extension_counts_text(left_out)));
    }
    return warnings;
}
