/*
 * Groups a package's dataset records by instrument, gives them their directory and bag names, and
 * refuses plans whose packing would mix datasets or copy the package into itself. The records stay
 * JSON objects throughout: get_instruments_dic adds the reference data, get_dir_names then adds
 * dir_name and bag_name, and check_existing_bags looks up both names, so it has to run after them.
 * The checks of source and calibration paths and the raw dataset question work from the records'
 * other fields. No code here writes to disk; a refusal is thrown as PlanError with a text meant
 * for the user.
 */
#include "engine/packing_plan.h"

#include "engine/dataset_record.h"
#include "records/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace {

// A database NULL stays a JSON null, so it can still be told from an empty text. Every other value
// becomes a JSON string, numbers included.
ordered_json json_value(const QVariant& value) {
    if (value.isNull())
        return nullptr;
    return to_std(value.toString());
}

// The first two pieces of a group key, split at underscores, are the same text ("ANC_ANC").
bool pieces_equal(const QString& key, QString* first_piece) {
    // The first piece is handed back whatever the result. Pieces after the second are ignored, so
    // "ANC_ANC_B" counts as equal just as "ANC_ANC" does, while a key without an underscore never
    // does.
    const QStringList pieces = key.split(QLatin1Char('_'));
    *first_piece = pieces.value(0);
    return pieces.size() >= 2 && pieces.at(0) == pieces.at(1);
}

// Running state for one instrument within a group of several datasets: the names its datasets
// share, and how many of each status have been named so far. The counts supply the number that the
// next directory of that status gets.
struct InstrumentNaming {
    QString stem;
    QString bag_name;
    int raw = 0;
    int processed = 0;
    int products = 0;
    // Set once the plain "_processed" name is taken; from then on the count is appended to keep
    // the names apart.
    bool processed_named = false;
    bool products_named = false;
};

QString describe(const ordered_json& dataset) {
    return DatasetRecord::from_json(dataset).description();
}

} // namespace

PackingPlan get_instruments_dic(const ordered_json& datasets, const QSqlDatabase& source_db) {
    PackingPlan plan;
    if (!datasets.is_array())
        return plan;
    for (const ordered_json& record : datasets) {
        if (!record.is_object() || record.empty())
            continue;
        const DatasetRecord fields = DatasetRecord::from_json(record);
        const QString& instrument = fields.instrument;
        const QString& type = fields.type;
        // Name and data type must both match. Sorting by rowid makes the choice repeatable when
        // several rows match, because just the first one is read.
        QSqlQuery query =
            run_query(source_db,
                      QStringLiteral("SELECT SHORT_TYPE, SHORT_NAME, FLATTEN, FILE_EXTENSIONS, UUID "
                                     "FROM INSTRUMENTS WHERE NAME = ? AND DATA_TYPE = ? ORDER BY rowid"),
                      {instrument, type});
        // The multi-argument form of arg fills all the places in one pass, so a percent sign
        // inside a path or an instrument name is not mistaken for a placeholder.
        if (!query.next())
            throw PlanError(
                QStringLiteral("The %1 dataset of instrument \"%2\" (data type \"%3\", data path \"%4\") "
                               "matches no instrument of the reference data. Choose its data type and "
                               "instrument again before packaging.")
                    .arg(fields.status, instrument, type, fields.data_path)
                    .toStdString());
        // The additions go into a copy; the caller's records stay as they were.
        ordered_json dataset = record;
        dataset["short_name"] = json_value(query.value(1));
        dataset["type_name"] = json_value(query.value(0));
        // Anything other than exactly "Y", NULL included, means the dataset is not flattened.
        dataset["flatten"] = query.value(2).toString() == QLatin1String("Y");
        dataset["extensions"] = json_value(query.value(3));
        dataset["uuid"] = json_value(query.value(4));

        // SHORT_TYPE "WCS" and SHORT_NAME "SA" give the key "WCS_SA". A NULL counts as empty text
        // here. Instruments with different full names share a group when both short texts agree.
        const QString key = query.value(0).toString() + QLatin1Char('_') + query.value(1).toString();
        auto group =
            std::find_if(plan.begin(), plan.end(), [&key](const PlanGroup& g) { return g.key == key; });
        // push_back may move the groups in memory and invalidate iterators, so the position is
        // taken afresh afterwards. Appending new groups at the end keeps them in the order of
        // their first dataset.
        if (group == plan.end()) {
            plan.push_back(PlanGroup{key, {}});
            group = plan.end() - 1;
        }
        group->datasets.push_back(std::move(dataset));
    }
    return plan;
}

