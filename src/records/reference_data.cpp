/*
 * Builds each statement from checked table and column names and passes the values to run_query as
 * bound parameters. Reads that give a list drain their query through first_column; single-row
 * look-ups call next() once and turn a missing row into an empty text or nullopt. The two row
 * writers collect column names and bound values in one loop, which keeps both in the same order,
 * and run their statement through run_transaction. No result is kept between calls, and the
 * connection comes with each call.
 */
#include "records/reference_data.h"

#include "records/database.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Table and column names go into the statement text; they must be plain names, never anything that could
// change the statement.
const QString& checked_name(const QString& name) {
    // Letters, digits and underscores only, not starting with a digit: "FILE_EXTENSIONS" passes,
    // while "main.PEOPLE" or a quoted name throws. The argument itself is returned, so the check
    // can stand right inside an arg() call.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!pattern.match(name).hasMatch())
        throw DatabaseError(QStringLiteral("not a table or column name: %1").arg(name).toStdString());
    return name;
}

// An ORDER BY text: a column, optionally with COLLATE NOCASE and a direction.
const QString& checked_order(const QString& order_by) {
    // One column at most, and the keywords in capitals: "NAME COLLATE NOCASE ASC" passes, "NAME,
    // ID" and "NAME desc" throw.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*( COLLATE NOCASE)?( ASC| DESC)?$"));
    if (!pattern.match(order_by).hasMatch())
        throw DatabaseError(QStringLiteral("not an order: %1").arg(order_by).toStdString());
    return order_by;
}

// Takes the query by value because next() moves it; the result of run_query can be handed in
// directly. A null value becomes an empty text and keeps its place in the list.
QStringList first_column(QSqlQuery query) {
    QStringList values;
    while (query.next())
        values.append(query.value(0).toString());
    return values;
}

} // namespace

QStringList list_items(const QSqlDatabase& db, const QString& table, const QString& column, bool unique,
                       const QString& order_by) {
    // For the column NAME of PEOPLE with `unique` and the default order this gives "SELECT
    // DISTINCT NAME FROM PEOPLE WHERE USE = 'Y' ORDER BY ID DESC". The DISTINCT text carries its
    // own trailing space, so nothing is left over without it.
    return first_column(
        run_query(db, QStringLiteral("SELECT %1%2 FROM %3 WHERE USE = 'Y' ORDER BY %4")
                          .arg(unique ? QStringLiteral("DISTINCT ") : QString(), checked_name(column),
                               checked_name(table), checked_order(order_by))));
}

QStringList instrument_names(const QSqlDatabase& source, const QString& data_type) {
    return first_column(run_query(
        source,
        QStringLiteral("SELECT NAME FROM INSTRUMENTS WHERE USE = 'Y' AND DATA_TYPE = ? ORDER BY NAME"),
        {data_type}));
}

QString instrument_short_name(const QSqlDatabase& source, const QString& name) {
    // USE is not tested here, unlike in instrument_names: an instrument no longer offered still
    // gives its short name. A null short name reads as empty too, so the caller cannot tell it
    // from a missing row.
    QSqlQuery query =
        run_query(source, QStringLiteral("SELECT SHORT_NAME FROM INSTRUMENTS WHERE NAME = ?"), {name});
    return query.next() ? query.value(0).toString() : QString();
}

QString instrument_extensions(const QSqlDatabase& source, const QString& data_type, const QString& name) {
    QSqlQuery query = run_query(
        source,
        QStringLiteral(
            "SELECT FILE_EXTENSIONS FROM INSTRUMENTS WHERE USE = 'Y' AND DATA_TYPE = ? AND NAME = ?"),
        {data_type, name});
    return query.next() ? query.value(0).toString() : QString();
}

QStringList omics_terms(const QSqlDatabase& source, const QString& type, const QString& table,
                        const QString& column) {
    // INDEX is an SQL keyword, so the column of that name has to stay in double quotes or the
    // statement does not parse.
    return first_column(
        run_query(source,
                  QStringLiteral("SELECT %1 FROM %2 WHERE USE = 'Y' AND TYPE = ? ORDER BY \"INDEX\"")
                      .arg(checked_name(column), checked_name(table)),
                  {type}));
}

std::optional<QVariant> find_uuid(const QSqlDatabase& db, const QString& table, const QString& value,
                                  const QString& column) {
    QSqlQuery query = run_query(db,
                                QStringLiteral("SELECT UUID FROM %1 WHERE %2 = ? LIMIT 1")
                                    .arg(checked_name(table), checked_name(column)),
                                {value});
    if (!query.next())
        return std::nullopt;
    return query.value(0);
}

