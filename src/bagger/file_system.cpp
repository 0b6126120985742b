#include "bagger/file_system.h"

#include "bagger/md5.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

#ifdef __linux__
#include <sys/vfs.h>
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
    // The two 32-bit halves form one 64-bit tick count; a count of 116444736000000001 comes out as
    // 100 ns.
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
        // is_directory follows a link, so the link test has to come first; otherwise a link to a
        // directory would be walked, and one pointing back up the tree could recurse without end.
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
        // Status entries are added in step with the names, so one index serves both lists; without
        // with_status the list stays empty.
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

// Whether a link or its target is described depends on the caller's choice of stat, lstat or
// fstatat flags; is_link can be true only after a call that does not follow links.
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

// A name from a directory listing as text. Plain ASCII names (nearly all of a package's) read the same in
// every encoding the system may use for file names and are taken as they are.
QString name_text(const char* name, std::size_t size) {
    // One byte of 0x80 or more sends the whole name through decodeName. fromRawData only borrows
    // the bytes, so they have to stay valid until the call returns.
    for (std::size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(name[i]) >= 0x80)
            return QFile::decodeName(QByteArray::fromRawData(name, static_cast<int>(size)));
    return QString::fromLatin1(name, static_cast<int>(size));
}

QString name_text(const std::string& name) {
    return name_text(name.data(), name.size());
}

// A directory's path (with its slash) and a name in it, made in one piece when the name is plain ASCII.
QString joined_path(const QString& directory, const char* name, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(name[i]) >= 0x80)
            return directory + name_text(name, size);
    // The size must be exact, since the characters start uninitialised: "data/" and "a.txt" give 5
    // + 5 = 10, all filled by the copy and the loop below.
    QString path(directory.size() + static_cast<qsizetype>(size), Qt::Uninitialized);
    QChar* out = std::copy(directory.constBegin(), directory.constEnd(), path.data());
    for (std::size_t i = 0; i < size; ++i)
        *out++ = QLatin1Char(name[i]);
    return path;
}

// The walk itself: `visit` gets each directory's files as their names in bytes, sorted, with the open
// directory.
using NamesVisitor = std::function<void(const QByteArray& directory, const QString& relative,
                                        const std::vector<std::string>& files, int directory_fd)>;

// readdir gives each entry's type without a status call, except on file systems that do not keep it.
void walk_names(const QByteArray& directory, const QString& relative, const NamesVisitor& visit) {
    // A directory that cannot be opened gets no visit, and the walk carries on with its siblings.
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
            // Where the file system does not give the type, whatever is neither directory nor
            // link, such as a pipe, is put down as a regular file; known types are split the same
            // way below.
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_LNK) {
            // A link to a directory is neither walked nor listed; a link to anything else counts as a file.
            if (::fstatat(::dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                continue;
            // A broken link reaches this point too, because its status call fails, so it is listed
            // as a file.
            type = DT_REG;
        }
        (type == DT_DIR ? dirs : files).emplace_back(name);
    }
    // readdir promises no order; sorting by bytes makes the walk order the same for each run over
    // the same tree.
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    // The descriptor is lent for the length of this call only: it is closed right afterwards, so a
    // visitor must neither keep it nor close it.
    visit(directory, relative, files, ::dirfd(dir));
    ::closedir(dir);
    // The listing is closed before going down, so a deep tree does not add open descriptors.
    for (const std::string& name : dirs) {
        const QString child = name_text(name);
        // The path to open is built from the raw bytes and the decoded text serves only the
        // visitor, so a name that does not survive decoding can still be opened.
        walk_names(directory + '/' + QByteArray::fromStdString(name),
                   relative.isEmpty() ? child : relative + QLatin1Char('/') + child, visit);
    }
}

