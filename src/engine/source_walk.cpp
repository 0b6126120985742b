/*
 * Walks a source directory depth first and hands each directory's files, sorted by name and with
 * their status, to the walker's visit callback. Entries that cannot be packed go to its problem
 * callback, and a directory that cannot be listed goes to unlistable, whose answer decides between
 * another try and giving that directory up. Windows and POSIX systems have separate walks behind
 * walk_source. The file totals come from a simpler traversal of their own with different rules, so
 * they need not equal what a walk visits.
 */
#include "engine/source_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

const QString left_out = QStringLiteral("; it was left out of the package");

// The reason a name cannot stand in a package, or empty. A manifest must name every file exactly and
// portably: a name that does not decode as UTF-8 would be read back as another name, and a backslash is a
// directory separator on Windows.
QString unpackable_name(const QByteArray& native, const QString& name) {
    // A byte that cannot be decoded turns into a replacement character, which encodes to other
    // bytes, so the round trip exposes it.
    if (QFile::encodeName(name) != native)
        return QStringLiteral("its name is not valid UTF-8 text");
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("its name holds a backslash, which a package cannot keep portably");
    return QString();
}

#ifndef _WIN32
// A name of ASCII characters without a backslash, which decodes as it is (the common case, told without
// decoding the name).
bool plain_name(const char* name) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    for (; *name; ++name)
        if (static_cast<unsigned char>(*name) >= 0x80 || *name == '\\')
            return false;
    return true;
}
#endif

#ifdef _WIN32

void walk(const QString& directory, const QString& relative, const SourceWalker& walker) {
    // Passing an error code makes a failed opening set `ec` instead of throwing, so the loop can
    // ask the walker whether to try again.
    std::error_code ec;
    std::filesystem::directory_iterator it;
    for (;;) {
        it = std::filesystem::directory_iterator(to_fs(directory), ec);
        if (!ec)
            break;
        if (!walker.unlistable(directory, os_error_text(ec, shown(directory))))
            return;
    }
    QStringList files;
    QVector<FileStat> status;
    QStringList dirs;
    // Collected and sorted before anything is visited, so the order does not depend on the file
    // system.
    std::vector<std::pair<QString, FileStat>> entries;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const QString name = QString::fromStdWString(it->path().filename().wstring());
        const QString path = directory + QLatin1Char('/') + name;
        const FileStat stat = stat_path(path);
        if (!stat.exists) {
            walker.problem(
                path, QStringLiteral("it cannot be read (%1)").arg(os_error_text(stat.error, shown(path))) +
                          left_out);
            continue;
        }
        entries.emplace_back(name, stat);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Splitting after the sort keeps both lists in name order, and `status` stays parallel to
    // `files`, index by index.
    for (const auto& entry : entries) {
        if (entry.second.is_dir) {
            dirs.append(entry.first);
        } else {
            files.append(entry.first);
            status.append(entry.second);
        }
    }
    walker.visit(directory, relative, files, status);
    for (const QString& name : dirs)
        walk(directory + QLatin1Char('/') + name,
             relative.isEmpty() ? name : relative + QLatin1Char('/') + name, walker);
}

#else

// Identifies a directory whatever path or link led to it. The device is needed too, since inode
// numbers repeat between file systems.
struct DirId {
    dev_t device;
    ino_t inode;
    bool operator==(const DirId& other) const { return device == other.device && inode == other.inode; }
};

