/*
 * Opens one path for reading and keeps any failure as text instead of throwing. The constructor
 * leaves either an open file or a filled error_, with missing_ and not_file_ telling
 * open_problem() how to word it. Callers check ok() before the first read(); a failed read fills
 * error_ too, so ok() turns false then as well. The object owns the descriptor until
 * release_to_stream() gives it away.
 */
#include "verify/package_file.h"

#include "bagger/file_system.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/types.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

PackageFile::PackageFile(const QByteArray& path, bool walked) {
#ifdef _WIN32
    Q_UNUSED(walked);
#endif
    // Asked before the file system is touched. Neither flag is set, so open_problem() words this
    // like any other file that cannot be read.
    if (open_hook() && !open_hook()(QFile::decodeName(path))) {
        error_ = QStringLiteral("%1 (made unreadable for a test)")
                     .arg(QString::fromLocal8Bit(std::strerror(EACCES)));
        return;
    }
#ifdef _WIN32
    file_.setFileName(QFile::decodeName(path));
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        missing_ = !file_.exists();
        error_ = file_.errorString();
    }
#else
    // Only a regular file is opened: opening a device can have effects of its own, and a FIFO would wait for
    // a writer that never comes.
    struct stat before {};
    // A failing lstat is not reported here: the open below meets the same path and sets the error
    // from its own errno.
    if (!walked && ::lstat(path.constData(), &before) == 0 && !S_ISREG(before.st_mode)) {
        not_file_ = true;
        error_ = S_ISLNK(before.st_mode)    ? QStringLiteral("is a symbolic link, which is not followed")
                 : S_ISDIR(before.st_mode)  ? QStringLiteral("is a directory, not a file")
                 : S_ISFIFO(before.st_mode) ? QStringLiteral("is a FIFO, not a regular file")
                                            : QStringLiteral("is not a regular file");
        return;
    }
    // Without blocking, should the file have been replaced by a FIFO meanwhile.
    fd_ = open_untouched(AT_FDCWD, path.constData(), O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        missing_ = errno == ENOENT;
        // With O_NOFOLLOW, a symbolic link as the last part of the path makes the open fail with
        // ELOOP.
        not_file_ = errno == ELOOP;
        error_ = errno == ELOOP ? QStringLiteral("is a symbolic link, which is not followed")
                                : QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    struct stat st {};
    // Checks the descriptor, not the path, so the answer holds for what was really opened, even if
    // the path was replaced after the walk or the lstat.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        not_file_ = true;
        error_ = S_ISDIR(st.st_mode)    ? QStringLiteral("is a directory, not a file")
                 : S_ISFIFO(st.st_mode) ? QStringLiteral("is a FIFO, not a regular file")
                                        : QStringLiteral("is not a regular file");
        ::close(fd_);
        // Keeps the destructor from closing the number a second time, when it might already belong
        // to another file.
        fd_ = -1;
        return;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file, whose reads wait on the disk as usual.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

PackageFile::~PackageFile() {
#ifndef _WIN32
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

QString PackageFile::open_problem() const {
    if (missing_)
        return QStringLiteral("is missing");
    // The texts set along with not_file_ are phrases that stand alone ("is a directory, not a
    // file"); the system's messages need the words in front.
    return not_file_ ? error_ : QStringLiteral("cannot be read: %1").arg(error_);
}

// May return fewer bytes than asked for before the end of the file; only 0 means the end.
qint64 PackageFile::read(char* buffer, qint64 size) {
#ifdef _WIN32
    const qint64 got = file_.read(buffer, size);
    if (got < 0)
        error_ = file_.errorString();
    return got;
#else
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, static_cast<std::size_t>(size));
        if (got >= 0)
            return got;
        // A read interrupted by a signal before it got any data is simply tried again.
        if (errno != EINTR) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
    }
#endif
}

#ifndef _WIN32
// On success the stream owns the descriptor, closing the stream closes it, and read() can no
// longer be used. On failure null is returned and this object still closes it.
std::FILE* PackageFile::release_to_stream() {
    std::FILE* stream = ::fdopen(fd_, "rb");
    if (stream)
        fd_ = -1;
    return stream;
}
#endif

// One hook for the whole process, created on first use, so it is ready whatever the order in which
// static objects are set up.
std::function<bool(const QString&)>& PackageFile::open_hook() {
    static std::function<bool(const QString&)> hook;
    return hook;
}
