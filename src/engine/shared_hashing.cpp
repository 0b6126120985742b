#include "engine/shared_hashing.h"

#include <algorithm>
#include <chrono>
#include <optional>

SharedHashing::SharedHashing(int copies)
    : most_hashing_(std::max(1, (copies + Md5::lanes - 1) / Md5::lanes)) {}

void SharedHashing::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++copies_;
}

void SharedHashing::end() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --copies_;
    }
    done_.notify_all();
}

void SharedHashing::add(Md5& hash, const char* data, qint64 length) {
    Piece piece{&hash, data, length};
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.push_back(&piece);
    // A copy whose chunk was in the last batch hands in its next one a moment after the others: a batch waits
    // a little for the copies not in it yet, so that the copies come to be hashed in full batches rather than
    // in parts that take turns. It waits no longer than hashing the chunk alone would take (about a
    // nanosecond a byte), which is all that waiting could save.
    if (copies_ > 1)
        done_.notify_all();
    std::optional<std::chrono::steady_clock::time_point> given_up;
    for (;;) {
        if (piece.done)
            return;
        if (hashing_ >= most_hashing_ || waiting_.empty()) {
            done_.wait(lock);
            continue;
        }
        // A full batch has a chunk of every copy that is not in a batch being hashed.
        if (waiting_.size() < static_cast<std::size_t>(std::clamp(copies_ - in_batches_, 1, Md5::lanes))) {
            const auto now = std::chrono::steady_clock::now();
            if (!given_up)
                given_up = now + std::chrono::nanoseconds(length);
            if (now < *given_up) {
                done_.wait_until(lock, *given_up);
                continue;
            }
        }
        {
            Piece* taken[Md5::lanes];
            Md5* hashes[Md5::lanes];
            const char* pieces[Md5::lanes];
            qint64 lengths[Md5::lanes];
            int count = 0;
            while (count < Md5::lanes && !waiting_.empty()) {
                taken[count] = waiting_.front();
                waiting_.pop_front();
                hashes[count] = taken[count]->hash;
                pieces[count] = taken[count]->data;
                lengths[count] = taken[count]->length;
                ++count;
            }
            ++hashing_;
            in_batches_ += count;
            lock.unlock();
            Md5::add_together(hashes, pieces, lengths, count);
            lock.lock();
            --hashing_;
            in_batches_ -= count;
            pieces_ += count;
            for (int i = 0; i < count; ++i)
                taken[i]->done = true;
            done_.notify_all();
        }
    }
}

qint64 SharedHashing::pieces() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pieces_;
}
