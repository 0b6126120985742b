#pragma once
// Copies one file while computing the MD5 of its content, reading it only once. A file that fits in one chunk
// is read, hashed and written on the calling thread; a larger one goes through a small ring of chunk buffers,
// with a reader thread and a writer thread around the hashing thread, so that reading and writing overlap the
// hashing, which is the slowest stage. Memory stays at the ring's few chunks whatever the file size. Chunks
// of 1 MiB stay in the processor caches between the three stages; much larger chunks make every stage wait on
// memory. A large file's data are sent to the drive piece by piece as they are written, and leave the page
// cache once written out (Linux). A copier handed a WriteBehind asks it to flush what a large copy wrote,
// every so many bytes, while the copy goes on, so that the drive is written as the run goes and the flush at
// the run's end finds little left to do. A copier handed a SharedHashing has its large copies' chunks hashed
// there, side by side with other copies' chunks.

#include "bagger/file_system.h"
#include "engine/shared_hashing.h"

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

// Flushes files to the drive on a thread of its own while copies go on. The copiers of a run share one:
// each tells it what its large copies wrote, and once the copies in flight have written `interval` bytes
// each since the last flush, the next file written while the drive keeps up with the copies is flushed. A
// copier never waits for a flush; at most a few wait, and when more come the newest replaces the oldest,
// which a later flush of the same drive covers (a flush writes out the drive's own cache with the file, and
// so every piece of any file sent to the drive before it). A drive whose writes are cached elsewhere (a
// virtual disk, a network share) then takes the data as the run goes, and the flush at the run's end finds
// little left. These flushes only bring the writing forward: what a run promises is still made good by the
// run's own flush at its end, which also reports any failure of the drive, so a failed flush here is not an
// error of the copy.
class WriteBehind {
public:
    static constexpr qint64 default_interval = 16LL * 1024 * 1024;

    explicit WriteBehind(qint64 interval = default_interval);
    ~WriteBehind(); // waits for a flush under way, drops the ones waiting
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // A large copy begins or ends writing.
    void begin();
    void end();
    // A large copy wrote `bytes` more into the open file `fd` (POSIX); `keeping_up` when its writing had
    // caught up with its hashing (the drive keeps up). Safe from any thread.
    void wrote(int fd, qint64 bytes, bool keeping_up);
    // Flushes requested and made so far.
    qint64 requested() const { return requested_.load(); }
    qint64 flushed() const { return flushed_.load(); }

private:
    // Flushes the open file `fd` soon; the file is held open until then.
    void request(int fd);

    struct State;
    qint64 interval_;
    std::atomic<qint64> requested_{0};
    std::atomic<qint64> flushed_{0};
    std::unique_ptr<State> state_;
};

struct CopyResult {
    QString md5;     // lowercase hexadecimal
    FileStat source; // the source's status as it was opened
};

class FileCopier {
public:
    static constexpr qint64 default_chunk_size = 1048576;
    // Chunk buffers of a large copy: enough for a write that waits on the drive for a few milliseconds not
    // to hold up the hashing.
    static constexpr int default_ring = 8;
    static constexpr int least_ring = 4;

    explicit FileCopier(qint64 chunk_size = default_chunk_size, CopyFault fault = {},
                        int ring = default_ring);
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
    // Large copies made from now on have their writing flushed by `flusher` as they go; null stops it.
    void flush_behind(WriteBehind* flusher) { flusher_ = flusher; }
    // The chunks of large copies made from now on are handed to `hashing` as they are read, to be hashed with
    // those of other copies in flight, and go to the writer once hashed; null hashes them on the copy's own
    // thread.
    void hash_with(SharedHashing* hashing) { hashing_ = hashing; }

    // Gives a file the access and modification times (on Windows also the creation time) of a status read
    // before, with full precision. Throws std::runtime_error.
    static void set_times(const FileStat& source, const QString& destination);

private:
    char* buffer(int index);

    qint64 chunk_size_;
    CopyFault fault_;
    std::atomic<qint64>* counter_ = nullptr;
    WriteBehind* flusher_ = nullptr;
    SharedHashing* hashing_ = nullptr;
    int ring_;
    // Pages of the system's, chunk_size_ bytes each; given back by the destructor.
    std::vector<char*> buffers_;
};
