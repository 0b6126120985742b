#include "engine/file_copier.h"

#include "bagger/md5.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#ifdef _WIN32
#include <QFile>
#include <windows.h>
#else
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int most_ring = 16;

#ifdef _WIN32

// This class and OutFile exist once per platform with the same calls, so that FileCopier's copying
// code is the same on both.
class InFile {
public:
    bool open(const QString& path, QString* error, bool = false) {
        file_.setFileName(path);
        if (file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return true;
        *error = QStringLiteral("%1: '%2'").arg(file_.errorString(), path);
        return false;
    }
    // Reads until the buffer is full or the file ends; -1 on an error.
    qint64 read_full(char* data, qint64 size, QString* error) {
        qint64 done = 0;
        while (done < size) {
            const qint64 got = file_.read(data + done, size - done);
            if (got < 0) {
                *error = QStringLiteral("%1: '%2'").arg(file_.errorString(), file_.fileName());
                return -1;
            }
            // A result shorter than `size` therefore means the end of the file, which the copy
            // relies on to recognise the last chunk.
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

private:
    QFile file_;
};

class OutFile {
public:
    bool open(const QString& path, QString* error) {
        file_.setFileName(path);
        if (file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return true;
        *error = QStringLiteral("%1: '%2'").arg(file_.errorString(), path);
        return false;
    }
    bool write_full(const char* data, qint64 size, QString* error) {
        if (file_.write(data, size) == size)
            return true;
        *error = QStringLiteral("%1: '%2'").arg(file_.errorString(), file_.fileName());
        return false;
    }
    void write_out(bool) {}
    void preallocate(qint64) {}
    int descriptor() const { return -1; }
    bool removed() const { return false; }
    bool close(QString*) {
        file_.close();
        return true;
    }

private:
    QFile file_;
};

#else

// Owns its descriptor and closes it in the destructor, so a thrown CopyError does not leak it.
class InFile {
public:
    ~InFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // `no_follow`: a symbolic link is not opened.
    bool open(const QString& path, QString* error, bool no_follow = false) {
        path_ = path;
        fd_ =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0));
        if (fd_ < 0) {
            *error = os_error_text(errno, path);
            return false;
        }
#ifdef POSIX_FADV_SEQUENTIAL
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        return true;
    }
    qint64 read_full(char* data, qint64 size, QString* error) {
        qint64 done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd_, data + done, static_cast<size_t>(size - done));
            if (got < 0) {
                // A signal came before any byte was read; the read is simply repeated.
                if (errno == EINTR)
                    continue;
                *error = os_error_text(errno, path_);
                return -1;
            }
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

private:
    int fd_ = -1;
    QString path_;
};

class OutFile {
public:
    ~OutFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool open(const QString& path, QString* error) {
        path_ = path;
        const QByteArray native = QFile::encodeName(path);
        // An earlier copy is removed rather than truncated: some file systems flush a file that was
        // truncated and written again as soon as it is closed, which makes a resume that copies many small
        // files again several times slower than the first run.
        if (::unlink(native.constData()) == 0) {
            removed_ = true;
        } else if (errno != ENOENT) {
            *error = os_error_text(errno, path);
            return false;
        }
        fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            *error = os_error_text(errno, path);
            return false;
        }
        return true;
    }
    // Reserves the blocks of a copy of `size` bytes before it is written, without changing the file's size,
    // where the file system can (Linux): the copy's data then go to blocks side by side, however many files
    // are written at once, instead of finding and adding new ones each time. Where the file system cannot,
    // or the drive has no room, the writes go as before (a full drive is then met by the writes, as always).
    // A reservation that failed part of the way may have kept some blocks: they are given back at the end
    // like any other that the copy did not fill.
    void preallocate(qint64 size) {
#ifdef __linux__
        if (size <= 0)
            return;
        const int reserved = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
        Q_UNUSED(reserved);
        reserved_ = size;
#else
        Q_UNUSED(size);
#endif
    }
    bool write_full(const char* data, qint64 size, QString* error) {
        qint64 done = 0;
        while (done < size) {
            const ssize_t put = ::write(fd_, data + done, static_cast<size_t>(size - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                *error = os_error_text(errno, path_);
                return false;
            }
            done += put;
            written_ += put;
        }
        return true;
    }
    // A large copy has the drive write its data as they come rather than when the system gets to it
    // (Linux): each piece of `write_out_step` bytes is sent to the drive as soon as it is written, without
    // waiting for it, so that the drive is kept busy with every file in flight and the run's flush at the end
    // finds little left. The pieces sent two steps before, written out by then, leave the page cache, so that
    // a big copy does not push everything else out of it; a piece the drive has not finished stays. None of
    // this is needed for the data to be kept: the run's own flush at its end makes sure of that and reports
    // any failure, so what these calls return is not looked at.
    void write_out(bool last) {
#ifdef __linux__
        if (written_ - sent_ < write_out_step && !(last && written_ > sent_))
            return;
        ::sync_file_range(fd_, sent_, written_ - sent_, SYNC_FILE_RANGE_WRITE);
        if (sent_before_ > dropped_) {
            ::posix_fadvise(fd_, dropped_, sent_before_ - dropped_, POSIX_FADV_DONTNEED);
            dropped_ = sent_before_;
        }
        sent_before_ = sent_;
        sent_ = written_;
#else
        Q_UNUSED(last);
#endif
    }
    bool close(QString* error) {
#ifdef __linux__
        // A source that came out shorter than it was when the copy began leaves reserved blocks past the
        // copy's end: cutting the file at its own size gives them back.
        // Nothing depends on it: a block kept is only room taken.
        if (reserved_ > written_) {
            const int cut = ::ftruncate(fd_, static_cast<off_t>(written_));
            Q_UNUSED(cut);
        }
#endif
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            *error = os_error_text(errno, path_);
            return false;
        }
        return true;
    }

    static constexpr qint64 write_out_step = 8LL * 1024 * 1024;
    int descriptor() const {
        return fd_;
    }
    // True once an earlier file at the path was removed.
    bool removed() const {
        return removed_;
    }

private:
    int fd_ = -1;
    bool removed_ = false;
    qint64 written_ = 0;
    qint64 sent_ = 0;        // written up to here, sent to the drive
    qint64 sent_before_ = 0; // where the piece sent last began
    qint64 dropped_ = 0;     // up to here, let go from the page cache
    qint64 reserved_ = 0;
    QString path_;
};

#endif

// The three stages of a large copy share one lock; each chunk buffer moves free -> read -> hashed -> free.
struct Ring {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> free_buffers;
    std::deque<int> read_buffers;
    std::deque<int> hashed_buffers;
    qint64 length[most_ring] = {};
    bool last[most_ring] = {};
    bool failed = false;
    QString error;

