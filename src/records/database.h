#pragma once
// The databases: opening them, running statements with bound parameters, transactions, and cleaning text
// before it is stored.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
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

// Where the databases are. The reference lists (sourceData.sqlite) are always read where they were delivered,
// in the database/ directory of the resource root: Orvelle never changes them, and a new version brings new
// ones. The user's databases (cruiseData.sqlite, localData.sqlite) stay beside them while the user may write
// in that directory (a build tree, an installation of the user's own). Where the user may not (a system-wide
// installation), they are the user's own copies in user_database_dir(): a copy of the delivered file is made
// there for each one that is missing, and a copy that is there is never replaced.
QString database_path(const QString& file_name);
// The user's own database directory: "Orvelle/database" in the platform's place for application data
// (~/.local/share/Orvelle/database on Linux, under $XDG_DATA_HOME when that is set).
QString user_database_dir();
// Whether the delivered database directory takes the user's writes: the user may write in it, and its
// permissions do not make it read-only for everyone (which even the superuser respects here).
bool delivered_databases_writable(const QString& directory);

// Opens a database where database_path says it is. Throws FileNotFoundError, without creating anything, when
// no regular file is there (or the user's copy could not be made). Statements that meet another process's
// lock wait up to 5 seconds.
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
