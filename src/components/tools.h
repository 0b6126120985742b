#pragma once
// Small free functions shared by every layer: where the delivered files are, opening the databases, cleaning
// text before it is stored, and counting the files a packaging run expects.

#include <nlohmann/json_fwd.hpp>

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <stdexcept>

class QSqlError;

// Raised by database_connect when the database file is not there; nothing is created in its place.
class FileNotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when a statement fails; what() carries the database's own error text.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// SQLite's own message ("database is locked", "no such table: X") when there is one, for a DatabaseError.
std::string sql_error_text(const QSqlError& error);

// Raised by sanitize for a text that has no UTF-8 form (an unpaired surrogate).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's version, as the window title and "orvelle --version" show it.
inline constexpr const char* orvelle_version = "3.3.2";

// The directory that holds database/, style/, help/ and icons/. By default it is the one choose_resource_root
// gives for the executable's directory and the working directory. Tests point it at a temporary copy of the
// delivered files.
QString resource_root();
void set_resource_root(const QString& root);

// The resource root for a program in `executable_dir` started in `working_dir`: the executable's directory
// whenever database/ stands beside it, for all four directories (a missing help/, icons/ or style/ is
// missing, never looked for elsewhere); the working directory only when it does not (a development run).
QString choose_resource_root(const QString& executable_dir, const QString& working_dir);

// The path of a delivered file: resource root, directory, file name. Never checks that the file exists.
QString relative_path(const QString& root, const QString& file_name);

// Opens a database of the database/ directory. Throws FileNotFoundError, without creating anything, when no
// regular file is there. Statements that meet another process's lock wait up to 5 seconds.
QSqlDatabase database_connect(const QString& file_name);

// Throws DatabaseError when the database's schema cannot be read (not a database, unreadable).
void check_readable(const QSqlDatabase& db);

// Closes and forgets a connection opened by database_connect.
void database_close(QSqlDatabase& db);

// Runs a statement with bound parameters; throws DatabaseError with the driver's text when it fails.
QSqlQuery run_query(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

// Runs the statements as one transaction and commits it. When a statement or the commit fails, what ran is
// rolled back and the DatabaseError is passed on, so that no later commit on the connection makes a half-done
// change permanent. When a transaction is already open on the connection, the statements join it uncommitted.
void run_transaction(QSqlDatabase db, const std::function<void()>& statements);

// Null for an absent or empty text, otherwise the text itself after a round trip through UTF-8.
QVariant sanitize(const QString& text);

// The present moment as package records store their creation and update times: "yyyy-MM-dd hh:mm:ss", local.
QString now_stamp();

// Counts the files under each directory of the list: names starting with "." are left out, directories are
// walked whatever their names, links to directories are not followed, a path that is no directory adds 0.
int file_count(const QStringList& paths);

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

class BagIt;

// Writes the metadata document into a bag's data directory as "<name>-metadata.json": name is the bag's
// directory name when a dataset is given (an instrument bag), else the document's package_id (the top bag).
// With a dataset, and when the document has "package_instruments", the dataset is first entered there under
// its dir_name. Throws std::runtime_error when the file cannot be written.
void export_metadata(const BagIt& bag, nlohmann::ordered_json& metadata,
                     const nlohmann::ordered_json* dataset = nullptr);

// A run time in minutes as the logs write it: whole seconds divided by 60, in the shortest form that reads
// back to the same value, with at least one digit after the point ("0.5", "2.0").
QString minutes_text(qint64 seconds);

// Finishes the top bag after a run that went through: reads its manifest file into the map (the last line of
// a path wins), writes the tag manifest and bag-info.txt from the metadata document, updates the bag, logs
// "Execution time <minutes> minutes" in the package log and prints it, updates the bag once more, detaches
// the package log so that nothing changes the finished package, and flushes what it wrote to the drive.
// Throws on a failing step.
void finish_top_bag(BagIt& bag, const nlohmann::ordered_json& metadata, const QDateTime& start_time);
