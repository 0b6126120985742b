/*
 * Moves package records between PackageRecord and the rows of CRUISE_DATA, and groups changes so
 * that they can be undone together. Two tables pair column names with record members; load() and
 * write() both walk them, so reading and saving cover the same columns. Changes go through
 * change(), which opens a transaction of its own or, while batch_ is set, a savepoint inside the
 * batch's transaction. On a database without the OMICS column, upgrade() has to run before a
 * write() that sets it.
 */
#include "records/package_store.h"

#include "records/database.h"
#include "records/reference_data.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// The columns of a record in the order a save writes them, with the member that holds each.
struct Column {
    const char* name;
    QVariant PackageRecord::*value;
};
// A row added here is both loaded and saved. The name goes into the SQL text itself, not through a
// bound value, so it must be an existing column of CRUISE_DATA.
const Column record_columns[] = {
    {"CRUISE_ID", &PackageRecord::cruise_id},
    {"SEGMENT_ID", &PackageRecord::segment_id},
    {"PACKAGE_ID", &PackageRecord::package_id},
    {"MASTER_RELEASE_DATE", &PackageRecord::master_release_date},
    {"DESTINATION_PATH", &PackageRecord::destination_path},
    {"CRUISE_TITLE", &PackageRecord::cruise_title},
    {"PURPOSE_TEXT", &PackageRecord::purpose_text},
    {"ABSTRACT_TEXT", &PackageRecord::abstract_text},
    {"DEPARTURE_PORT", &PackageRecord::departure_port},
    {"DEPARTURE_TIME", &PackageRecord::departure_time},
    {"ARRIVAL_PORT", &PackageRecord::arrival_port},
    {"ARRIVAL_TIME", &PackageRecord::arrival_time},
    {"SHIP", &PackageRecord::ship},
    {"SHIP_UUID", &PackageRecord::ship_uuid},
    {"SEA_AREA", &PackageRecord::sea_area},
    {"METADATA_AUTHOR", &PackageRecord::metadata_author},
    {"META_AUTHOR_UUID", &PackageRecord::meta_author_uuid},
    {"FUNDERS", &PackageRecord::funders},
    {"SPONSORS", &PackageRecord::sponsors},
    {"SCIENTISTS", &PackageRecord::scientists},
};

struct OptionalColumn {
    const char* name;
    std::optional<QVariant> PackageRecord::*value;
};
const OptionalColumn optional_columns[] = {
    {"DOCS_PATH", &PackageRecord::docs_path},
    {"DATASETS", &PackageRecord::datasets},
    {"OMICS", &PackageRecord::omics},
    {"PROJECTS", &PackageRecord::projects},
};

} // namespace

PackageStore::PackageStore(QSqlDatabase cruise, QSqlDatabase local)
    : cruise_(std::move(cruise)), local_(std::move(local)) {}

QStringList PackageStore::package_ids() const {
    return list_items(cruise_, QStringLiteral("CRUISE_DATA"), QStringLiteral("PACKAGE_ID"));
}

std::optional<QVariant> PackageStore::id_of(const QString& package_id) const {
    QSqlQuery query =
        run_query(cruise_, QStringLiteral("SELECT ID FROM CRUISE_DATA WHERE PACKAGE_ID = ?"), {package_id});
    if (!query.next())
        return std::nullopt;
    return query.value(0);
}