// `native` keeps the path as bytes for the system calls, while `relative` is the decoded path
// below the top, empty for the top itself. `chain` holds the identities of the directories from
// the top down to this one, and is how loops are noticed.
void walk(const QByteArray& native, const QString& relative, std::vector<DirId>& chain,
          const SourceWalker& walker) {
    const QString directory = QFile::decodeName(native);
    DIR* dir = nullptr;
    for (;;) {
        // An optional hook that can report a listing failure before the directory is opened. Its
        // text takes the same route as a real error, and the hook is asked again on every retry.
        const QString fault = walker.list_fault ? walker.list_fault(directory) : QString();
        if (!fault.isEmpty()) {
            if (!walker.unlistable(directory, fault))
                return;
            continue;
        }
        dir = ::opendir(native.constData());
        if (dir)
            break;
        const int code = errno;
        if (code == ENOENT && chain.size() <= 1)
            return; // the top directory is gone: nothing to pack from it
        // These errors concern the path itself, so they are reported at once, without offering a
        // retry.
        if (code == ENOENT || code == ENAMETOOLONG || code == ELOOP || code == ENOTDIR) {
            walker.problem(directory, QStringLiteral("the directory cannot be opened (%1)")
                                              .arg(os_error_text(code, shown(directory))) +
                                          left_out);
            return;
        }
        if (!walker.unlistable(directory, os_error_text(code, shown(directory))))
            return;
    }

    struct Entry {
        std::string name;
        struct stat st;
    };
    std::vector<Entry> files;
    std::vector<Entry> dirs;
    // Looking entries up relative to the open directory avoids building a full path for each one.
    const int fd = ::dirfd(dir);
    int read_error = 0;
    for (;;) {
        errno = 0; // readdir reports an error only through errno
        const struct dirent* entry = ::readdir(dir);
        if (!entry) {
            read_error = errno;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        // The full path is made only to report a problem.
        const auto path = [&] { return directory + QLatin1Char('/') + QFile::decodeName(QByteArray(name)); };
        if (!plain_name(name)) {
            const QByteArray native_name(name);
            const QString reason = unpackable_name(native_name, QFile::decodeName(native_name));
            if (!reason.isEmpty()) {
                walker.problem(path(), reason + left_out);
                continue;
            }
        }
        struct stat st;
        // The entry itself is examined first, without following a link, so that a link whose
        // target is missing can be told from an entry that cannot be read.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Saved at once, because building the path and the message may change errno.
            const int code = errno;
            walker.problem(path(),
                           QStringLiteral("it cannot be read (%1)").arg(os_error_text(code, shown(path()))) +
                               left_out);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            if (::fstatat(fd, name, &target, 0) != 0) {
                const int code = errno;
                walker.problem(path(), QStringLiteral("it is a link that leads nowhere (%1)")
                                               .arg(os_error_text(code, shown(path()))) +
                                           left_out);
                continue;
            }
            // From here on the link counts as its target: its kind, size and identity are those of
            // what it points to.
            st = target;
        }
        if (S_ISDIR(st.st_mode))
            dirs.push_back(Entry{name, st});
        else if (S_ISREG(st.st_mode))
            files.push_back(Entry{name, st});
        else
            walker.problem(path(),
                           QStringLiteral("it is not a regular file (a FIFO, socket or device)") + left_out);
    }
    ::closedir(dir);
    // Nothing has been visited yet, so a listing that broke off can be dropped and repeated
    // without handing over a file twice. If the walker declines, the entries already read are left
    // out as well.
    if (read_error != 0 && !walker.unlistable(directory, os_error_text(read_error, shown(directory)))) {
        return;
    } else if (read_error != 0) {
        walk(native, relative, chain, walker); // tried again, whole
        return;
    }

    // Compares the raw bytes, so capitals come before small letters and "a10" before "a2".
    const auto by_name = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    std::sort(files.begin(), files.end(), by_name);
    std::sort(dirs.begin(), dirs.end(), by_name);
    QStringList names;
    QVector<FileStat> status;
    names.reserve(static_cast<int>(files.size()));
    status.reserve(static_cast<int>(files.size()));
    for (const Entry& file : files) {
        names.append(QFile::decodeName(QByteArray::fromStdString(file.name)));
        status.append(file_stat(file.st)); // read while listing, links followed
    }
    // A directory's files are handed over before any subdirectory is entered, and an empty
    // directory is reported too, with empty lists.
    walker.visit(directory, relative, names, status);
    for (const Entry& sub : dirs) {
        const DirId id{sub.st.st_dev, sub.st.st_ino};
        const QString child = QFile::decodeName(QByteArray::fromStdString(sub.name));
        // Only the directories on the current path count. With "/a/b/up" linking to "/a", the
        // chain holds a and b, so "up" is refused; a link to a sibling directory is walked like
        // any other, even if its files then appear twice.
        if (std::find(chain.begin(), chain.end(), id) != chain.end()) {
            walker.problem(directory + QLatin1Char('/') + child,
                           QStringLiteral("it is a link to a directory that contains it (a loop)") +
                               left_out);
            continue;
        }
        chain.push_back(id);
        walk(native + '/' + QByteArray::fromStdString(sub.name),
             relative.isEmpty() ? child : relative + QLatin1Char('/') + child, chain, walker);
        // Taken off again so that the chain describes the path to this directory when its next
        // subdirectory is tested.
        chain.pop_back();
    }
}

#endif

} // namespace

void walk_source(const QString& top, const SourceWalker& walker) {
#ifdef _WIN32
    if (!QFileInfo(top).isDir())
        return;
    walk(top, QString(), walker);
#else
    // Trailing slashes are cut so that joined paths do not get two in a row; the size test keeps
    // "/" itself from becoming empty.
    QByteArray native = QFile::encodeName(top);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    struct stat st;
    // Follows links, so the top may itself be a link to a directory. A top that is missing or not
    // a directory ends the walk silently; other errors are reported.
    if (::stat(native.constData(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            walker.problem(top,
                           QStringLiteral("it cannot be read (%1)").arg(os_error_text(errno, shown(top))) +
                               left_out);
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    std::vector<DirId> chain{DirId{st.st_dev, st.st_ino}};
    walk(native, QString(), chain, walker);
#endif
}

// Adds up the files below each given directory with a list of pending directories instead of
// recursion; the order does not matter for sums. Links to directories are not entered, which also
// keeps loops out, and files whose names start with a dot are not counted, though directories with
// such names are searched. A path given twice counts twice.
FileTotals file_totals(const QStringList& paths) {
    FileTotals totals;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isDir())
            continue;
        QStringList pending{info.absoluteFilePath()};
        while (!pending.isEmpty()) {
            const QDir dir(pending.takeLast());
            const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                            QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo& entry : entries) {
                if (entry.isDir()) {
                    if (!entry.isSymLink())
                        pending.append(entry.absoluteFilePath());
                } else if (!entry.fileName().startsWith(QLatin1Char('.'))) {
                    ++totals.files;
                    totals.bytes += entry.size();
                }
            }
        }
    }
    return totals;
}

int file_count(const QStringList& paths) {
    return file_totals(paths).files;
}
