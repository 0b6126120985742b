#pragma once
// A file of a package opened for reading only, without moving its access time where the system allows it,
// and without following a symbolic link. Anything but a regular file (a FIFO, a device, a socket, a
// directory) is refused before a byte is read: opening never waits on anything but the disk.

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <functional>

#ifdef _WIN32
#include <QFile>
#endif

class PackageFile {
public:
    // `path` in the file system's own bytes.
    // `walked`: the walk of the package has just seen a regular file there (the open still refuses anything
    // else, but without a status read of its own first).
    explicit PackageFile(const QByteArray& path, bool walked = false);
    ~PackageFile();
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    // What is wrong with a file that did not open, as a problem text.
    QString open_problem() const;

    // Bytes read, 0 at the end, -1 on an error (then error() tells).
    qint64 read(char* buffer, qint64 size);

#ifndef _WIN32
    // Hands the descriptor over to a stdio stream.
    std::FILE* release_to_stream();
#endif

    // For tests: called before each file is opened; when it returns false, the open fails as if access were
    // denied. Empty: no hook.
    static std::function<bool(const QString& path)>& open_hook();

private:
    QString error_;
    bool missing_ = false;
    bool not_file_ = false;
#ifdef _WIN32
    QFile file_;
#else
    int fd_ = -1;
#endif
};