    void fail(const QString& text) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed) {
            failed = true;
            error = text;
        }
        changed.notify_all();
    }
    // Waits for a buffer in `queue`; -1 when the copy has failed. `waited`, when given, tells whether none
    // was there yet.
    int take(std::deque<int>& queue, bool* waited = nullptr) {
        std::unique_lock<std::mutex> lock(mutex);
        if (waited)
            *waited = queue.empty();
        changed.wait(lock, [&] { return failed || !queue.empty(); });
        if (failed)
            return -1;
        const int index = queue.front();
        queue.pop_front();
        return index;
    }
    void put(std::deque<int>& queue, int index) {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(index);
        changed.notify_all();
    }
};

} // namespace

struct WriteBehind::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> waiting; // descriptors of their own, closed once flushed or dropped
    bool ending = false;
    std::thread thread;
    int writing = 0;      // large copies under way
    qint64 unflushed = 0; // bytes they wrote since the last flush was requested
};

WriteBehind::WriteBehind(qint64 interval)
    : interval_(interval > 0 ? interval : default_interval), state_(std::make_unique<State>()) {}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->ending = true;
    }
    state_->changed.notify_all();
    if (state_->thread.joinable())
        state_->thread.join();
#ifndef _WIN32
    for (const int fd : state_->waiting)
        ::close(fd);
