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

// The warning before a run about a raw dataset (a dataset record as the main window collects it) whose
// instrument has an extension text and whose data directory holds files that a run would consider (not
// empty, not hidden, in any sub-directory) and the filter leaves out: how many, by extension, and which
// extensions differ from a listed one only in letter case. Empty when nothing is left out. The extension
// text is the one the packing plan takes from the reference data; a dataset the plan cannot place is left
// to the run.
QString extension_filter_warning(const nlohmann::ordered_json& dataset, const QSqlDatabase& source_db);
