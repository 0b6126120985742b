/*
 * Turns the columns of a package record into the JSON metadata document, and reckons how many
 * files and bytes a run of that record should take. cruise_document() fills the cruise-level keys,
 * and package_document() adds the datasets that record_datasets() prepares. expected_totals()
 * reads the same datasets column, but measures the paths it names on disk. The `source` database
 * serves the ship and instrument look-ups, `local` the look-ups of people.
 */
#include "job/cruise_metadata.h"

#include "engine/dataset_record.h"
#include "engine/source_walk.h"
#include "records/database.h"
#include "records/placeholders.h"
#include "records/reference_data.h"

#include <QFileInfo>
#include <QStringList>

namespace {

QString column_text(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

// An absent column and a null one both give an empty text, so the document carries "" for either.
QString column_text(const std::optional<QVariant>& value) {
    return value ? column_text(*value) : QString();
}

// A JSON column as stored; null for an empty, absent or unreadable one.
ordered_json column_json(const std::optional<QVariant>& value) {
    const QString text = column_text(value);
    if (text.isEmpty())
        return nullptr;
    // A damaged column counts as one without a value. Callers test the result with is_array() or
    // is_object(), which null fails, so they need no handler of their own.
    try {
        return parse_json(text);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Keeps a database null as a JSON null, where column_text() would make it "". In a person, a null
// phone therefore reads null, while a name that was not found has "".
ordered_json json_or_null(const QVariant& value) {
    return value.isNull() ? ordered_json(nullptr) : ordered_json(to_std(value.toString()));
}

} // namespace

ordered_json person_object(const QSqlDatabase& local, const QString& name) {
    ordered_json person = ordered_json::object();
    person["name"] = to_std(name);
    // A name without a row in PEOPLE gives empty texts, as every other lookup by name that finds nothing.
    person["uuid"] = "";
    person["phone"] = "";
    person["email"] = "";
    // The look-up finishes before the first assignment, so when it fails all three texts stay
    // empty. Exceptions other than DatabaseError pass on to the caller.
    try {
        if (const std::optional<PersonContact> contact = person_contact(local, name)) {
            person["uuid"] = json_or_null(contact->uuid);
            person["phone"] = json_or_null(contact->phone);
            person["email"] = json_or_null(contact->email);
        }
    } catch (const DatabaseError&) {
        // The document is still written; the person keeps the empty texts.
    }
    return person;
}

ordered_json record_datasets(const PackageRecord& record, const QSqlDatabase& source, bool with_uuid) {
    const ordered_json stored = column_json(record.datasets);
    if (!stored.is_array() || stored.empty())
        return nullptr;
    ordered_json datasets = ordered_json::array();
    // Each dataset is taken by value because it may gain a key and is then moved into the result;
    // `stored` stays as it was read.
    for (ordered_json dataset : stored) {
        if (dataset.is_null())
            continue;
        if (with_uuid) {
            if (const std::optional<QVariant> found = find_uuid(
                    source, QStringLiteral("INSTRUMENTS"), DatasetRecord::from_json(dataset).instrument)) {
                // A UUID stored as the text "None" is treated like an instrument that was not
                // found: no "uuid" is set. A null UUID does pass this test and is written as null.
                if (found->toString() != QLatin1String("None"))
                    dataset["uuid"] = json_or_null(*found);
            }
        }
        datasets.push_back(std::move(dataset));
    }
    // A column such as [null, null] gets past the first test but leaves nothing here, and so gives
    // null, just like a record without datasets.
    return datasets.empty() ? ordered_json(nullptr) : datasets;
}

ordered_json cruise_document(const PackageRecord& record, const QSqlDatabase& source,
                             const QSqlDatabase& local) {
    ordered_json doc = ordered_json::object();
    // An ordered_json keeps its keys in the order they are first set, so the order of these
    // statements is the order of the document. Moving one changes the written file.
    doc["cruise_id"] = to_std(column_text(record.cruise_id));
    doc["segment_id"] = to_std(column_text(record.segment_id));
    doc["package_id"] = to_std(column_text(record.package_id));
    doc["master_release_date"] = to_std(column_text(record.master_release_date));
    const QString ship = column_text(record.ship);
    doc["ship"] = to_std(ship);
    doc["ship_uuid"] = json_or_null(uuid_or_empty(source, QStringLiteral("SHIPS"), ship));
    doc["departure_port"] = to_std(column_text(record.departure_port));
    doc["departure_date"] = to_std(column_text(record.departure_time));
    doc["arrival_port"] = to_std(column_text(record.arrival_port));
    doc["arrival_date"] = to_std(column_text(record.arrival_time));
    doc["sea_area"] = to_std(column_text(record.sea_area));
    doc["cruise_title"] = to_std(column_text(record.cruise_title));
    doc["cruise_purpose"] = to_std(column_text(record.purpose_text));
    doc["cruise_description"] = to_std(column_text(record.abstract_text));
    // An empty text or the placeholder means that no author was chosen; the key is then left out
    // instead of holding an empty person.
    const QString author = column_text(record.metadata_author);
    if (!author.isEmpty() && author != placeholder::metadata_author)
        doc["metadata_author"] = person_object(local, author);
    // These three keys appear only when their list has entries, unlike "projects" below, which is
    // always present, if need be as an empty array.
    for (const auto& [key, column] : {std::pair<const char*, const QVariant*>{"sponsors", &record.sponsors},
                                      {"funders", &record.funders},
                                      {"scientists", &record.scientists}}) {
        ordered_json list = column_json(*column);
        if (list.is_array() && !list.empty())
            doc[key] = std::move(list);
    }
    const ordered_json projects = column_json(record.projects);
    doc["projects"] = projects.is_array() ? projects : ordered_json::array();
    // The omics sampling in the form's order of its fields; the point of contact as a person.
    const ordered_json omics = column_json(record.omics);
    if (omics.is_object() && !omics.empty()) {
        // The contains() test has to come first: `omics` is const, and operator[] on a const JSON
        // object must not be given a missing key. A value that is no array becomes an empty one.
        const auto list = [&omics](const char* key) {
            return omics.contains(key) && omics[key].is_array() ? omics[key] : ordered_json::array();
        };
        ordered_json entry = ordered_json::object();
        entry["NCBI_accession"] = to_std(json_string(omics, "NCBI_accession"));
        entry["sampling_types"] = list("sampling_types");
        entry["analyses_types"] = list("analyses_types");
        entry["tracking_path"] = to_std(json_string(omics, "tracking_path"));
        entry["omics_comment"] = to_std(json_string(omics, "omics_comment"));
        const QString poc = json_string(omics, "omics_poc");
        // The type of this value varies: an object for a chosen person, otherwise the stored text
        // itself, be it empty or the placeholder.
        entry["omics_poc"] = !poc.isEmpty() && poc != placeholder::omics_poc ? person_object(local, poc)
                                                                             : ordered_json(to_std(poc));
        doc["omics"] = std::move(entry);
    }
    return doc;
}

ordered_json package_document(const PackageRecord& record, const QSqlDatabase& source,
                              const QSqlDatabase& local) {
    ordered_json doc = cruise_document(record, source, local);
    // The key is set even without datasets, and then holds null.
    doc["instruments"] = record_datasets(record, source, true);
    return doc;
}

FileTotals expected_totals(const PackageRecord& record) {
    QStringList paths;
    const QString docs = column_text(record.docs_path);
    if (!docs.isEmpty())
        paths.append(docs);
    // Without a dataset nothing is packed, and nothing is expected.
    const ordered_json stored = column_json(record.datasets);
    // This also drops the documents directory collected above, so a record with documents but no
    // dataset expects 0 files.
    if (!stored.is_array() || stored.empty())
        return {};
    FileTotals additional;
    for (const ordered_json& entry : stored) {
        if (entry.is_null())
            continue;
        const DatasetRecord dataset = DatasetRecord::from_json(entry);
        paths.append(dataset.data_path);
        for (const DatasetRecord::Additional& extra : dataset.additional_data) {
            // Counted before the path is looked at, so an entry whose file is missing still adds
            // one file, with no bytes.
            ++additional.files;
            const QFileInfo info(extra.path);
            if (info.isFile())
                additional.bytes += info.size();
        }
    }
    // Only the collected paths are walked; the additional entries are added by hand. If the walk
    // finds 10 files of 2000 bytes and there are two entries, one a file of 500 bytes and one a
    // directory, the totals are 12 files and 2500 bytes.
    FileTotals totals = file_totals(paths);
    totals.files += additional.files;
    totals.bytes += additional.bytes;
    return totals;
}

int expected_files(const PackageRecord& record) {
    // This costs as much as expected_totals(), since the sizes are reckoned too and then dropped.
    return expected_totals(record).files;
}