#endif
}

void WriteBehind::begin() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->writing;
}

void WriteBehind::end() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    --state_->writing;
}

void WriteBehind::wrote(int fd, qint64 bytes, bool keeping_up) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->unflushed += bytes;
        // A flush takes the drive's time: it is asked for only while the drive keeps up with the copies, so
        // that it does not hold up copies that wait on the drive (those leave their data to the run's own
        // flush at its end). Several copies at once share the drive: each flush waits for as much of each as
        // one copy alone would write between two flushes, so that the number of flushes does not grow with
        // them.
        if (!keeping_up || state_->unflushed < interval_ * std::max(1, state_->writing))
            return;
        state_->unflushed = 0;
    }
    request(fd);
}

void WriteBehind::request(int fd) {
#ifdef _WIN32
    Q_UNUSED(fd);
#else
    if (fd < 0)
        return;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return;
    constexpr std::size_t most_waiting = 4;
    int dropped = -1;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->waiting.size() >= most_waiting) {
            dropped = state_->waiting.front();
            state_->waiting.pop_front();
        }
        state_->waiting.push_back(own);
        if (!state_->thread.joinable()) {
            state_->thread = std::thread([state = state_.get(), this] {
                for (;;) {
                    int next = -1;
                    {
                        std::unique_lock<std::mutex> lock(state->mutex);
                        state->changed.wait(lock, [&] { return state->ending || !state->waiting.empty(); });
                        if (state->ending)
                            return;
                        next = state->waiting.front();
                        state->waiting.pop_front();
                    }
                    // A failure here is the run's closing flush's to report.
#ifdef __linux__
                    const int done = ::fdatasync(next);
#else
                    const int done = ::fsync(next);
#endif
                    Q_UNUSED(done);
                    ::close(next);
                    flushed_.fetch_add(1);
                }
            });
        }
    }
    if (dropped >= 0)
        ::close(dropped);
    requested_.fetch_add(1);
    state_->changed.notify_one();
#endif
}

FileCopier::FileCopier(qint64 chunk_size, CopyFault fault, int ring)
    : chunk_size_(chunk_size > 0 ? chunk_size : default_chunk_size), fault_(std::move(fault)),
      ring_(std::clamp(ring, least_ring, most_ring)) {}

FileCopier::~FileCopier() {
    for (char* pages : buffers_) {
        if (!pages)
            continue;
#ifdef _WIN32
        VirtualFree(pages, 0, MEM_RELEASE);
#else
        ::munmap(pages, static_cast<std::size_t>(chunk_size_));
#endif
    }
}

char* FileCopier::buffer(int index) {
    if (buffers_.empty())
        buffers_.assign(static_cast<std::size_t>(ring_), nullptr);
    const auto slot = static_cast<std::size_t>(index);
    if (!buffers_[slot]) {
        // Straight from the system: aligned to its pages; touched only as used; and given back whole with
        // the copier. From the allocator, chunks freed by one run's copiers stayed with the threads that had
        // used them, and the memory a run held grew with the threads' turns.
        const auto size = static_cast<std::size_t>(chunk_size_);
#ifdef _WIN32
        void* pages = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (!pages)
            throw std::bad_alloc();
#else
        void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
#endif
        buffers_[slot] = static_cast<char*>(pages);
    }
    return buffers_[slot];
}