void walk(const QByteArray& directory, const QString& relative, const DirStatusVisitor& visit,
          bool with_status) {
    walk_names(directory, relative,
               [&](const QByteArray& path, const QString& inside, const std::vector<std::string>& files,
                   int directory_fd) {
                   QStringList names;
                   QVector<FileStat> status;
                   names.reserve(static_cast<int>(files.size()));
                   for (const std::string& name : files) {
                       names.append(name_text(name));
                       if (with_status) {
                           struct stat st;
                           FileStat file;
                           // Flag 0 follows links, so a link is described by its target. Looking
                           // the name up against the open directory spares resolving the full path
                           // for each file.
                           if (::fstatat(directory_fd, name.c_str(), &st, 0) == 0)
                               file = from_stat(st);
                           else
                               file.error = errno;
                           // A failed status call still adds an entry, with its error code, to
                           // keep this list aligned with names.
                           status.append(file);
                       }
                   }
                   visit(QFile::decodeName(path), inside, names, status);
               });
}

#endif

} // namespace

// Follows links on POSIX systems, so a broken link reports an error here; link_status describes
// the entry itself.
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
    // The creation time fills the status-change field on Windows. Changing a file in place does
    // not move it, so it cannot show that content has changed.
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

FileStat link_status(const QString& path) {
#ifdef _WIN32
    FileStat result = stat_path(path);
    result.is_link = QFileInfo(path).isSymLink();
    // A link does not count as a regular file, which matches what lstat yields on the other
    // systems.
    result.is_file = result.is_file && !result.is_link;
    return result;
#else
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        FileStat result;
        result.error = errno;
        return result;
    }
    return from_stat(st);
#endif
}

QVector<FileStat> stat_names(const QString& directory, const QStringList& names) {
    QVector<FileStat> result;
    result.reserve(names.size());
#ifdef _WIN32
    for (const QString& name : names)
        result.append(stat_path(directory + QLatin1Char('/') + name));
#else
    // The directory is opened once and the names are looked up against it. When it cannot be
    // opened the loop still runs and gives each name ENOENT, so the result keeps the length and
    // order of names.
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

// Code 2 for /a/b on Linux reads [Errno 2] No such file or directory: '/a/b' in an English locale.
// Text and path go in with one arg call, so a %3 inside the text is not replaced by the path.
QString os_error_text(int code, const QString& path) {
    return QStringLiteral("[Errno %1] %2: '%3'")
        .arg(code)
        .arg(QString::fromLocal8Bit(std::strerror(code)), path);
}

// The message comes from the code's own category, so Windows system codes get their proper
// wording, which strerror does not know.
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
    // Children are joined with a slash of their own, so trailing ones are cut: /data/bag// becomes
    // /data/bag, while a lone / is kept by the size check.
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

// Turns a name received from dir_walk_names back into text; each platform's branch undoes the form
// in which its own walk hands names out.
QString decoded_name(const std::string& name) {
#ifdef _WIN32
    return QFile::decodeName(QByteArray::fromStdString(name));
#else
    return name_text(name);
#endif
}

#ifdef _WIN32
void dir_walk_names(const QString& top, const DirNamesVisitor& visit) {
    dir_walk(top, [&visit](const QString& directory, const QString& relative, const QStringList& files) {
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(files.size()));
        for (const QString& name : files)
            names.push_back(QFile::encodeName(name).toStdString());
        visit(directory, relative, names);
    });
}
#else
// File names go on as raw bytes, without a QString built for each; only directory paths are
// decoded. A visitor calls decoded_name for the names it needs as text.
void dir_walk_names(const QString& top, const DirNamesVisitor& visit) {
    QByteArray native = QFile::encodeName(top);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    walk_names(native, QString(),
               [&visit](const QByteArray& directory, const QString& relative,
                        const std::vector<std::string>& files,
                        int) { visit(QFile::decodeName(directory), relative, files); });
}
#endif

#ifdef _WIN32

// The status flag is ignored on Windows: stat_path runs for each reported entry.
void walk_entries(const QString& top, const EntryVisitor& visit, bool, const QString& prefix) {
    std::error_code ec;
    const fs::path root = to_fs(top);
    // Without the option to follow directory links the iterator does not enter them; the test
    // below lets them through as entries of their own.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec))
            continue;
        // The generic form has forward slashes, so a\b.txt below the top is reported as a/b.txt,
        // as on the other systems.
        const QString relative =
            QString::fromStdWString(it->path().lexically_relative(root).generic_wstring());
        FileStat status = stat_path(QString::fromStdWString(it->path().wstring()));
        status.is_link = it->is_symlink(type_ec);
        status.is_file = status.is_file && !status.is_link;
        visit(prefix + relative, status);
    }
}

