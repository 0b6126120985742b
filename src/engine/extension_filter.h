#pragma once
// The raw-data extension filter and what a run says about the files it leaves out.

#include <nlohmann/json_fwd.hpp>

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The raw-data extension filter. A file's extension is the text after the last point of its name (empty when
// there is none); the filter keeps a file when its extension occurs within the instrument's extension text,
// compared with case, so that "raw" and "RAW" are different extensions. An empty text keeps every file; any
// text keeps a file without extension, since the empty extension occurs in every text.
QString file_extension(const QString& file_name);
bool passes_extension_filter(const QString& file_name, const QString& extensions);

// Files counted by extension, as the run reports them: ".log: 400, .txt: 12", most frequent first, equal
// counts in the plain order of their extensions.
QString extension_counts_text(const QHash<QString, int>& counts);

// The line a run logs for the files the extension filter left out of a raw dataset, e.g.
// "412 files left out by the extension filter (.log: 400, .txt: 12)"; empty when none was left out.
QString left_out_text(const QHash<QString, int>& counts);

// Warnings before a run: one for every raw dataset of the list (dataset records as the main window collects
// them) whose instrument has an extension text and whose data directory holds files that a run would consider
// (not empty, not hidden, in any sub-directory), none of which passes the filter. The extension text is the
// one the packing plan takes from the reference data; datasets the plan cannot place are left to the run.
QStringList extension_filter_warnings(const nlohmann::ordered_json& datasets, const QSqlDatabase& source_db);
