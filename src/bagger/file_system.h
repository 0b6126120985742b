#pragma once
#include <filesystem>
// File-system access shared by the bag class and the copy pipeline: file status with nanosecond times, a
// top-down directory walk, system error texts, MD5 of a file and whole-file replacement of small files.

#include <QCryptographicHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <system_error>

struct FileStat {
    bool exists = false;
    bool is_dir = false;
    bool is_file = false; // a regular file
    bool is_link = false; // only from a status read that does not follow links
    qint64 size = 0;
    // Nanoseconds since the epoch. ctime is the time of the last status change (the creation time on
    // Windows).
    qint64 atime_ns = 0;
    qint64 mtime_ns = 0;
    qint64 ctime_ns = 0;
    qint64 inode = 0; // 0 where the platform has none
    int error = 0;    // errno (or the Windows error) when the status could not be read
};

// Status of the file a path names, following symbolic links.
FileStat stat_path(const QString& path);

#ifndef _WIN32
// Opens a file or directory read-only, relative to an open directory (or AT_FDCWD), without moving its access
// time where the system allows that (to the file's owner or a privileged process), and plainly elsewhere.
// The descriptor, or -1 with errno set.
int open_untouched(int directory_fd, const char* path, int flags);

struct stat;
// The status of a file as a stat call returned it.
FileStat file_stat(const struct stat& st);
#endif

// The file system path of a Qt path, in the platform's file name encoding.
std::filesystem::path to_fs(const QString& path);

// Status of several files of one directory (following links), read relative to the open directory.
QVector<FileStat> stat_names(const QString& directory, const QStringList& names);

// "[Errno <n>] <description>: '<path>'", the form in which a failed system call is reported.
QString os_error_text(int code, const QString& path);
QString os_error_text(const std::error_code& code, const QString& path);

// Walks a directory tree top-down: `visit` gets each directory (the top first, every directory before its
// sub-directories, siblings sorted by name) with the names of its files, sorted. Links to directories are
// neither walked nor listed; a directory that cannot be listed is passed over without a message.
using DirVisitor =
    std::function<void(const QString& directory, const QString& relative, const QStringList& files)>;
void dir_walk(const QString& top, const DirVisitor& visit);

// The same walk, with the status of every file (following links), read relative to its open directory.
using DirStatusVisitor = std::function<void(const QString& directory, const QString& relative,
                                            const QStringList& files, const QVector<FileStat>& status)>;
void dir_walk_status(const QString& top, const DirStatusVisitor& visit);

// Every entry below a directory that is not a directory (regular files, links, anything else), with its
// own status (links are not followed, neither to files nor to directories), as a path relative to `top`
// with forward slashes. Only what lies inside `top` is ever looked at.
using EntryVisitor = std::function<void(const QString& relative, const FileStat& status)>;
void walk_entries(const QString& top, const EntryVisitor& visit);

// Moves a file's status-change time to now without changing its content or its other times.
bool touch_status(const QString& path);

// Feeds a block of bytes to a hash.
// Returns freed heap memory to the system where the C library allows it. A step that lets go of a list of
// many small entries calls it with their number, so that the next step does not add its own memory on top of
// the freed pieces; below some tens of thousands of entries it is not worth the time it takes.
void give_back_memory(qint64 entries = -1);

void md5_add(QCryptographicHash& hash, const char* data, qint64 length);

// MD5 of a file's whole content as lowercase hexadecimal text, read in blocks of 65536 bytes. Throws
// std::runtime_error with the system error text when the file cannot be read.
QString md5_file(const QString& path);

// Replaces a file whole: the content goes to "<path>.tmp" first and is renamed over the file, so a reader
// never meets a half-written file, also after the process was killed. Throws std::runtime_error.
void replace_file(const QString& path, const QByteArray& content);

// Removes a file; true when it is gone afterwards.
bool remove_file(const QString& path);