bool touch_status(const QString&) {
    return true; // Windows keeps no status-change time
}

#else

namespace {

// `inside` is the path of the directory relative to the top with a slash after it (or the caller's prefix
// for the top itself): each entry's path is made from it in one piece.
void walk_entries_in(int parent, const QByteArray& name, const QString& inside, const EntryVisitor& visit,
                     bool with_status) {
    // O_NOFOLLOW and O_DIRECTORY make the open fail when a listed directory has since become a
    // link or a file, so the walk does not leave the tree through it.
    const int fd = open_untouched(parent, name.constData(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // fdopendir takes over the descriptor and closedir later releases it; only when it fails is
    // the descriptor still this function's to close.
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
        FileStat status;
        // Only the type fields are filled on this path. Size, times and inode keep FileStat's
        // defaults, so a caller that needs them has to ask for status.
        if (!with_status && entry->d_type != DT_UNKNOWN) {
            // The listing's own type of the entry (which a link has itself) is all that is asked for.
            status.exists = true;
            status.is_dir = entry->d_type == DT_DIR;
            status.is_file = entry->d_type == DT_REG;
            status.is_link = entry->d_type == DT_LNK;
        } else {
            struct stat st;
            if (::fstatat(::dirfd(dir), entry_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            status = from_stat(st);
        }
        if (status.is_dir) {
            dirs.emplace_back(entry_name);
            continue;
        }
        // Links come through here whatever they point to, with is_link set, unlike in dir_walk,
        // which drops links to directories.
        visit(joined_path(inside, entry_name, std::strlen(entry_name)), status);
    }
    // Children are opened relative to this descriptor, so dir has to stay open until the loop
    // ends; the walk holds one descriptor for each level of depth.
    const int dir_fd = ::dirfd(dir);
    for (const std::string& child : dirs) {
        walk_entries_in(dir_fd, QByteArray::fromStdString(child),
                        joined_path(inside, child.data(), child.size()) + QLatin1Char('/'), visit,
                        with_status);
    }
    ::closedir(dir);
}

} // namespace

// The prefix is put in front of each path unchanged, so it needs its own closing slash: data/ and
// a.txt give data/a.txt.
void walk_entries(const QString& top, const EntryVisitor& visit, bool with_status, const QString& prefix) {
    walk_entries_in(AT_FDCWD, QFile::encodeName(top), prefix, visit, with_status);
}

// Moves the status-change time to the present by writing back the access and modification times
// the file already has; the kernel sets that time itself on such a call, and no program can name
// its value.
bool touch_status(const QString& path) {
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0)
        return false;
    const FileStat status = from_stat(st);
    const auto to_timespec = [](qint64 ns) {
        struct timespec time;
        // tv_nsec must lie between 0 and 999999999, so times before 1970 are rounded down instead
        // of towards zero: -1500000000 ns gives -2 s and 500000000 ns.
        time.tv_sec = static_cast<time_t>(ns >= 0 ? ns / 1000000000LL : (ns - 999999999LL) / 1000000000LL);
        time.tv_nsec = static_cast<long>(ns - static_cast<qint64>(time.tv_sec) * 1000000000LL);
        return time;
    };
    const struct timespec times[2] = {to_timespec(status.atime_ns), to_timespec(status.mtime_ns)};
    // Not following links matches the lstat above: a link gets its own times back, and its target
    // is left alone.
    return ::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

#endif

#ifndef _WIN32
int open_untouched(int directory_fd, const char* path, int flags) {
#ifdef O_NOATIME
    // Linux grants O_NOATIME only to the file's owner or a privileged process and answers EPERM to
    // others. Just that error leads to the second try without the flag; other errors go back with
    // errno intact.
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
    // Trimming has to go through the heap, so smaller counts skip it: 49999 does nothing, 50000
    // trims, and a negative count trims regardless of size.
    constexpr qint64 worth_it = 50000;
    if (entries < 0 || entries >= worth_it)
        ::malloc_trim(0);
#else
    Q_UNUSED(entries);
#endif
}

// Under Qt 5 the length has to fit an int; md5_file passes at most 65536 bytes at a time.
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
    Md5 hash;
    std::vector<char> block(65536);
    for (;;) {
        const qint64 got = file.read(block.data(), static_cast<qint64>(block.size()));
        if (got < 0)
            throw std::runtime_error(QStringLiteral("%1: '%2'").arg(file.errorString(), path).toStdString());
        if (got == 0)
            break;
        hash.add(block.data(), got);
    }
    return hash.hex();
}

namespace {

constexpr qint64 replacing_buffer = 1 << 20;

#ifdef _WIN32
std::wstring wide(const QString& path) {
    return path.toStdWString();
}
#endif

#ifdef _WIN32
// A failed call's error.
int last_error() {
    return static_cast<int>(GetLastError());
}
#endif

// The code must be of the platform's own kind: a GetLastError value on Windows, an errno value
// elsewhere.
QString system_error_text(int code, const QString& path) {
#ifdef _WIN32
    return os_error_text(std::error_code(code, std::system_category()), path);
#else
    return os_error_text(code, path);
#endif
}

#ifndef _WIN32
// fsync, or on macOS the flush that also empties the drive's own cache. A file system that cannot flush
// this kind of file (a directory on some network and FUSE file systems) is passed over.
int sync_descriptor(int fd, bool data_only) {
    int result;
#ifdef F_FULLFSYNC
    Q_UNUSED(data_only);
    result = ::fcntl(fd, F_FULLFSYNC);
    // Some file systems refuse the full flush, so plain fsync is the fallback.
    if (result != 0)
        result = ::fsync(fd);
#elif defined(__linux__)
    // fdatasync leaves out metadata that is not needed to read the content back, such as times. A
    // flush interrupted by a signal is started again.
    do
        result = data_only ? ::fdatasync(fd) : ::fsync(fd);
    while (result != 0 && errno == EINTR);
#else
    Q_UNUSED(data_only);
    result = ::fsync(fd);
#endif
    // An error outside this list, such as EIO, means data may be lost and goes back to the caller
    // with errno still set.
    if (result != 0 && (errno == EINVAL || errno == ENOTSUP || errno == EROFS))
        return 0;
    return result;
}
#endif

} // namespace

ReplacingFile::ReplacingFile(const QString& path, WriteFault fault)
    : path_(path), temporary_(path + QStringLiteral(".tmp")), fault_(std::move(fault)) {
    // The fault function is asked with the final path, before a file is created. Its result is the
    // number of bytes that may still be written; a negative room_ sets no limit.
    if (fault_)
        room_ = fault_(path_);
#ifdef _WIN32
    HANDLE handle = CreateFileW(wide(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error(system_error_text(last_error(), temporary_).toStdString());
    handle_ = handle;
#else
    // A .tmp file left by an earlier run is emptied and used again. The constructor either opens
    // it or throws, so a constructed object starts out open.
    do
        fd_ =
            ::open(QFile::encodeName(temporary_).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        throw std::runtime_error(system_error_text(errno, temporary_).toStdString());
#endif
}

// An object destroyed without a commit removes its temporary file and leaves the target as it was;
// after a commit the file is closed and discard does nothing.
ReplacingFile::~ReplacingFile() {
    discard();
}

bool ReplacingFile::is_open() const {
#ifdef _WIN32
    return handle_ != nullptr;
#else
    return fd_ >= 0;
#endif
}

void ReplacingFile::close_handle() {
#ifdef _WIN32
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
#else
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
#endif
}

void ReplacingFile::discard() {
    if (!is_open())
        return;
    // The handle is closed first because Windows does not delete a file that is held open without
    // sharing.
    close_handle();
    buffer_.clear();
    remove_file(temporary_);
}

// Does not return. The code arrives by value, read before discard runs, because the system calls
// made there can overwrite errno or the last error.
void ReplacingFile::fail(int code, const QString& what) {
    discard();
    throw std::runtime_error(system_error_text(code, what).toStdString());
}

void ReplacingFile::write(const QByteArray& data) {
    if (!is_open())
        throw std::runtime_error(QStringLiteral("'%1' is not open for writing").arg(path_).toStdString());
    buffer_ += data;
    // Small writes are joined until 1 MiB (1048576 bytes) is reached: after two pieces of 600000
    // bytes all 1200000 go out together.
    if (buffer_.size() >= replacing_buffer) {
        const QByteArray out = std::move(buffer_);
        buffer_ = QByteArray();
        write_out(out.constData(), out.size());
    }
}

void ReplacingFile::write_out(const char* data, qint64 size) {
    qint64 allowed = size;
    // With room_ at 10 and 25 bytes to write, 10 are written, room_ drops to 0 and size to 15, and
    // the rest fails below as a full disk.
    if (room_ >= 0 && room_ < size)
        allowed = room_;
    while (allowed > 0) {
        // A call takes at most 1 GiB, which fits the DWORD of WriteFile and stays under the limit
        // Linux sets on a single write. Short writes are continued by the loop.
        const qint64 piece = std::min<qint64>(allowed, 1 << 30);
#ifdef _WIN32
        DWORD done = 0;
        if (!WriteFile(static_cast<HANDLE>(handle_), data, static_cast<DWORD>(piece), &done, nullptr))
            fail(last_error(), path_);
        const qint64 written = static_cast<qint64>(done);
#else
        const ssize_t written = ::write(fd_, data, static_cast<size_t>(piece));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail(errno, path_);
#endif
        // A call that takes nothing and reports no error ends the loop, since repeating it might
        // never finish; the bytes left over are then reported as a full disk.
        if (written == 0)
            break;
        data += written;
        allowed -= written;
        size -= written;
        if (room_ >= 0)
            room_ -= written;
    }
    if (size > 0) {
#ifdef _WIN32
        fail(ERROR_DISK_FULL, path_);
#else
        fail(ENOSPC, path_);
#endif
    }
}

void ReplacingFile::commit() {
    if (!is_open())
        throw std::runtime_error(QStringLiteral("'%1' is not open for writing").arg(path_).toStdString());
    // Whatever stayed below the buffer limit is still only in memory and has to go out before the
    // flush.
    if (!buffer_.isEmpty()) {
        const QByteArray out = std::move(buffer_);
        buffer_ = QByteArray();
        write_out(out.constData(), out.size());
    }
    // Flushed before the rename: a write error that the file system reports only now (at write-back, on
    // network and FUSE file systems) keeps the old file, and after a power loss the name never leads to a
    // file whose content had not reached the device.
#ifdef _WIN32
    if (!FlushFileBuffers(static_cast<HANDLE>(handle_)))
        fail(last_error(), path_);
    close_handle();
    if (!MoveFileExW(wide(temporary_).c_str(), wide(path_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const int code = last_error();
        remove_file(temporary_);
        throw std::runtime_error(system_error_text(code, path_).toStdString());
    }
#else
    // Flushing the data also covers the file size needed to read it. The directory entry that the
    // rename changes is not part of this flush; sync_path on the directory covers it.
    if (sync_descriptor(fd_, true) != 0)
        fail(errno, path_);
    // fd_ is cleared whatever close returns, so the destructor cannot close the same number again
    // after another open has reused it. EINTR counts as closed, because Linux has already released
    // the descriptor by then.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) {
        const int code = errno;
        // discard does nothing once the file is closed, so the temporary file is removed here;
        // code is saved first because the removal can change errno.
        remove_file(temporary_);
        throw std::runtime_error(system_error_text(code, path_).toStdString());
    }
    // The temporary file lies in the target's own directory, so the rename stays within one file
    // system and replaces the target in one step: a reader finds the old content or the new, not a
    // mixture.
    if (::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(path_).constData()) != 0) {
        const int code = errno;
        remove_file(temporary_);
        throw std::runtime_error(system_error_text(code, path_).toStdString());
    }
#endif
}

// When write or commit throws, the temporary file is removed and a file already at path keeps its
// content.
void replace_file(const QString& path, const QByteArray& content, const WriteFault& fault) {
    ReplacingFile file(path, fault);
    file.write(content);
    file.commit();
}

void sync_path(const QString& path) {
#ifdef _WIN32
    // Directories need no flush of their own: the renames that change them are written through.
    if (QFileInfo(path).isDir())
        return;
    HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error(system_error_text(last_error(), path).toStdString());
    const bool flushed = FlushFileBuffers(handle);
    // Read before CloseHandle, which can set an error of its own.
    const int code = last_error();
    CloseHandle(handle);
    if (!flushed)
        throw std::runtime_error(system_error_text(code, path).toStdString());
#else
    // A read-only descriptor is enough for the flush and also works for directories, which cannot
    // be opened for writing. A path that is itself a link fails to open and throws.
    const int fd = open_untouched(AT_FDCWD, QFile::encodeName(path).constData(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw std::runtime_error(system_error_text(errno, path).toStdString());
    const int result = sync_descriptor(fd, false);
    const int code = errno;
    ::close(fd);
    if (result != 0)
        throw std::runtime_error(system_error_text(code, path).toStdString());
#endif
}

DriveFlush::DriveFlush(const QString& directory) : directory_(directory) {
#ifdef __linux__
    fd_ = open_untouched(AT_FDCWD, QFile::encodeName(directory).constData(), O_DIRECTORY | O_CLOEXEC);
    struct statfs info;
    constexpr long fuse_magic = 0x65735546;
    // Files are flushed one by one when the directory cannot be opened, its file system cannot be
    // identified, or it is a FUSE mount. On FUSE the syncfs call in flush still runs first.
    each_file_ = fd_ < 0 || ::fstatfs(fd_, &info) != 0 || static_cast<long>(info.f_type) == fuse_magic;
#endif
}

DriveFlush::~DriveFlush() {
#ifndef _WIN32
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

void DriveFlush::flush(const QString& tree) const {
#ifdef __linux__
    // One flush of the file system writes out every file and directory it holds, in the order the system
    // finds best, and reports the write-back errors met since the directory was opened.
    if (fd_ >= 0 && ::syncfs(fd_) != 0)
        throw std::runtime_error(system_error_text(errno, directory_).toStdString());
#endif
    if (!each_file_)
        return;
    // A list of directories still to do takes the place of recursion, so the depth of the tree
    // does not use up the stack.
    QStringList directories{tree};
    while (!directories.isEmpty()) {
        const QString directory = directories.takeLast();
        const QDir dir(directory);
        for (const QFileInfo& entry :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // sync_path refuses links on POSIX systems and would throw, and following one could
            // lead outside the tree.
            if (entry.isSymLink())
                continue;
            if (entry.isDir())
                directories.append(entry.filePath());
            else if (entry.isFile())
                sync_path(entry.filePath());
        }
        // The directory is flushed after its own files, so that the names and renames in it reach
        // the device as well.
        sync_path(directory);
    }
}

bool file_holds(const QString& path, const QByteArray& text) {
    const QFileInfo info(path);
    // The size test spares reading a file that cannot match. A link is refused even when its
    // target holds the same text.
    if (!info.isFile() || info.isSymLink() || info.size() != text.size())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == text;
}

bool remove_file(const QString& path) {
    std::error_code ec;
    fs::remove(to_fs(path), ec);
    // The result depends on what is found at the path afterwards, so a file that was already
    // missing counts as removed. symlink_status looks at a link itself, so a broken link that
    // could not be deleted still counts as present.
    return !fs::exists(fs::symlink_status(to_fs(path), ec));
}

std::filesystem::path to_fs(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    // encodeName gives the same bytes that QFile uses, so std::filesystem calls and Qt calls reach
    // the same file.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}
