#pragma once
// Records of fixed size that a verification holds per file, kept in temporary files once there are more than
// it may hold in memory: a file of records in the order written (RecordFile), and records sorted as sorted
// runs merged when read (SortedRecords). All files of one run are in one temporary directory (SpillPlace),
// made on first use and removed with everything in it when the place goes, also when the run was stopped.
//
// A file that cannot be made or written (no temporary directory, a full disk) fails the place: its error()
// says why, every later write and read does nothing, and the run ends with that error instead of a verdict.

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace verify {

class SpillPlace {
public:
    // `parent`: where the directory is made; empty for the system's temporary directory. `failed_flag`, when
    // given, is set when the place fails.
    explicit SpillPlace(const QString& parent, std::atomic<bool>* failed_flag = nullptr);
    ~SpillPlace();

    // A new, empty file in the directory, open for reading and writing; null when it cannot be made (the
    // place has failed then).
    std::unique_ptr<QFile> new_file();
    void fail(const QString& text);
    bool failed() const { return failed_.load(); }
    QString error() const;

private:
    QString parent_;
    std::atomic<bool>* failed_flag_;
    std::unique_ptr<QTemporaryDir> dir_;
    int files_ = 0;
    std::atomic<bool> failed_{false};
    QString error_;
};

// Bytes of records written one after the other, and read back from any record on.
class RecordBytes {
public:
    RecordBytes(SpillPlace* place, std::size_t record_size);
    ~RecordBytes();
    RecordBytes(const RecordBytes&) = delete;
    RecordBytes& operator=(const RecordBytes&) = delete;

    bool append(const void* records, std::size_t count);
    // Reads `count` records from record `first` on; false when they cannot be read.
    bool read(quint64 first, void* out, std::size_t count);
    quint64 size() const { return written_ + pending_.size() / record_size_; }
    SpillPlace* place() const { return place_; }

private:
    bool write_pending();

    SpillPlace* place_;
    std::size_t record_size_;
    std::unique_ptr<QFile> file_;
    std::vector<char> pending_;
    quint64 written_ = 0;
};

// Records read in blocks from a range of a RecordBytes.
template <class T> class RecordStream {
public:
    RecordStream(RecordBytes* bytes, quint64 first, quint64 end, std::size_t block)
        : bytes_(bytes), next_(first), end_(end), block_(std::max<std::size_t>(1, block)) {}

    bool next(T* record) {
        if (at_ == buffer_.size()) {
            if (next_ >= end_)
                return false;
            const std::size_t count = static_cast<std::size_t>(std::min<quint64>(block_, end_ - next_));
            buffer_.resize(count);
            if (!bytes_->read(next_, buffer_.data(), count)) {
                next_ = end_;
                buffer_.clear();
                at_ = 0;
                return false;
            }
            next_ += count;
            at_ = 0;
        }
        *record = buffer_[at_++];
        return true;
    }

private:
    RecordBytes* bytes_;
    quint64 next_;
    quint64 end_;
    std::size_t block_;
    std::vector<T> buffer_;
    std::size_t at_ = 0;
};

// Records in the order written.
template <class T> class RecordFile {
    static_assert(std::is_trivially_copyable<T>::value, "records are written as their bytes");

public:
    explicit RecordFile(SpillPlace* place) : bytes_(place, sizeof(T)) {}
    bool add(const T& record) { return bytes_.append(&record, 1); }
    quint64 size() const { return bytes_.size(); }
    RecordStream<T> read(quint64 first, quint64 end) {
        return RecordStream<T>(&bytes_, first, std::min(end, bytes_.size()), stream_block / sizeof(T));
    }

    static constexpr std::size_t stream_block = 64 * 1024;

private:
    RecordBytes bytes_;
};

// Records read in the order `Less` gives, however many were added: up to `run` of them are held in memory,
// each time that many are added they are sorted and written as a run, and reading merges the runs with what
// is held. Records may be added again after a reading has ended.
template <class T, class Less> class SortedRecords {
    static_assert(std::is_trivially_copyable<T>::value, "records are written as their bytes");

public:
    SortedRecords(SpillPlace* place, std::size_t run) : place_(place), run_(std::max<std::size_t>(1, run)) {}

    void add(const T& record) {
        held_.push_back(record);
        if (held_.size() >= run_)
            write_run();
    }
    bool empty() const { return runs_.empty() && held_.empty(); }

    class Reader {
    public:
        bool next(T* record) {
            if (heads_.empty())
                return false;
            std::pop_heap(heads_.begin(), heads_.end(), later_);
            Head& head = heads_.back();
            *record = head.record;
            if (pull(head.source, &head.record))
                std::push_heap(heads_.begin(), heads_.end(), later_);
            else
                heads_.pop_back();
            return true;
        }

    private:
        friend class SortedRecords;
        struct Head {
            T record;
            std::size_t source; // a run, or the records held (the last source)
        };
        struct Later {
            bool operator()(const Head& a, const Head& b) const { return Less()(b.record, a.record); }
        };

        explicit Reader(SortedRecords* owner) : owner_(owner) {
            const std::size_t block =
                std::max<std::size_t>(1, std::min(owner->run_, RecordFile<T>::stream_block / 4 / sizeof(T)));
            for (const auto& run : owner->runs_)
                streams_.emplace_back(owner->file_.get(), run.first, run.first + run.second, block);
            for (std::size_t source = 0; source <= streams_.size(); ++source) {
                Head head{T(), source};
                if (pull(source, &head.record))
                    heads_.push_back(head);
            }
            std::make_heap(heads_.begin(), heads_.end(), later_);
        }

        bool pull(std::size_t source, T* record) {
            if (source < streams_.size())
                return streams_[source].next(record);
            if (held_at_ >= owner_->held_.size())
                return false;
            *record = owner_->held_[held_at_++];
            return true;
        }

        SortedRecords* owner_;
        std::vector<RecordStream<T>> streams_;
        std::vector<Head> heads_;
        std::size_t held_at_ = 0;
        Later later_;
    };

    // Every record added so far, in order. Add nothing while it is read.
    Reader read() {
        std::sort(held_.begin(), held_.end(), Less());
        return Reader(this);
    }

private:
    void write_run() {
        if (place_->failed()) {
            held_.clear();
            return;
        }
        if (!file_)
            file_ = std::make_unique<RecordBytes>(place_, sizeof(T));
        std::sort(held_.begin(), held_.end(), Less());
        const quint64 first = file_->size();
        if (file_->append(held_.data(), held_.size()))
            runs_.emplace_back(first, held_.size());
        held_.clear();
    }

    SpillPlace* place_;
    std::size_t run_;
    std::vector<T> held_;
    std::unique_ptr<RecordBytes> file_;
    std::vector<std::pair<quint64, quint64>> runs_; // first record, count
};

} // namespace verify
