// Builds a delivered SQLite database from SQL text files.
//   make_database [--keep-existing] OUTPUT.sqlite FILE.sql...
// With --keep-existing an OUTPUT that exists is left exactly as it is (it holds the user's data). Otherwise
// the database is built beside OUTPUT and moved into place whole, so a failed build never leaves half a file.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cstdio>

namespace {

// Splits SQL text into statements at semicolons outside quotes; "--" comments are dropped.
QStringList statements(const QString& text) {
    // Walks the text once, character by character. `quote` holds the quote character that opened
    // the current literal, or null outside one. A doubled quote, as in 'it''s; fine', closes the
    // literal and reopens it at once, so its semicolon does not split.
    QStringList result;
    QString current;
    QChar quote;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quote.isNull() && c == QLatin1Char('-') && i + 1 < text.size() &&
            text.at(i + 1) == QLatin1Char('-')) {
            // The scan stops on the newline and the loop's own ++i then steps over it, so a
            // newline is added by hand. Without it the words before and after the comment would
            // run together.
            while (i < text.size() && text.at(i) != QLatin1Char('\n'))
                ++i;
            current += QLatin1Char('\n');
            continue;
        }
        if (quote.isNull() && (c == QLatin1Char('\'') || c == QLatin1Char('"'))) {
            quote = c;
        } else if (!quote.isNull() && c == quote) {
            quote = QChar();
        } else if (quote.isNull() && c == QLatin1Char(';')) {
            // Empty statements, such as those left by ";;" or a block of comments, are dropped
            // here.
            if (!current.trimmed().isEmpty())
                result.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    // The last statement need not end with a semicolon.
    if (!current.trimmed().isEmpty())
        result.append(current.trimmed());
    return result;
}

} // namespace

// Returns 0 when the database is built or kept, 1 when the build fails and 2 for wrong arguments.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool keep_existing = false;
    if (!args.isEmpty() && args.first() == QLatin1String("--keep-existing")) {
        keep_existing = true;
        args.removeFirst();
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: make_database [--keep-existing] OUTPUT.sqlite FILE.sql...\n");
        return 2;
    }
    const QString output = args.takeFirst();
    if (keep_existing && QFileInfo::exists(output))
        return 0;

    QDir().mkpath(QFileInfo(output).absolutePath());
    const QString building = output + QStringLiteral(".building");
    // A file left by an interrupted run would already hold tables, and the SQL would then run on
    // top of them.
    QFile::remove(building);
    int status = 0;
    {
        // The inner scope destroys `db` and its queries before removeDatabase, which needs the
        // connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("build"));
        db.setDatabaseName(building);
        if (!db.open()) {
            std::fprintf(stderr, "make_database: %s\n", qPrintable(db.lastError().text()));
            return 1;
        }
        // One transaction spans all the files, so the SQL must not begin or commit its own; SQLite
        // does not nest transactions.
        db.transaction();
        for (const QString& sql_file : args) {
            QFile file(sql_file);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
                std::fprintf(stderr, "make_database: cannot read %s\n", qPrintable(sql_file));
                status = 1;
                break;
            }
            for (const QString& statement : statements(QString::fromUtf8(file.readAll()))) {
                QSqlQuery query(db);
                if (!query.exec(statement)) {
                    std::fprintf(stderr, "make_database: %s: %s\n  in: %s\n", qPrintable(sql_file),
                                 qPrintable(query.lastError().text()), qPrintable(statement.left(200)));
                    status = 1;
                    break;
                }
            }
            // The break above leaves only the statement loop; this one stops the remaining files.
            if (status != 0)
                break;
        }
        if (status == 0)
            db.commit();
        else
            db.rollback();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("build"));
    if (status != 0) {
        QFile::remove(building);
        return status;
    }
    // QFile::rename does not overwrite, so the old file has to go first.
    QFile::remove(output);
    if (!QFile::rename(building, output)) {
        std::fprintf(stderr, "make_database: cannot move %s into place\n", qPrintable(output));
        return 1;
    }
    return 0;
}