CopyResult FileCopier::copy(const QString& source, const QString& destination,
                            const std::atomic<bool>* cancel) {
    // What this attempt has counted is taken back when it fails, so that the count stays the bytes copied.
    struct Counted {
        std::atomic<qint64>* counter;
        qint64 bytes = 0;
        bool kept = false;
        void add(qint64 more) {
            if (!counter)
                return;
            counter->fetch_add(more, std::memory_order_relaxed);
            bytes += more;
        }
        ~Counted() {
            if (counter && !kept)
                counter->fetch_sub(bytes, std::memory_order_relaxed);
        }
    } counted{counter_};
    CopyResult result;
    QString error;
    InFile in;
    if (!in.open(source, &error))
        throw CopyError(error, false);
    result.source = stat_path(source);
    OutFile out;
    if (!out.open(destination, &error))
        throw CopyError(error, out.removed());

    Md5 hash;
    const auto check_fault = [&](qint64 offset) {
        if (!fault_)
            return QString();
        return fault_(source, offset);
    };

    // The first chunk decides: a file that ends within it needs no helper threads.
    char* first = buffer(0);
    const qint64 got = in.read_full(first, chunk_size_, &error);
    if (got < 0)
        throw CopyError(error, true);
    if (got < chunk_size_) {
        error = check_fault(0);
        if (!error.isEmpty())
            throw CopyError(error, true);
        hash.add(first, got);
        if (!out.write_full(first, got, &error) || !out.close(&error))
            throw CopyError(error, true);
        counted.add(got);
        counted.kept = true;
        result.md5 = hash.hex();
        return result;
    }

    struct Writing {
        WriteBehind* flusher;
        explicit Writing(WriteBehind* flusher) : flusher(flusher) {
            if (flusher)
                flusher->begin();
        }
        ~Writing() {
            if (flusher)
                flusher->end();
        }
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
    } writing(flusher_);
    Ring ring;
    for (int i = 1; i < ring_; ++i)
        buffer(i);
    out.preallocate(result.source.size);
    ring.length[0] = got;
    ring.read_buffers.push_back(0);
    for (int i = 1; i < ring_; ++i)
        ring.free_buffers.push_back(i);

    // With shared hashing, the chunks are handed in as they are read and reach the writer once hashed; the
    // stream ends, every chunk handed in being hashed, before the ring goes.
    class HashStream {
    public:
        HashStream(SharedHashing* shared, Md5& hash) : shared_(shared) {
            if (shared_)
                stream_ = shared_->begin(hash);
        }
        ~HashStream() { end(); }
        HashStream(const HashStream&) = delete;
        HashStream& operator=(const HashStream&) = delete;
        bool shared() const { return shared_ != nullptr; }
        void add(const char* data, qint64 length, std::function<void()> done) {
            shared_->add(stream_, data, length, std::move(done));
        }
        void end() {
            if (shared_)
                shared_->end(stream_);
            shared_ = nullptr;
        }

    private:
        SharedHashing* shared_;
        SharedHashing::Stream stream_{};
    } hash_stream(hashing_, hash);

    std::thread reader([&] {
        for (;;) {
            const int index = ring.take(ring.free_buffers);
            if (index < 0)
                return;
            QString read_error;
            const qint64 length =
                in.read_full(buffers_[static_cast<std::size_t>(index)], chunk_size_, &read_error);
            if (length < 0) {
                ring.fail(read_error);
                return;
            }
            ring.length[index] = length;
            ring.last[index] = length < chunk_size_;
            ring.put(ring.read_buffers, index);
            if (length < chunk_size_)
                return;
        }
    });
    std::thread writer([&] {
        for (;;) {
            bool waited = false;
            const int index = ring.take(ring.hashed_buffers, &waited);
            if (index < 0)
                return;
            QString write_error;
            if (!out.write_full(buffers_[static_cast<std::size_t>(index)], ring.length[index],
                                &write_error)) {
                ring.fail(write_error);
                return;
            }
            const bool last = ring.last[index];
            const qint64 written = ring.length[index];
            ring.put(ring.free_buffers, index);
            out.write_out(last);
            if (flusher_)
                flusher_->wrote(out.descriptor(), written, waited);
            if (last)
                return;
        }
    });

    qint64 offset = 0;
    for (;;) {
        const int index = ring.take(ring.read_buffers);
        if (index < 0)
            break;
        if (cancel && cancel->load()) {
            ring.fail(QStringLiteral("The copy was stopped: '%1'").arg(destination));
            break;
        }
        const QString fault = check_fault(offset);
        if (!fault.isEmpty()) {
            ring.fail(fault);
            break;
        }
        const char* data = buffers_[static_cast<std::size_t>(index)];
        const qint64 length = ring.length[index];
        const bool last = ring.last[index];
        if (hash_stream.shared()) {
            hash_stream.add(data, length, [&ring, index] { ring.put(ring.hashed_buffers, index); });
        } else {
            hash.add(data, length);
            ring.put(ring.hashed_buffers, index);
        }
        counted.add(length);
        offset += length;
        if (last)
            break;
    }
    hash_stream.end();
    reader.join();
    writer.join();
    if (ring.failed)
        throw CopyError(ring.error, true);
    if (!out.close(&error))
        throw CopyError(error, true);
    counted.kept = true;
    result.md5 = hash.hex();
    return result;
}

