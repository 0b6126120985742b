/*
 * Small file helpers built on QFile, with one direct system call for setting times to the
 * nanosecond.
 */
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

QString write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    // Outside a running test there is nothing to fail, so the path is returned without a report.
    if (!written && QTest::currentTestFunction())
        QTest::qFail(qPrintable(QStringLiteral("cannot write ") + path), __FILE__, __LINE__);
    return path;
}

bool set_file_times(const QString& path, qint64 atime_ns, qint64 mtime_ns) {
    struct timespec times[2];
    // Each time is split into whole seconds and the rest: 1500000000 ns becomes 1 s and 500000000
    // ns.
    times[0].tv_sec = static_cast<time_t>(atime_ns / 1000000000LL);
    times[0].tv_nsec = static_cast<long>(atime_ns % 1000000000LL);
    times[1].tv_sec = static_cast<time_t>(mtime_ns / 1000000000LL);
    times[1].tv_nsec = static_cast<long>(mtime_ns % 1000000000LL);
    // With flags 0 a symbolic link is followed, so its target gets the times.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
