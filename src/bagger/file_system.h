#pragma once
#include <filesystem>
// File-system access shared by the bag class and the copy pipeline: file status with nanosecond times, a
// top-down directory walk, system error texts, MD5 of a file, whole-file replacement of small files and the
// flush of what a run wrote to its device.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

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
// The status of a path itself: a link is reported as a link, not as what it points to.
FileStat link_status(const QString& path);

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

// The same walk, with each directory's files as their names in the file system's bytes (in the same order):
// a caller that builds paths of its own makes no text per name. decoded_name gives a name as text.
using DirNamesVisitor = std::function<void(const QString& directory, const QString& relative,
                                           const std::vector<std::string>& files)>;
void dir_walk_names(const QString& top, const DirNamesVisitor& visit);
QString decoded_name(const std::string& name);

// The same walk, with the status of every file (following links), read relative to its open directory.
using DirStatusVisitor = std::function<void(const QString& directory, const QString& relative,
                                            const QStringList& files, const QVector<FileStat>& status)>;
void dir_walk_status(const QString& top, const DirStatusVisitor& visit);

// Every entry below a directory that is not a directory (regular files, links, anything else), with its
// own status (links are not followed, neither to files nor to directories), as a path relative to `top`
// with forward slashes. Only what lies inside `top` is ever looked at. Without `with_status`, only the kind
// of each entry is given (exists, is_file, is_link), taken from the directory listing where the file system
// keeps it there, so that a walk that asks only which entries are regular files reads no status of its own.
// Each path begins with `prefix` (which then ends with a slash) when one is given.
using EntryVisitor = std::function<void(const QString& relative, const FileStat& status)>;
void walk_entries(const QString& top, const EntryVisitor& visit, bool with_status = true,
                  const QString& prefix = QString());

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

// Tests only: how many bytes of the file at `path` the disk takes before it reports itself full (as a
// full disk does, in the middle of a write); a negative number for no limit. Asked once per file written.
using WriteFault = std::function<qint64(const QString& path)>;

// A file that replaces another whole: the content goes to "<path>.tmp" in the same directory, is flushed
// to the device and only then renamed over the file. A failure at any point (a full disk, a write error
// the device reports late, a kill) leaves the old file or the new one, never part of one; the temporary
// file is removed on every failure this process sees. Throws std::runtime_error with the system's error
// text.
class ReplacingFile {
public:
    explicit ReplacingFile(const QString& path, WriteFault fault = {});
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile(); // what was not committed is removed

    void write(const QByteArray& data);
    // Flushes the content to the device and puts the file in place.
    void commit();
    // Drops the new content; the old file stays.
    void discard();
    bool is_open() const;
    const QString& path() const { return path_; }

private:
    void write_out(const char* data, qint64 size);
    [[noreturn]] void fail(int code, const QString& what);
    void close_handle();

    QString path_;
    QString temporary_;
    WriteFault fault_;
    qint64 room_ = -1; // bytes the disk still takes (tests), negative: no limit
    QByteArray buffer_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Replaces a file whole through a ReplacingFile. Throws std::runtime_error.
void replace_file(const QString& path, const QByteArray& content, const WriteFault& fault = {});

// Flushes a file's content, or a directory's entries, to the device. A file system that cannot flush a
// directory is passed over. Throws std::runtime_error.
void sync_path(const QString& path);

// Flushes everything a run wrote to a destination to its device, so that the drive holds it once the
// program says so. Made before the run writes, so that a write error that the system reports only later
// (at write-back) is not missed. On Linux one flush of the whole file system does it, except through FUSE,
// where that does not reach the file system's own process: there, as on other systems, every file and
// directory of the tree is flushed.
class DriveFlush {
public:
    explicit DriveFlush(const QString& directory);
    DriveFlush(const DriveFlush&) = delete;
    DriveFlush& operator=(const DriveFlush&) = delete;
    ~DriveFlush();
    // Throws std::runtime_error.
    void flush(const QString& tree) const;

private:
    QString directory_;
    int fd_ = -1;
    bool each_file_ = true;
};

// True when `path` is a regular file (not a link) whose content is `text`.
bool file_holds(const QString& path, const QByteArray& text);

// Removes a file; true when it is gone afterwards.
bool remove_file(const QString& path);
