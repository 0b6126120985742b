#pragma once
// The metadata document of a package, built from its record: the cruise, its people and projects, the omics
// sampling, and the dataset records with their instruments' UUIDs. The window and the command line write the
// same document for the same record.

#include "bagger/json_text.h"
#include "engine/source_walk.h"
#include "records/package_record.h"

#include <QSqlDatabase>
#include <QString>

// A person as the document names one: name, and the UUID, phone and e-mail the people list holds for that
// name (empty texts when it holds none; a failing look-up counts as none).
ordered_json person_object(const QSqlDatabase& local, const QString& name);

// The dataset records of the record, in their stored order; with `with_uuid`, each with the UUID of its
// instrument added as the document carries it. Null when the record has none.
ordered_json record_datasets(const PackageRecord& record, const QSqlDatabase& source, bool with_uuid = false);

// The document without its "instruments" (the form's cruise-level document).
ordered_json cruise_document(const PackageRecord& record, const QSqlDatabase& source,
                             const QSqlDatabase& local);

// The document a run writes into the top bag: the cruise-level document with the dataset records.
ordered_json package_document(const PackageRecord& record, const QSqlDatabase& source,
                              const QSqlDatabase& local);

// The files a run of the record expects: those under the documents directory and every dataset directory
// (as file_count counts them), and one for each additional-data entry.
int expected_files(const PackageRecord& record);
// The same files with their bytes (an additional-data entry counts as one file of its size, or 0 bytes).
FileTotals expected_totals(const PackageRecord& record);
