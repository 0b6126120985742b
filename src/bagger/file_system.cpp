#include "bagger/file_system.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
QString from_fs_name(const fs::path& name) {
    return QString::fromStdWString(name.wstring());
}
#endif

#ifdef _WIN32
qint64 filetime_ns(const FILETIME& time) {
    const qint64 ticks = (static_cast<qint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100; // 100 ns ticks since 1601 -> ns since 1970
}
#endif

#ifdef _WIN32

void walk(const fs::path& directory, const QString& relative, const DirStatusVisitor& visit,
          bool with_status) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec)
        return;
    std::vector<fs::path> files;
    std::vector<fs::path> dirs;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return;
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        if (entry.is_symlink(type_ec)) {
            // A link to a directory is not walked; a link to anything else counts as a file.
            if (!entry.is_directory(type_ec))
                files.push_back(entry.path().filename());
        } else if (entry.is_directory(type_ec)) {
            dirs.push_back(entry.path().filename());
        } else {
            files.push_back(entry.path().filename());
        }
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    QStringList names;
    QVector<FileStat> status;
    names.reserve(static_cast<int>(files.size()));
    const QString dir_text = from_fs_name(directory);
    for (const fs::path& name : files) {
        names.append(from_fs_name(name));
        if (with_status)
            status.append(stat_path(dir_text + QLatin1Char('/') + names.last()));
    }
    visit(dir_text, relative, names, status);
    for (const fs::path& name : dirs) {
        const QString child = from_fs_name(name);
        walk(directory / name, relative.isEmpty() ? child : relative + QLatin1Char('/') + child, visit,
             with_status);
    }
}

#else

FileStat from_stat(const struct stat& st) {
    FileStat result;
    result.exists = true;
    result.is_dir = S_ISDIR(st.st_mode);
    result.is_file = S_ISREG(st.st_mode);
    result.is_link = S_ISLNK(st.st_mode);
    result.size = static_cast<qint64>(st.st_size);
#ifdef __APPLE__
    result.atime_ns = st.st_atimespec.tv_sec * 1000000000LL + st.st_atimespec.tv_nsec;
    result.mtime_ns = st.st_mtimespec.tv_sec * 1000000000LL + st.st_mtimespec.tv_nsec;
    result.ctime_ns = st.st_ctimespec.tv_sec * 1000000000LL + st.st_ctimespec.tv_nsec;
#else
    result.atime_ns = st.st_atim.tv_sec * 1000000000LL + st.st_atim.tv_nsec;
    result.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    result.ctime_ns = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
#endif
    result.inode = static_cast<qint64>(st.st_ino);
    return result;
}

// readdir gives each entry's type without a status call, except on file systems that do not keep it.
void walk(const QByteArray& directory, const QString& relative, const DirStatusVisitor& visit,
          bool with_status) {
    DIR* dir = ::opendir(directory.constData());
    if (!dir)
        return;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_LNK) {
            // A link to a directory is neither walked nor listed; a link to anything else counts as a file.
            if (::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                continue;
            type = DT_REG;
        }
        (type == DT_DIR ? dirs : files).emplace_back(name);
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    QStringList names;
    QVector<FileStat> status;
    names.reserve(static_cast<int>(files.size()));
    for (const std::string& name : files) {
        names.append(QFile::decodeName(QByteArray::fromRawData(name.data(), static_cast<int>(name.size()))));
        if (with_status) {
            struct stat st;
            FileStat file;
            if (::fstatat(::dirfd(dir), name.c_str(), &st, 0) == 0)
                file = from_stat(st);
            else
                file.error = errno;
            status.append(file);
        }
    }
    ::closedir(dir);
    visit(QFile::decodeName(directory), relative, names, status);
    for (const std::string& name : dirs) {
        const QString child =
            QFile::decodeName(QByteArray::fromRawData(name.data(), static_cast<int>(name.size())));
        walk(directory + '/' + QByteArray::fromStdString(name),
             relative.isEmpty() ? child : relative + QLatin1Char('/') + child, visit, with_status);
    }
}

#endif

} // namespace

FileStat stat_path(const QString& path) {
    FileStat result;
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(reinterpret_cast<LPCWSTR>(path.utf16()), GetFileExInfoStandard, &data)) {
        result.error = static_cast<int>(GetLastError());
        return result;
    }
    result.exists = true;
    result.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    result.is_file = !result.is_dir;
    result.size = (static_cast<qint64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    result.atime_ns = filetime_ns(data.ftLastAccessTime);
    result.mtime_ns = filetime_ns(data.ftLastWriteTime);
    result.ctime_ns = filetime_ns(data.ftCreationTime);
#else
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        result.error = errno;
        return result;
    }
    result = from_stat(st);
#endif
    return result;
}

QVector<FileStat> stat_names(const QString& directory, const QStringList& names) {
    QVector<FileStat> result;
    result.reserve(names.size());
#ifdef _WIN32
    for (const QString& name : names)
        result.append(stat_path(directory + QLatin1Char('/') + name));
#else
    const int dir = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString& name : names) {
        FileStat file;
        struct stat st;
        if (dir >= 0 && ::fstatat(dir, QFile::encodeName(name).constData(), &st, 0) == 0)
            file = from_stat(st);
        else
            file.error = dir >= 0 ? errno : ENOENT;
        result.append(file);
    }
    if (dir >= 0)
        ::close(dir);
#endif
    return result;
}

QString os_error_text(int code, const QString& path) {
    return QStringLiteral("[Errno %1] %2: '%3'")
        .arg(code)
        .arg(QString::fromLocal8Bit(std::strerror(code)), path);
}