std::optional<QString> PackageStore::package_id_of(const QVariant& id) const {
    QSqlQuery query =
        run_query(cruise_, QStringLiteral("SELECT PACKAGE_ID FROM CRUISE_DATA WHERE ID = ?"), {id});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

// Values are fetched by column name, so the order of columns in the table does not matter. Every
// optional member ends up set, even when the column holds NULL, so writing a loaded record back
// writes those columns too.
std::optional<PackageRecord> PackageStore::load(const QString& package_id) const {
    QSqlQuery query =
        run_query(cruise_, QStringLiteral("SELECT * FROM CRUISE_DATA WHERE PACKAGE_ID = ?"), {package_id});
    if (!query.next())
        return std::nullopt;
    PackageRecord record;
    const auto value = [&query](const char* column) { return query.value(QLatin1String(column)); };
    record.id = value("ID");
    for (const Column& column : record_columns)
        record.*column.value = value(column.name);
    for (const OptionalColumn& column : optional_columns)
        record.*column.value = value(column.name);
    record.creation_time = value("CREATION_TIME");
    record.update_time = value("UPDATE_TIME");
    record.use = value("USE");
    return record;
}

QVariant PackageStore::create(const QVariant& package_id, const QVariant& cruise_id,
                              const std::optional<QVariant>& segment_id) {
    const QSqlQuery query =
        segment_id
            ? run_query(cruise_,
                        QStringLiteral("INSERT INTO CRUISE_DATA (CRUISE_ID, SEGMENT_ID, PACKAGE_ID, "
                                       "CREATION_TIME) VALUES (?, ?, ?, ?)"),
                        {cruise_id, *segment_id, package_id, now_stamp()})
            : run_query(cruise_,
                        QStringLiteral("INSERT INTO CRUISE_DATA (PACKAGE_ID, CRUISE_ID, CREATION_TIME) "
                                       "VALUES (?, ?, ?)"),
                        {package_id, cruise_id, now_stamp()});
    return query.lastInsertId();
}

// Builds the SET list and the bound values side by side; each "?" takes the value at the same
// position, so both must grow together. With only omics set among the optional columns, 20 fixed
// values, OMICS, the update time and the ID make 23. A null record.id matches no row, and the
// statement then succeeds without changing anything.
void PackageStore::write(const PackageRecord& record) {
    QString assignments;
    QVariantList values;
    for (const Column& column : record_columns) {
        assignments += QLatin1String(column.name) + QStringLiteral(" = ?, ");
        values.append(record.*column.value);
    }
    for (const OptionalColumn& column : optional_columns) {
        // This asks whether the optional is set, not whether its value is null: a set null stores
        // NULL, an unset one keeps the stored value.
        if (!(record.*column.value))
            continue;
        assignments += QLatin1String(column.name) + QStringLiteral(" = ?, ");
        values.append(*(record.*column.value));
    }
    // Being always present and last, this assignment ends the list without a trailing comma; the
    // ID follows it because the WHERE placeholder comes last.
    assignments += QStringLiteral("UPDATE_TIME = ?");
    values.append(now_stamp());
    values.append(record.id);
    run_query(cruise_, QStringLiteral("UPDATE CRUISE_DATA SET %1 WHERE ID = ?").arg(assignments), values);
}

// A connection that cannot begin a transaction, for instance because one is already open on it, is
// neither committed nor rolled back here; ending that transaction stays with whoever opened it.
void PackageStore::transaction(const std::function<void()>& work) {
    const bool cruise_tx = cruise_.transaction();
    const bool local_tx = local_.transaction();
    try {
        work();
        // The local lists are committed first: if that fails, the package records are still
        // uncommitted and can be rolled back as well.
        if (local_tx && !local_.commit())
            throw DatabaseError(sql_error_text(local_.lastError()));
        if (cruise_tx && !cruise_.commit())
            throw DatabaseError(sql_error_text(cruise_.lastError()));
    } catch (...) {
        if (cruise_tx)
            cruise_.rollback();
        if (local_tx)
            local_.rollback();
        throw;
    }
}

void PackageStore::begin_batch() {
    if (batch_)
        return;
    if (!cruise_.transaction())
        throw DatabaseError(sql_error_text(cruise_.lastError()));
    if (!local_.transaction()) {
        const std::string error = sql_error_text(local_.lastError());
        // A batch needs both transactions, so the one already begun is given up and batch_ stays
        // false.
        cruise_.rollback();
        throw DatabaseError(error);
    }
    batch_ = true;
}

// Inside a batch, if the second of three changes throws and the caller catches it, the first and
// third remain for commit_batch(). The exception is passed on after the undo, and batch_ stays
// set.
void PackageStore::change(const std::function<void()>& work) {
    if (!batch_) {
        transaction(work);
        return;
    }
    run_query(cruise_, QStringLiteral("SAVEPOINT change"));
    run_query(local_, QStringLiteral("SAVEPOINT change"));
    try {
        work();
    } catch (...) {
        // Undo the change alone; the batch goes on.
        for (const QSqlDatabase* db : {&local_, &cruise_}) {
            // Each connection has its own try, so a failure on the local lists does not keep the
            // package records from being undone.
            try {
                run_query(*db, QStringLiteral("ROLLBACK TO change"));
                // ROLLBACK TO undoes the work but leaves the savepoint on the stack; RELEASE
                // removes it.
                run_query(*db, QStringLiteral("RELEASE change"));
            } catch (const DatabaseError&) {
                // SQLite rolled the whole transaction back itself (out of memory, disk full): nothing of
                // this change is left to undo.
            }
        }
        throw;
    }
    // Releasing merges the change into the batch's open transaction; it becomes permanent only
    // with commit_batch().
    run_query(local_, QStringLiteral("RELEASE change"));
    run_query(cruise_, QStringLiteral("RELEASE change"));
}

void PackageStore::commit_batch() {
    if (!batch_)
        return;
    // Cleared before committing, so that after a failure the store is out of the batch and a later
    // change() starts its own transactions.
    batch_ = false;
    if (!local_.commit()) {
        // The text is taken before the rollbacks, which may replace the connection's last error. A
        // failed commit can leave the transaction open, and the rollback clears it for the next
        // begin.
        const std::string error = sql_error_text(local_.lastError());
        local_.rollback();
        cruise_.rollback();
        throw DatabaseError(error);
    }
    if (!cruise_.commit()) {
        const std::string error = sql_error_text(cruise_.lastError());
        cruise_.rollback();
        throw DatabaseError(error);
    }
}

// Can be run repeatedly, since the column is added only when absent. A missing table gives no rows
// here, so the ALTER TABLE that follows fails and throws.
void PackageStore::upgrade() {
    bool has_omics = false;
    QSqlQuery columns = run_query(cruise_, QStringLiteral("PRAGMA table_info(CRUISE_DATA)"));
    // Field 1 of a table_info row is the column's name.
    while (columns.next())
        has_omics = has_omics || columns.value(1).toString() == QLatin1String("OMICS");
    if (!has_omics) // autocommit: the new column is permanent once the statement ran
        run_query(cruise_, QStringLiteral("ALTER TABLE CRUISE_DATA ADD COLUMN OMICS TEXT"));
}

QVector<PackageStore::Listing> PackageStore::listing() const {
    QVector<Listing> rows;
    // A null USE fails the comparison, so such a record is never listed.
    QSqlQuery query = run_query(
        cruise_,
        QStringLiteral("SELECT USE, PACKAGE_ID, ID FROM CRUISE_DATA WHERE USE != 'D' ORDER BY PACKAGE_ID"));
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong()});
    return rows;
}

// Hidden records get "N", which listing() still returns, so they can be shown again. USE is
// overwritten whatever it held, so pass IDs taken from listing(), which leaves out the "D" record.
// An ID without a row changes nothing, and for a repeated ID the last entry wins.
void PackageStore::set_shown(const QVector<QPair<qlonglong, bool>>& shown) {
    run_transaction(cruise_, [&] {
        for (const auto& [id, show] : shown)
            run_query(cruise_, QStringLiteral("UPDATE CRUISE_DATA SET USE = ? WHERE ID = ?"),
                      {show ? QStringLiteral("Y") : QStringLiteral("N"), id});
    });
}
