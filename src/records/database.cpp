#include "records/database.h"
#include "records/resources.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

QSqlDatabase database_connect(const QString& file_name) {
    const QString path = relative_path(QStringLiteral("database"), file_name);
    const QFileInfo info(path);
    // The SQLite driver would create a missing file; a missing database must stay missing.
    if (!info.exists() || !info.isFile())
        throw FileNotFoundError(QStringLiteral("No such file: '%1'").arg(path).toStdString());

    static QAtomicInt counter;
    const QString name = QStringLiteral("orvelle-%1-%2").arg(file_name).arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(info.absoluteFilePath());
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const QString error = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw DatabaseError(error.toStdString());
    }
    return db;
}

void check_readable(const QSqlDatabase& db) {
    QSqlQuery probe = run_query(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    probe.next();
}

void database_close(QSqlDatabase& db) {
    // Widgets may still hold copies of the handle, so the connection's name is left registered: removing it
    // now would only warn. Every connection gets a name of its own, so a later open never meets it.
    if (db.isOpen())
        db.close();
    db = QSqlDatabase();
}

std::string sql_error_text(const QSqlError& error) {
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.toStdString();
}

QSqlQuery run_query(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw DatabaseError(sql_error_text(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw DatabaseError(sql_error_text(query.lastError()));
    return query;
}

QVariant sanitize(const QString& text) {
    if (text.isEmpty())
        return QVariant();
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            throw EncodingError(QStringLiteral("'utf-8' codec can't encode character '\\u%1' in position %2: "
                                               "surrogates not allowed")
                                    .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                                    .arg(i)
                                    .toStdString());
    }
    return QString::fromUtf8(text.toUtf8());
}

QString now_stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
