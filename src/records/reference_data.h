#pragma once
// The lists the form offers and the look-ups it makes in them: ships, ports, sea areas, instruments and omics
// terms (sourceData.sqlite), people, organizations and projects (localData.sqlite), and the rows the people
// and organization editor reads and writes. Every statement binds its values; table and column names are
// fixed texts of the callers, checked against the names the databases have, never input. A failing statement
// throws DatabaseError.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

#include <optional>

// The values of one column over the rows in use (USE = 'Y'), in the order given (an ORDER BY text such as
// "NAME" or "NAME COLLATE NOCASE ASC"), each value once when `unique`.
QStringList list_items(const QSqlDatabase& db, const QString& table, const QString& column,
                       bool unique = false, const QString& order_by = QStringLiteral("ID DESC"));

// The instruments in use of a data type, by name.
QStringList instrument_names(const QSqlDatabase& source, const QString& data_type);

// An instrument's short name; empty when no row has that name.
QString instrument_short_name(const QSqlDatabase& source, const QString& name);

// The raw-file extension text of an instrument in use of the data type; empty when none.
QString instrument_extensions(const QSqlDatabase& source, const QString& data_type, const QString& name);

// The omics vocabulary of one kind ("Sample", "Analyses") in its own order.
QStringList omics_terms(const QSqlDatabase& source, const QString& type,
                        const QString& table = QStringLiteral("OMICS"),
                        const QString& column = QStringLiteral("NAME"));

// The UUID column of the first row whose `column` equals `value`: nullopt when no row does, otherwise the
// stored value (which may be null).
std::optional<QVariant> find_uuid(const QSqlDatabase& db, const QString& table, const QString& value,
                                  const QString& column = QStringLiteral("NAME"));

// Like find_uuid, but a failing look-up counts as not found: the empty text when nothing was found, the
// stored value otherwise. Saves and documents use it, so that a look-up never stops them.
QVariant uuid_or_empty(const QSqlDatabase& db, const QString& table, const QString& value,
                       const QString& column = QStringLiteral("NAME"));

// A person's UUID, phone and e-mail as stored; nullopt when PEOPLE has no row of that name.
struct PersonContact {
    QVariant uuid;
    QVariant phone;
    QVariant email;
};
std::optional<PersonContact> person_contact(const QSqlDatabase& local, const QString& name);

// Adds a name to a list of names (PROJECTS) unless it is there already. `in_use` also marks the new row as
// offered (USE = 'Y').
void remember_name(const QSqlDatabase& db, const QString& table, const QString& name, bool in_use = false);

// The people and organization rows the editor shows and writes.
QStringList all_names(const QSqlDatabase& local, const QString& table);
// The whole first row whose `column` (NAME or ID) equals the value, by column name.
std::optional<QVariantMap> find_row(const QSqlDatabase& local, const QString& table, const QVariant& value,
                                    const QString& column = QStringLiteral("NAME"));
// Inserts a row of (column, value) pairs; updates the row with the ID. Each is one transaction.
void insert_row(const QSqlDatabase& local, const QString& table,
                const QVector<QPair<QString, QVariant>>& values);
void update_row(const QSqlDatabase& local, const QString& table,
                const QVector<QPair<QString, QVariant>>& values, const QVariant& id);
