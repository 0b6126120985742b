/*
 * Runs statements in a transaction of its own; where transaction() starts none, commit and
 * rollback are left to whoever holds the outer one.
 */
#include "records/database.h"

#include <QSqlError>

void run_transaction(QSqlDatabase db, const std::function<void()>& statements) {
    const bool own = db.transaction();
    try {
        statements();
        if (own && !db.commit()) {
            // Read before the rollback below, which could replace the connection's last error.
            const QSqlError error = db.lastError();
            throw DatabaseError(
                (error.databaseText().isEmpty() ? error.text() : error.databaseText()).toStdString());
        }
    } catch (...) {
        if (own)
            db.rollback();
        throw;
    }
}
