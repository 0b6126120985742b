#pragma once
// Files that tests make and read back.

#include <QByteArray>
#include <QString>

// Writes a file, making its parent directories; returns its path. A file that cannot be written fails the
// running test, if any.
QString write_file(const QString& path, const QByteArray& content = "data");
// Sets a file's access and modification times in nanoseconds since the epoch.
bool set_file_times(const QString& path, qint64 atime_ns, qint64 mtime_ns);
// The bytes of a file; empty when it cannot be read.
QByteArray read_file(const QString& path);