// Works in two passes: the first writes names into the records, the second looks for clashes, so
// the plan already carries the new names when PlanError is thrown. A group with one dataset is
// named by its short name. With package "P1", a lone Raw dataset of "WCS_SA" gets directory "SA"
// and bag "P1_WCS_SA", and a lone one of "ANC_ANC" gets the bag "P1_ANC".
void get_dir_names(PackingPlan& plan, const QString& package_id) {
    for (PlanGroup& group : plan) {
        QString first_piece;
        const bool equal = pieces_equal(group.key, &first_piece);
        if (group.datasets.size() == 1) {
            ordered_json& dataset = group.datasets.front();
            const DatasetRecord fields = DatasetRecord::from_json(dataset);
            const QString& short_name = fields.short_name;
            const QString& status = fields.status;
            QString dir_name = short_name;
            // Raw keeps the bare short name, and any status other than Raw or Processed falls
            // under "_products".
            if (status == QLatin1String("Processed"))
                dir_name += QStringLiteral("_processed");
            else if (status != QLatin1String("Raw"))
                dir_name += QStringLiteral("_products");
            dataset["dir_name"] = to_std(dir_name);
            dataset["bag_name"] = to_std(package_id + QLatin1Char('_') + (equal ? first_piece : group.key));
            continue;
        }
        // Made anew for each group, so numbering starts over in every bag and runs separately for
        // each instrument.
        QHash<QString, InstrumentNaming> naming;
        for (ordered_json& dataset : group.datasets) {
            const DatasetRecord fields = DatasetRecord::from_json(dataset);
            const QString& instrument = fields.instrument;
            auto it = naming.find(instrument);
            if (it == naming.end()) {
                InstrumentNaming fresh;
                // Where both halves of the key are the same, the instrument's full name is used to
                // tell the datasets apart: "Rain Gauge" in "ANC_ANC" gives the stem "Rain_Gauge"
                // and the bag "P1_ANC_Rain_Gauge".
                if (equal) {
                    fresh.stem = QString(instrument).replace(QLatin1Char(' '), QLatin1Char('_'));
                    fresh.bag_name =
                        package_id + QLatin1Char('_') + first_piece + QLatin1Char('_') + fresh.stem;
                } else {
                    // All instruments of such a group have the same stem but separate counters.
                    // Two instruments with one Raw dataset each therefore both get "SA", which the
                    // clash check below refuses.
                    fresh.stem = fields.short_name;
                    fresh.bag_name = package_id + QLatin1Char('_') + group.key;
                }
                it = naming.insert(instrument, fresh);
            }
            // Taken by reference, so that the counts raised below are still there for the
            // instrument's next dataset.
            InstrumentNaming& state = it.value();
            const QString& status = fields.status;
            QString dir_name;
            if (status == QLatin1String("Raw")) {
                // The first Raw dataset has no number and later ones count from 1: three of them
                // become "SA", "SA-1" and "SA-2". The order of the rows thus decides which dataset
                // gets which directory.
                dir_name =
                    state.raw == 0 ? state.stem : state.stem + QLatin1Char('-') + QString::number(state.raw);
                ++state.raw;
            } else if (status == QLatin1String("Processed")) {
                // Numbered in the same way, with the number last: "SA_processed", then
                // "SA_processed-1".
                dir_name = state.stem + QStringLiteral("_processed");
                if (state.processed_named)
                    dir_name += QLatin1Char('-') + QString::number(state.processed);
                state.processed_named = true;
                ++state.processed;
            } else {
                dir_name = state.stem + QStringLiteral("_products");
                if (state.products_named)
                    dir_name += QLatin1Char('-') + QString::number(state.products);
                state.products_named = true;
                ++state.products;
            }
            dataset["dir_name"] = to_std(dir_name);
            dataset["bag_name"] = to_std(state.bag_name);
        }
    }

    // Every dataset of a group goes into the bag named by its first dataset, so directories must differ
    // within a group and bags between groups.
    QHash<QString, QString> bag_owner;
    for (const PlanGroup& group : plan) {
        // front() needs a dataset in the group; get_instruments_dic guarantees that by making a
        // group only when it has one to put in.
        const QString bag_name = DatasetRecord::from_json(group.datasets.front()).bag_name;
        // Different keys can still lead to one bag: with a single dataset each, "ANC_ANC" and
        // "ANC_ANC_B" both become "P1_ANC".
        if (bag_owner.contains(bag_name))
            throw PlanError(
                QStringLiteral("The instrument groups %1 and %2 would both be packed into the bag %3. "
                               "Nothing was copied.")
                    .arg(bag_owner.value(bag_name), group.key, bag_name)
                    .toStdString());
        bag_owner.insert(bag_name, group.key);
        // Holds pointers into the group's records, which this pass does not change, so that a
        // clash can describe both datasets.
        QHash<QString, const ordered_json*> dir_owner;
        for (const ordered_json& dataset : group.datasets) {
            const QString dir_name = DatasetRecord::from_json(dataset).dir_name;
            if (dir_owner.contains(dir_name))
                throw PlanError(
                    QStringLiteral("The datasets %1 and %2 would both be packed into the directory %3 "
                                   "of the bag %4. Nothing was copied.")
                        .arg(describe(*dir_owner.value(dir_name)), describe(dataset), dir_name, bag_name)
                        .toStdString());
            dir_owner.insert(dir_name, &dataset);
        }
    }
}

