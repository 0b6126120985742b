#pragma once
// The top bag's own files: the metadata document of a bag, and the finish of the top bag after a run.

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QString>

class BagIt;

// Writes the metadata document into a bag's data directory as "<name>-metadata.json": name is the bag's
// directory name when a dataset is given (an instrument bag), else the document's package_id (the top bag).
// With a dataset, and when the document has "package_instruments", the dataset is first entered there under
// its dir_name. A document that holds that text already is left as it is. Throws std::runtime_error when the
// file cannot be written.
void export_metadata(const BagIt& bag, nlohmann::ordered_json& metadata,
                     const nlohmann::ordered_json* dataset = nullptr);

// A run time in minutes as the logs write it: whole seconds divided by 60, in the shortest form that reads
// back to the same value, with at least one digit after the point ("0.5", "2.0").
QString minutes_text(qint64 seconds);

// The lines of the top bag's manifest that a run needs when it opens the package: its documents'. The
// worker writes the rest of that manifest afresh, and the finish reads it whole.
QByteArray top_manifest_scope();

// Finishes the top bag after a run that went through: reads its manifest file into the map (the last line of
// a path wins), writes the tag manifest and bag-info.txt from the metadata document, updates the bag, logs
// "Execution time <minutes> minutes" in the package log and prints it, updates the bag once more, detaches
// the package log so that nothing changes the finished package, and flushes what it wrote to the drive.
// Throws on a failing step.
void finish_top_bag(BagIt& bag, const nlohmann::ordered_json& metadata, const QDateTime& start_time);
