/*
 * Fills a sandbox's two SQLite databases with a small fixed set of reference rows.
 * seed_reference_data builds the INSERT statements from literals and the seed constants and passes
 * one list per database to execute_sql, which runs them over a connection of its own and stops at
 * the first failure. The tables must exist already, since nothing here creates them.
 */
#include "support/reference_seed.h"

#include "support/resource_sandbox.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

bool execute_sql(const QString& database_file, const QStringList& statements) {
    static QAtomicInt counter;
    // addDatabase replaces a connection that has the same name, so each call takes a new number;
    // the atomic counter keeps names distinct across threads too.
    const QString name = QStringLiteral("seed-%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = true;
    {
        // The database handle and the queries live in this inner scope because removeDatabase
        // below must find no object still using the connection; otherwise Qt warns and open
        // queries stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database_file);
        ok = db.open();
        // There is no surrounding transaction, so statements that succeeded before a failing one
        // keep their effect. A failed open leaves `ok` false and no statement is tried.
        for (const QString& sql : statements) {
            if (!ok)
                break;
            QSqlQuery query(db);
            ok = query.exec(sql);
            if (!ok)
                std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(query.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool seed_reference_data(const ResourceSandbox& sandbox) {
    // The rows vary on purpose-relevant columns: FLATTEN is 'Y' or 'N', FILE_EXTENSIONS is text or
    // NULL, one UUID is the text 'None' and not NULL, and 'Retired Sonar' has USE 'N'. The seed
    // constants are put between single quotes as they are, so none may contain an apostrophe.
    const bool source = execute_sql(
        sandbox.path(QStringLiteral("database"), QStringLiteral("sourceData.sqlite")),
        {QStringLiteral("INSERT INTO INSTRUMENTS (NAME, DATA_TYPE, SHORT_NAME, SHORT_TYPE, FLATTEN, "
                        "FILE_EXTENSIONS, UUID, USE) "
                        "VALUES "
                        "('Sonar A', 'Water Column Sonar', 'SA', 'WCS', 'Y', 'raw', "
                        "'aaaaaaaa-0000-4000-8000-000000000001', 'Y'),"
                        "('Sonar B', 'Water Column Sonar', 'SB', 'WCS', 'N', NULL, "
                        "'aaaaaaaa-0000-4000-8000-000000000002', 'Y'),"
                        "('Gravimeter T', 'Gravity', 'GT', 'GRV', 'N', NULL, 'None', 'Y'),"
                        "('Magnetometer T', 'Magnetics', 'MT', 'MAG', 'N', NULL, "
                        "'aaaaaaaa-0000-4000-8000-000000000004', 'Y'),"
                        "('Navigator T', 'Navigation', 'NT', 'NAV', 'N', NULL, "
                        "'aaaaaaaa-0000-4000-8000-000000000005', 'Y'),"
                        "('Echosounder T', 'Singlebeam Bathymetry', 'ET', 'SBES', 'N', 'sb', "
                        "'aaaaaaaa-0000-4000-8000-000000000006', 'Y'),"
                        "('Probe T', 'Ancillary Data', 'ANC', 'ANC', 'N', NULL, "
                        "'aaaaaaaa-0000-4000-8000-000000000007', 'Y'),"
                        "('Multibeam T', 'Multibeam Bathymetry', 'MBT', 'MB', 'Y', 'all', "
                        "'aaaaaaaa-0000-4000-8000-000000000008', 'Y'),"
                        "('Retired Sonar', 'Water Column Sonar', 'RS', 'WCS', 'N', NULL, "
                        "'aaaaaaaa-0000-4000-8000-000000000009', 'N')"),
         QStringLiteral(
             "INSERT INTO SHIPS (NAME, UUID, USE) VALUES ('%1', '%2', 'Y'), ('Hidden Ship', '', 'N')")
             .arg(seed::ship, seed::ship_uuid),
         QStringLiteral("INSERT INTO PORTS (NAME, USE) VALUES ('%1', 'Y'), ('%2', 'Y')")
             .arg(seed::port_a, seed::port_b),
         QStringLiteral("INSERT INTO SEAS (NAME, USE) VALUES ('%1', 'Y')").arg(seed::sea)});
    // Runs even when the first database failed, so one call reports the errors of both. The rows
    // again mix filled and NULL fields and include a person with USE 'N'.
    const bool local = execute_sql(
        sandbox.path(QStringLiteral("database"), QStringLiteral("localData.sqlite")),
        {QStringLiteral("INSERT INTO PEOPLE (NAME, UUID, PHONE, EMAIL, USE) VALUES "
                        "('%1', '%2', '555-0100', 'bob@example.org', 'Y'), ('%3', '%4', NULL, NULL, 'Y'), "
                        "('Hidden Person', 'x', NULL, NULL, 'N')")
             .arg(seed::author, seed::author_uuid, seed::scientist, seed::scientist_uuid),
         QStringLiteral(
             "INSERT INTO ORGANIZATIONS (NAME, UUID, USE) VALUES ('%1', '%2', 'Y'), ('%3', NULL, 'Y')")
             .arg(seed::org_one, seed::org_one_uuid, seed::org_two),
         QStringLiteral("INSERT INTO PROJECTS (NAME) VALUES ('Existing Project')")});
    return source && local;
}