void check_sources_outside_package(const PackingPlan& plan, const QString& docs_path,
                                   const QString& package_dir) {
    // Canonical paths have links and ".." resolved, so comparing their text is enough. The result
    // is empty for a directory that does not exist, so this check has an effect only once the
    // package directory is there.
    const QString package = QFileInfo(package_dir).canonicalFilePath();
    if (package.isEmpty())
        return;
    // The separator is added before comparing, so "/data/pkg2" does not count as inside
    // "/data/pkg". A directory that already ends in a slash, such as the root, gets no second one.
    auto inside = [](const QString& path, const QString& directory) {
        return path == directory ||
               path.startsWith(directory.endsWith(QLatin1Char('/')) ? directory
                                                                    : directory + QLatin1Char('/'));
    };
    // An empty path, "skip" and whatever is not an existing directory are passed over without
    // complaint. The text in `what` only serves the message.
    auto check = [&](const QString& source, const QString& what) {
        if (source.isEmpty() || source == QLatin1String("skip") || !QFileInfo(source).isDir())
            return;
        const QString directory = QFileInfo(source).canonicalFilePath();
        if (directory.isEmpty())
            return;
        // A source that is the package directory itself satisfies both tests and gets this first
        // message.
        if (inside(package, directory))
            throw PlanError(
                QStringLiteral("The package directory %1 lies inside %2 %3, so the package would be "
                               "copied into itself. Choose a destination outside the directories "
                               "to be packaged. Nothing was copied.")
                    .arg(package_dir, what, source)
                    .toStdString());
        if (inside(directory, package))
            throw PlanError(QStringLiteral("%1 %2 lies inside the package directory %3. Choose the original "
                                           "files instead. Nothing was copied.")
                                .arg(what, source, package_dir)
                                .toStdString());
    };
    check(docs_path, QStringLiteral("the documents directory"));
    for (const PlanGroup& group : plan) {
        for (const ordered_json& dataset : group.datasets) {
            const DatasetRecord fields = DatasetRecord::from_json(dataset);
            check(fields.data_path, QStringLiteral("the data directory of %1").arg(fields.description()));
            for (const DatasetRecord::Additional& entry : fields.additional_data)
                if (!entry.path.isEmpty())
                    check(entry.path,
                          QStringLiteral("the calibration directory of %1").arg(fields.description()));
        }
    }
}

// Joins the groups into one array and lets the other form do the counting, so the two cannot
// differ in what they flag, only in the order.
QString raw_check_message(const PackingPlan& plan) {
    ordered_json datasets = ordered_json::array();
    for (const PlanGroup& group : plan)
        for (const ordered_json& dataset : group.datasets)
            datasets.push_back(dataset);
    return raw_check_message(datasets);
}

QString raw_check_message(const ordered_json& datasets) {
    // Each instrument with several raw datasets, in the order of its first row.
    QStringList seen;
    // Runs parallel to `seen`: counts[i] belongs to seen[i]. Raw datasets of A, B and A give the
    // names A, B with the counts 2, 1, and only A is flagged.
    QVector<int> counts;
    if (datasets.is_array())
        for (const ordered_json& dataset : datasets) {
            if (!dataset.is_object() || dataset.empty())
                continue;
            const DatasetRecord fields = DatasetRecord::from_json(dataset);
            if (!fields.raw())
                continue;
            // Data type and instrument together make the identity, so one instrument with raw data
            // of two types is not flagged.
            const QString text = fields.type + QLatin1Char(' ') + fields.instrument;
            const int at = seen.indexOf(text);
            if (at < 0) {
                seen.append(text);
                counts.append(1);
            } else {
                ++counts[at];
            }
        }
    QStringList flagged;
    for (int i = 0; i < seen.size(); ++i)
        if (counts.at(i) > 1)
            flagged.append(seen.at(i));
    if (flagged.isEmpty())
        return QString();
    QString message = QStringLiteral("There are more than one raw datasets for the following instruments:\n");
    for (const QString& text : flagged)
        message += QStringLiteral("   ") + text + QLatin1Char('\n');
    message +=
        QStringLiteral("\nIf this is deliberate, click \"Yes\" to continue. Otherwise click \"No\" to stop "
                       "packaging so you can fix the issues.");
    return message;
}