QVariant uuid_or_empty(const QSqlDatabase& db, const QString& table, const QString& value,
                       const QString& column) {
    try {
        // The test is on the optional, not on the value: a row whose UUID is null counts as found,
        // and the null is returned instead of the empty text. A table or column name that
        // checked_name refuses is also a DatabaseError and ends as not found.
        if (const std::optional<QVariant> uuid = find_uuid(db, table, value, column))
            return *uuid;
    } catch (const DatabaseError&) {
        // A failed look-up gives the empty text, as a name that is not there.
    }
    return QStringLiteral("");
}

std::optional<PersonContact> person_contact(const QSqlDatabase& local, const QString& name) {
    QSqlQuery query =
        run_query(local, QStringLiteral("SELECT UUID, PHONE, EMAIL FROM PEOPLE WHERE NAME = ?"), {name});
    if (!query.next())
        return std::nullopt;
    // Values are read by position, so the order of the SELECT list has to match the order of the
    // members of PersonContact.
    return PersonContact{query.value(0), query.value(1), query.value(2)};
}

void remember_name(const QSqlDatabase& db, const QString& table, const QString& name, bool in_use) {
    // Looks at the name alone, whatever its USE says. A name already there is left as it is, even
    // when `in_use` is set: an existing row is never marked as offered here.
    QSqlQuery known =
        run_query(db, QStringLiteral("SELECT 1 FROM %1 WHERE NAME = ?").arg(checked_name(table)), {name});
    if (known.next())
        return;
    // `table` goes in unchecked below because checked_name has already passed it for the look-up
    // above; keep that statement first. Without `in_use` the USE column gets whatever default the
    // table gives it.
    if (in_use)
        run_query(db, QStringLiteral("INSERT INTO %1 (NAME, USE) VALUES (?, 'Y')").arg(table), {name});
    else
        run_query(db, QStringLiteral("INSERT INTO %1 (NAME) VALUES (?)").arg(table), {name});
}

QStringList all_names(const QSqlDatabase& local, const QString& table) {
    // No condition on USE, so rows that list_items leaves out appear here as well.
    return first_column(
        run_query(local, QStringLiteral("SELECT NAME FROM %1 ORDER BY NAME").arg(checked_name(table))));
}

std::optional<QVariantMap> find_row(const QSqlDatabase& local, const QString& table, const QVariant& value,
                                    const QString& column) {
    // There is no ORDER BY, so when several rows match, the database decides which one is
    // returned.
    QSqlQuery query = run_query(local,
                                QStringLiteral("SELECT * FROM %1 WHERE %2 = ? LIMIT 1")
                                    .arg(checked_name(table), checked_name(column)),
                                {value});
    if (!query.next())
        return std::nullopt;
    // The values are copied out under their column names, so the row outlives the query. The map
    // sorts by name, and the column order of the table is lost.
    QVariantMap row;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        row.insert(record.fieldName(i), query.value(i));
    return row;
}

void insert_row(const QSqlDatabase& local, const QString& table,
                const QVector<QPair<QString, QVariant>>& values) {
    // The pairs (NAME, a) and (PHONE, b) for PEOPLE give "INSERT INTO PEOPLE (NAME, PHONE) VALUES
    // (?, ?)" with a and b bound in that order. `values` must hold at least one pair, as SQLite
    // takes no empty column list.
    QStringList columns;
    QStringList marks;
    QVariantList bound;
    for (const auto& [column, value] : values) {
        columns.append(checked_name(column));
        marks.append(QStringLiteral("?"));
        bound.append(value);
    }
    run_transaction(local, [&] {
        run_query(local,
                  QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(checked_name(table), columns.join(QStringLiteral(", ")),
                           marks.join(QStringLiteral(", "))),
                  bound);
    });
}

void update_row(const QSqlDatabase& local, const QString& table,
                const QVector<QPair<QString, QVariant>>& values, const QVariant& id) {
    QStringList assignments;
    QVariantList bound;
    for (const auto& [column, value] : values) {
        assignments.append(checked_name(column) + QStringLiteral(" = ?"));
        bound.append(value);
    }
    // The ID is bound last because its mark stands after those of the SET list. An ID that no row
    // has changes nothing and raises no error.
    bound.append(id);
    run_transaction(local, [&] {
        run_query(local,
                  QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?")
                      .arg(checked_name(table), assignments.join(QStringLiteral(", "))),
                  bound);
    });
}