QString os_error_text(const std::error_code& code, const QString& path) {
    return QStringLiteral("[Errno %1] %2: '%3'")
        .arg(code.value())
        .arg(QString::fromLocal8Bit(code.message().c_str()), path);
}

namespace {

void walk_top(const QString& top, const DirStatusVisitor& visit, bool with_status) {
#ifdef _WIN32
    walk(to_fs(top), QString(), visit, with_status);
#else
    QByteArray native = QFile::encodeName(top);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    walk(native, QString(), visit, with_status);
#endif
}

} // namespace

void dir_walk(const QString& top, const DirVisitor& visit) {
    walk_top(
        top,
        [&visit](const QString& directory, const QString& relative, const QStringList& files,
                 const QVector<FileStat>&) { visit(directory, relative, files); },
        false);
}

void dir_walk_status(const QString& top, const DirStatusVisitor& visit) {
    walk_top(top, visit, true);
}

#ifdef _WIN32

void walk_entries(const QString& top, const EntryVisitor& visit) {
    std::error_code ec;
    const fs::path root = to_fs(top);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec))
            continue;
        const QString relative =
            QString::fromStdWString(it->path().lexically_relative(root).generic_wstring());
        FileStat status = stat_path(QString::fromStdWString(it->path().wstring()));
        status.is_link = it->is_symlink(type_ec);
        status.is_file = status.is_file && !status.is_link;
        visit(relative, status);
    }
}

bool touch_status(const QString&) {
    return true; // Windows keeps no status-change time
}

#else

namespace {

void walk_entries_in(int parent, const QByteArray& name, const QString& relative, const EntryVisitor& visit) {
    const int fd = open_untouched(parent, name.constData(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> dirs;
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* entry_name = entry->d_name;
        if (entry_name[0] == '.' &&
            (entry_name[1] == '\0' || (entry_name[1] == '.' && entry_name[2] == '\0')))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            dirs.emplace_back(entry_name);
            continue;
        }
        const QString child = QFile::decodeName(QByteArray(entry_name));
        visit(relative.isEmpty() ? child : relative + QLatin1Char('/') + child, from_stat(st));
    }
    const int dir_fd = ::dirfd(dir);
    for (const std::string& child : dirs) {
        const QString child_name = QFile::decodeName(QByteArray::fromStdString(child));
        walk_entries_in(dir_fd, QByteArray::fromStdString(child),
                        relative.isEmpty() ? child_name : relative + QLatin1Char('/') + child_name, visit);
    }
    ::closedir(dir);
}

} // namespace

void walk_entries(const QString& top, const EntryVisitor& visit) {
    walk_entries_in(AT_FDCWD, QFile::encodeName(top), QString(), visit);
}

bool touch_status(const QString& path) {
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0)
        return false;
    const FileStat status = from_stat(st);
    const auto to_timespec = [](qint64 ns) {
        struct timespec time;
        time.tv_sec = static_cast<time_t>(ns >= 0 ? ns / 1000000000LL : (ns - 999999999LL) / 1000000000LL);
        time.tv_nsec = static_cast<long>(ns - static_cast<qint64>(time.tv_sec) * 1000000000LL);
        return time;
    };
    const struct timespec times[2] = {to_timespec(status.atime_ns), to_timespec(status.mtime_ns)};
    return ::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

#endif

#ifndef _WIN32
int open_untouched(int directory_fd, const char* path, int flags) {
#ifdef O_NOATIME
    const int fd = ::openat(directory_fd, path, O_RDONLY | O_NOATIME | flags);
    if (fd >= 0 || errno != EPERM)
        return fd;
#endif
    return ::openat(directory_fd, path, O_RDONLY | flags);
}

FileStat file_stat(const struct stat& st) {
    return from_stat(st);
}
#endif

void give_back_memory(qint64 entries) {
#ifdef __GLIBC__
    constexpr qint64 worth_it = 50000;
    if (entries < 0 || entries >= worth_it)
        ::malloc_trim(0);
#else
    Q_UNUSED(entries);
#endif
}

void md5_add(QCryptographicHash& hash, const char* data, qint64 length) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    hash.addData(QByteArrayView(data, length));
#else
    hash.addData(data, static_cast<int>(length));
#endif
}

QString md5_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error(QStringLiteral("%1: '%2'").arg(file.errorString(), path).toStdString());
    QCryptographicHash hash(QCryptographicHash::Md5);
    std::vector<char> block(65536);
    for (;;) {
        const qint64 got = file.read(block.data(), static_cast<qint64>(block.size()));
        if (got < 0)
            throw std::runtime_error(QStringLiteral("%1: '%2'").arg(file.errorString(), path).toStdString());
        if (got == 0)
            break;
        md5_add(hash, block.data(), got);
    }
    return QString::fromLatin1(hash.result().toHex());
}

void replace_file(const QString& path, const QByteArray& content) {
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("%1: '%2'").arg(file.errorString(), temporary).toStdString());
    if (file.write(content) != content.size() || !file.flush()) {
        const QString error = file.errorString();
        file.close();
        QFile::remove(temporary);
        throw std::runtime_error(QStringLiteral("%1: '%2'").arg(error, temporary).toStdString());
    }
    file.close();
    std::error_code ec;
    fs::rename(to_fs(temporary), to_fs(path), ec);
    if (ec) {
        QFile::remove(temporary);
        throw std::runtime_error(os_error_text(ec, path).toStdString());
    }
}

bool remove_file(const QString& path) {
    std::error_code ec;
    fs::remove(to_fs(path), ec);
    return !fs::exists(fs::symlink_status(to_fs(path), ec));
}

std::filesystem::path to_fs(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}
