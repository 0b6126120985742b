#pragma once
// The threads that copy and hash several files of a copy list at once. Each has a file copier of its own (its
// chunk buffers are the memory of one file in flight) and takes the queued jobs in the order they were
// queued. A job does only the work on the files: it checks an existing copy against its checksum line, or
// compares it with its source, or copies the source, carrying its times over. Everything the run records or
// says about a file (log lines, status texts, manifest entries, retries, questions) stays with the thread
// that queued the jobs, which takes their outcomes in the list's order.

#include "engine/file_copier.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct CopyJob {
    // Set before the job is queued.
    QString source;
    QString destination;
    bool check_line = false; // the copy is read first and checked against `line_md5`
    QString line_md5;
    bool compare = false; // the copy is compared with its source before it is copied again

    enum class Outcome {
        pending,
        line_checked, // the copy holds what its checksum line says: nothing written
        compared,     // the copy holds its source's bytes (`result`): nothing written
        copied,       // copied (`result`); `times_error` when the source's times could not be carried over
        failed,       // `error`; a destination it touched is removed already
        cancelled,    // stopped before or while copying; `destination_touched` as for a failure
    };
    // Read by the queueing thread once CopyWorkers::wait_done (or wait_decided with true) has returned.
    Outcome outcome = Outcome::pending;
    bool copying = false; // the job has gone on to write the destination (under the workers' lock)
    bool done = false;    // under the workers' lock
    CopyResult result;
    QString error;
    QString times_error;
    bool destination_touched = false;
    std::atomic<bool> cancel{false};
};

class CopyWorkers {
public:
    // `counter` (may be null) counts the bytes the copies write, as FileCopier::count_bytes says. With a
    // `flush_interval` (bytes), the large copies are flushed to the drive as they go (WriteBehind).
    CopyWorkers(int threads, qint64 chunk_size, const CopyFault& fault,
                std::atomic<qint64>* counter = nullptr, qint64 flush_interval = 0);
    ~CopyWorkers();
    CopyWorkers(const CopyWorkers&) = delete;
    CopyWorkers& operator=(const CopyWorkers&) = delete;

    int threads() const { return static_cast<int>(threads_.size()); }
    const WriteBehind* flusher() const { return flusher_.get(); }
    const SharedHashing* hashing() const { return hashing_.get(); }

    // Queues a job; it must stay in place until wait_done has returned for it.
    void start(CopyJob& job);
    // Waits until the job is done or has gone on to write its destination; true when it is done (its outcome
    // may then be read).
    bool wait_decided(CopyJob& job);
    void wait_done(CopyJob& job);
    // Asks a job to stop, waits for it, and removes what it wrote; true when its destination was touched
    // (it no longer holds what it held before).
    bool discard(CopyJob& job);

private:
    void work(FileCopier& copier);
    void run(CopyJob& job, FileCopier& copier);

    std::mutex mutex_;
    std::condition_variable queued_;  // a job was queued, or the threads are to end
    std::condition_variable changed_; // a job went on to copy or is done
    std::deque<CopyJob*> queue_;
    bool ending_ = false;
    std::atomic<qint64>* counter_ = nullptr;
    std::unique_ptr<WriteBehind> flusher_; // before the copiers, which use them
    std::unique_ptr<SharedHashing> hashing_;
    std::vector<std::unique_ptr<FileCopier>> copiers_;
    std::vector<std::thread> threads_;
};