std::optional<CopyResult> FileCopier::compare(const QString& source, const QString& destination,
                                              const std::atomic<bool>* cancel) {
    QString error;
    InFile in;
    InFile copy;
    if (!in.open(source, &error) || !copy.open(destination, &error, true))
        return std::nullopt;
    CopyResult result;
    result.source = stat_path(source);
    Md5 hash;
    char* ours = buffer(0);
    char* theirs = buffer(1);
    for (qint64 offset = 0;; offset += chunk_size_) {
        const qint64 got = in.read_full(ours, chunk_size_, &error);
        const qint64 found = copy.read_full(theirs, chunk_size_, &error);
        if (got < 0 || found != got || (cancel && cancel->load()) ||
            (fault_ && !fault_(source, offset).isEmpty()) ||
            std::memcmp(ours, theirs, static_cast<std::size_t>(got)) != 0)
            return std::nullopt;
        hash.add(ours, got);
        if (got < chunk_size_)
            break;
    }
    result.md5 = hash.hex();
    return result;
}

void FileCopier::set_times(const FileStat& source, const QString& destination) {
#ifdef _WIN32
    const auto to_filetime = [](qint64 ns) {
        // A FILETIME counts steps of 100 ns from 1601, while the times given count nanoseconds
        // from 1970.
        const qint64 ticks = ns / 100 + 116444736000000000LL;
        FILETIME time;
        time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
        time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
        return time;
    };
    // Opened without sharing, so the copy must have been closed before.
    const HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(destination.utf16()), GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error(os_error_text(static_cast<int>(GetLastError()), destination).toStdString());
    const FILETIME creation = to_filetime(source.ctime_ns);
    const FILETIME access = to_filetime(source.atime_ns);
    const FILETIME write = to_filetime(source.mtime_ns);
    const BOOL ok = SetFileTime(handle, &creation, &access, &write);
    // Fetched before CloseHandle, which may replace the code.
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (!ok)
        throw std::runtime_error(os_error_text(static_cast<int>(code), destination).toStdString());
#else
    // Floor division keeps times before 1970 exact.
    const auto to_timespec = [](qint64 ns) {
        qint64 seconds = ns / 1000000000LL;
        qint64 rest = ns % 1000000000LL;
        // For -1 ns the division gives 0 seconds and a rest of -1; this makes it -1 second and
        // 999999999 ns, as tv_nsec must not be negative.
        if (rest < 0) {
            rest += 1000000000LL;
            --seconds;
        }
        struct timespec time;
        time.tv_sec = static_cast<time_t>(seconds);
        time.tv_nsec = static_cast<long>(rest);
        return time;
    };
    // utimensat expects the access time first, then the modification time.
    const struct timespec times[2] = {to_timespec(source.atime_ns), to_timespec(source.mtime_ns)};
    if (::utimensat(AT_FDCWD, QFile::encodeName(destination).constData(), times, 0) != 0)
        throw std::runtime_error(os_error_text(errno, destination).toStdString());
#endif
}
