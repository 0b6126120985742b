#pragma once
// Copies one file while computing the MD5 of its content, reading it only once. A file that fits in one chunk
// is read, hashed and written on the calling thread; a larger one goes through a small ring of chunk buffers,
// with a reader thread and a writer thread around the hashing thread, so that reading and writing overlap the
// hashing, which is the slowest stage. Memory stays at four chunks whatever the file size. Chunks of 1 MiB
// stay in the processor caches between the three stages; much larger chunks make every stage wait on memory.
// Where the file system accepts it, a large file is written past the page cache.

#include "bagger/file_system.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// A failed copy. `destination_touched` is true when the destination had been created or truncated, so that
// what is there now is not a complete copy.
class CopyError : public std::runtime_error {
public:
    CopyError(const QString& text, bool destination_touched)
        : std::runtime_error(text.toStdString()), destination_touched(destination_touched) {}
    bool destination_touched;
};

// Test hook: called before each chunk is hashed with the source path and the offset of the chunk; a non-empty
// return fails the copy with that text. Several files are copied at once: the hook is called from each of
// their threads and must be safe for that.
using CopyFault = std::function<QString(const QString& source, qint64 offset)>;

struct CopyResult {
    QString md5;     // lowercase hexadecimal
    FileStat source; // the source's status as it was opened
};

class FileCopier {
public:
    static constexpr qint64 default_chunk_size = 1048576;

    explicit FileCopier(qint64 chunk_size = default_chunk_size, CopyFault fault = {});
    ~FileCopier();
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    // Copies source to destination (created or truncated) and returns the MD5 of the content. A source that
    // cannot be opened leaves the destination untouched. Throws CopyError, also when `cancel` is set while
    // the copy is under way (it is looked at between chunks).
    CopyResult copy(const QString& source, const QString& destination,
                    const std::atomic<bool>* cancel = nullptr);

    // Reads the source and an existing copy side by side. When the copy is a regular file (not a link) with
    // exactly the source's content, returns the MD5 of that content; otherwise, or when either file cannot be
    // read, or `cancel` is set, returns nothing and the copy is left as it was. Nothing is written.
    std::optional<CopyResult> compare(const QString& source, const QString& destination,
                                      const std::atomic<bool>* cancel = nullptr);

    // Counts the bytes of every copy made from now on into `counter` as they are hashed (nothing is counted
    // for comparisons); a copy that fails takes back what it counted. Null stops the counting.
    void count_bytes(std::atomic<qint64>* counter) { counter_ = counter; }

    // Gives a file the access and modification times (on Windows also the creation time) of a status read
    // before, with full precision. Throws std::runtime_error.
    static void set_times(const FileStat& source, const QString& destination);

private:
    char* buffer(int index);

    qint64 chunk_size_;
    CopyFault fault_;
    std::atomic<qint64>* counter_ = nullptr;
    std::vector<std::unique_ptr<char[]>> storage_;
    std::vector<char*> buffers_; // aligned within storage_
};
