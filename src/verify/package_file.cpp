#include "verify/package_file.h"

#include "bagger/file_system.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

PackageFile::PackageFile(const QString& path) {
    if (open_hook() && !open_hook()(path)) {
        error_ = QStringLiteral("%1 (made unreadable for a test)")
                     .arg(QString::fromLocal8Bit(std::strerror(EACCES)));
        return;
    }
#ifdef _WIN32
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        missing_ = !file_.exists();
        error_ = file_.errorString();
    }
#else
    fd_ = open_untouched(AT_FDCWD, QFile::encodeName(path).constData(), O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        missing_ = errno == ENOENT;
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    struct stat st;
    if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? QStringLiteral("is a directory") : QStringLiteral("not a file");
        ::close(fd_);
        fd_ = -1;
        return;
    }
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
    return missing_ ? QStringLiteral("is missing") : QStringLiteral("cannot be read: %1").arg(error_);
}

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
        if (errno != EINTR) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
    }
#endif
}

#ifndef _WIN32
std::FILE* PackageFile::release_to_stream() {
    std::FILE* stream = ::fdopen(fd_, "rb");
    if (stream)
        fd_ = -1;
    return stream;
}
#endif

std::function<bool(const QString&)>& PackageFile::open_hook() {
    static std::function<bool(const QString&)> hook;
    return hook;
}
