#include "records/database.h"
#include "records/resources.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

QString user_database_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Orvelle/database");
}

bool delivered_databases_writable(const QString& directory) {
    const QFileInfo info(directory);
    const QFile::Permissions write_bits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return info.isDir() && info.isWritable() && (info.permissions() & write_bits);
}

namespace {

// Copies a delivered database into the user's directory unless a copy is there: first under a name of its
// own, then renamed, so that an interrupted copy never passes for the user's database, and a copy another
// Orvelle made meanwhile is kept. The copy is the user's to write.
void make_user_copy(const QString& delivered, const QString& copy) {
    if (QFileInfo::exists(copy) || !QFileInfo(delivered).isFile())
        return;
    const QString directory = QFileInfo(copy).absolutePath();
    if (!QDir().mkpath(directory))
        throw FileNotFoundError(QStringLiteral("The directory '%1' for your databases cannot be made")
                                    .arg(directory)
                                    .toStdString());
    const QString part = QStringLiteral("%1.%2.part").arg(copy).arg(QCoreApplication::applicationPid());
    QFile::remove(part);
    if (!QFile::copy(delivered, part))
        throw FileNotFoundError(
            QStringLiteral("'%1' cannot be copied to '%2'").arg(delivered, part).toStdString());
    QFile::setPermissions(part, QFile::permissions(part) | QFile::ReadOwner | QFile::WriteOwner);
    if (!QFile::rename(part, copy))
        QFile::remove(part); // another start made the copy first
}

} // namespace

QString database_path(const QString& file_name) {
    const QString delivered = relative_path(QStringLiteral("database"), file_name);
    const QString directory = QFileInfo(delivered).absolutePath();
    // A database directory that is not there at all is reported where it was looked for.
    if (file_name == QLatin1String("sourceData.sqlite") || !QFileInfo(directory).isDir() ||
        delivered_databases_writable(directory))
        return delivered;
    const QString copy = user_database_dir() + QLatin1Char('/') + file_name;
    make_user_copy(delivered, copy);
    return copy;
}

QSqlDatabase database_connect(const QString& file_name) {
    const QString path = database_path(file_name);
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