namespace {

// Brings a source path to one form, with forward slashes and without a trailing slash or "."
// parts, so that a mere difference in spelling does not look like another source.
QString source_of(const ordered_json& dataset) {
    const QString path = DatasetRecord::from_json(dataset).data_path;
    return path == QLatin1String("skip") ? path : QDir::cleanPath(QDir::fromNativeSeparators(path));
}

} // namespace

void check_additional_paths(const PackingPlan& plan) {
    QStringList missing;
    for (const PlanGroup& group : plan) {
        for (const ordered_json& dataset : group.datasets) {
            for (const DatasetRecord::Additional& entry : DatasetRecord::from_json(dataset).additional_data) {
                const QString& path = entry.path;
                // An empty path and "skip" mean there is nothing to copy, so neither counts as
                // missing.
                if (path.isEmpty() || path == QLatin1String("skip") || QFileInfo::exists(path))
                    continue;
                missing.append(
                    QStringLiteral("%1 of %2").arg(QDir::toNativeSeparators(path), describe(dataset)));
            }
        }
    }
    // Every missing path is named at once, so that one correction round fixes them all.
    if (missing.size() == 1)
        throw PlanError(
            QStringLiteral("The calibration path %1 does not exist. Correct it (or enter skip) and "
                           "package again. Nothing was copied.")
                .arg(missing.front())
                .toStdString());
    // The joined paths are filled in last, so a percent sign in one of them cannot be taken for a
    // placeholder.
    if (!missing.isEmpty())
        throw PlanError(QStringLiteral("%1 calibration paths do not exist: %2. Correct them (or enter skip) "
                                       "and package again. Nothing was copied.")
                            .arg(missing.size())
                            .arg(missing.join(QStringLiteral("; ")))
                            .toStdString());
}

// Compares the plan with the metadata document that an earlier run left in each bag. Suppose Raw
// rows A and B were packed as "SA" and "SA-1" and row A is then removed: B now gets "SA", the
// document still says that "SA" came from A, and the run is refused.
void check_existing_bags(const PackingPlan& plan, const QString& package_dir) {
    for (const PlanGroup& group : plan) {
        const QString bag_name = DatasetRecord::from_json(group.datasets.front()).bag_name;
        const QString data =
            QDir::cleanPath(package_dir) + QStringLiteral("/data/") + bag_name + QStringLiteral("/data");
        QFile file(data + QLatin1Char('/') + bag_name + QStringLiteral("-metadata.json"));
        // Without a readable document there is no record to compare with, so the group passes.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The last argument turns parse exceptions off; broken JSON gives a discarded value, which
        // is not an object and is passed over.
        const ordered_json document = ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        if (!document.is_object())
            continue;
        const auto packed = document.find("package_instruments");
        if (packed == document.end() || !packed->is_object())
            continue;
        for (const ordered_json& dataset : group.datasets) {
            const std::string dir_name = dataset.value("dir_name", std::string());
            const auto before = packed->find(dir_name);
            if (before == packed->end() || !before->is_object())
                continue;
            const DatasetRecord previous = DatasetRecord::from_json(*before);
            const DatasetRecord planned = DatasetRecord::from_json(dataset);
            // The same source, data type and instrument mean that the directory is being packed
            // again with its own dataset, which is allowed.
            if (source_of(*before) == source_of(dataset) && previous.type == planned.type &&
                previous.instrument == planned.instrument)
                continue;
            const QString directory = QDir::toNativeSeparators(data + QLatin1Char('/') + to_qt(dir_name));
            // A directory that has been moved out of the package, as the message below asks, no
            // longer stands in the way even though the document still lists it.
            if (!QFileInfo(directory).isDir())
                continue;
            throw PlanError(
                QStringLiteral("The package directory %1 holds the dataset %2 from %3, but this package "
                               "now packs the dataset %4 from %5 into it: dataset rows were removed, "
                               "reordered or changed since the package was made. Move %1 out of the package "
                               "(or restore the dataset rows) and package again. Nothing was copied.")
                    .arg(directory, describe(*before), QDir::toNativeSeparators(source_of(*before)),
                         describe(dataset), QDir::toNativeSeparators(source_of(dataset)))
                    .toStdString());
        }
    }
}
