#include "engine/copy_workers.h"

#include "bagger/file_system.h"

#include <algorithm>

CopyWorkers::CopyWorkers(int threads, qint64 chunk_size, const CopyFault& fault, std::atomic<qint64>* counter,
                         qint64 flush_interval)
    : counter_(counter),
      flusher_(flush_interval > 0 ? std::make_unique<WriteBehind>(flush_interval) : nullptr),
      hashing_(threads > 1 ? std::make_unique<SharedHashing>(threads) : nullptr) {
    // The chunk buffers of all copies in flight stay within one budget: a few copies at once have the
    // copier's full ring each, many share it down to the least ring that keeps the stages apart.
    constexpr int chunk_budget = 32;
    const int count = std::max(1, threads);
    const int ring = std::clamp(chunk_budget / count, FileCopier::least_ring, FileCopier::default_ring);
    for (int i = 0; i < count; ++i) {
        copiers_.push_back(std::make_unique<FileCopier>(chunk_size, fault, ring));
        copiers_.back()->count_bytes(counter);
        copiers_.back()->flush_behind(flusher_.get());
        copiers_.back()->hash_with(hashing_.get());
    }
    for (const auto& copier : copiers_)
        threads_.emplace_back([this, &copier] { work(*copier); });
}

CopyWorkers::~CopyWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    // The threads still work off what is queued, since work returns only on an empty queue, so the
    // queued jobs must stay in place until the joins are through.
    queued_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void CopyWorkers::start(CopyJob& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(&job);
    }
    queued_.notify_one();
}

bool CopyWorkers::wait_decided(CopyJob& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return job.done || job.copying; });
    return job.done;
}

void CopyWorkers::wait_done(CopyJob& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return job.done; });
}

bool CopyWorkers::discard(CopyJob& job) {
    // Set before waiting, so that a job still in the queue ends as cancelled when a thread takes
    // it.
    job.cancel.store(true);
    wait_done(job);
    switch (job.outcome) {
    case CopyJob::Outcome::copied:
        // A complete copy that the run will not record: it goes, as a copy that was never started would
        // not be there; its bytes no longer count as copied.
        remove_file(job.destination);
        if (counter_)
            counter_->fetch_sub(job.result.source.size, std::memory_order_relaxed);
        return true;
    case CopyJob::Outcome::failed:
    case CopyJob::Outcome::cancelled:
        return job.destination_touched;
    default:
        return false;
    }
}

void CopyWorkers::work(FileCopier& copier) {
    for (;;) {
        CopyJob* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [&] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            job = queue_.front();
            queue_.pop_front();
        }
        run(*job, copier);
        {
            // Taking the lock after the outcome is written lets the waiting thread see all of it,
            // and keeps the change from slipping in between its test and its sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            job->done = true;
        }
        changed_.notify_all();
    }
}

void CopyWorkers::run(CopyJob& job, FileCopier& copier) {
    using Outcome = CopyJob::Outcome;
    if (job.cancel.load()) {
        job.outcome = Outcome::cancelled;
        return;
    }
    if (job.check_line) {
        QString md5;
        try {
            md5 = md5_file(job.destination);
        } catch (const std::exception&) {
            md5.clear(); // unreadable: compared or copied below, where a failure is reported
        }
        if (!md5.isEmpty() && md5 == job.line_md5) {
            job.outcome = Outcome::line_checked;
            return;
        }
    }
    if (job.compare && !job.cancel.load()) {
        if (auto same = copier.compare(job.source, job.destination, &job.cancel)) {
            job.result = std::move(*same);
            job.outcome = Outcome::compared;
            return;
        }
    }
    // Last exit before the destination may be written: a job stopped here leaves
    // destination_touched false.
    if (job.cancel.load()) {
        job.outcome = Outcome::cancelled;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job.copying = true;
    }
    changed_.notify_all();
    try {
        job.result = copier.copy(job.source, job.destination, &job.cancel);
        job.outcome = Outcome::copied;
    } catch (const CopyError& error) {
        job.error = QString::fromStdString(error.what());
        job.destination_touched = error.destination_touched;
        // What a broken-off copy left behind is not the file.
        if (error.destination_touched)
            remove_file(job.destination);
        // An error that arrives after cancel was set counts as cancelled, whatever its cause.
        job.outcome = job.cancel.load() ? Outcome::cancelled : Outcome::failed;
        return;
    }
    try {
        FileCopier::set_times(job.result.source, job.destination);
    } catch (const std::exception& error) {
        job.times_error = QString::fromStdString(error.what());
    }
}
