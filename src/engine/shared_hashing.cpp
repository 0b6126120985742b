#include "engine/shared_hashing.h"

#include <algorithm>
#include <chrono>

SharedHashing::SharedHashing(int copies)
    : most_threads_(std::max(1, (copies + Md5::lanes - 1) / Md5::lanes)) {}

SharedHashing::~SharedHashing() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    handed_in_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

SharedHashing::Stream SharedHashing::begin(Md5& hash) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.push_back(StreamState{&hash, {}, false});
    return std::prev(streams_.end());
}

void SharedHashing::add(Stream stream, const char* data, qint64 length, std::function<void()> done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stream->pieces.push_back(Piece{data, length, std::move(done)});
        // The threads start with the first chunk, so that runs of small files have none.
        if (static_cast<int>(threads_.size()) < most_threads_)
            threads_.emplace_back([this] { hash_batches(); });
    }
    handed_in_.notify_all();
}

void SharedHashing::end(Stream stream) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return stream->pieces.empty(); });
    streams_.erase(stream);
    lock.unlock();
    // The streams left may now make a full batch.
    handed_in_.notify_all();
}

qint64 SharedHashing::pieces() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pieces_;
}

void SharedHashing::hash_batches() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A stream waits to be hashed when it has a chunk handed in and none in a batch.
    const auto waiting = [](const StreamState& stream) { return !stream.hashing && !stream.pieces.empty(); };
    const auto ready = [&] {
        return static_cast<int>(std::count_if(streams_.begin(), streams_.end(), waiting));
    };
    for (;;) {
        handed_in_.wait(lock, [&] { return ending_ || ready() > 0; });
        if (ending_)
            return;
        // A copy whose chunk was in the last batch may hand in its next one a moment after the others: a
        // batch waits a little for every stream that is not in another batch, so that the copies are hashed
        // in full batches rather than in parts that take turns. It waits no longer than hashing one chunk
        // alone would take (about a nanosecond a byte), which is all that waiting could save.
        const int full = std::clamp(static_cast<int>(streams_.size()) - in_batches_, 1, Md5::lanes);
        if (ready() < full) {
            qint64 length = 0;
            for (const StreamState& stream : streams_)
                if (waiting(stream))
                    length = std::max(length, stream.pieces.front().length);
            const auto given_up = std::chrono::steady_clock::now() + std::chrono::nanoseconds(length);
            handed_in_.wait_until(lock, given_up, [&] { return ending_ || ready() >= full; });
            if (ending_)
                return;
        }
        StreamState* taken[Md5::lanes];
        Md5* hashes[Md5::lanes];
        const char* data[Md5::lanes];
        qint64 lengths[Md5::lanes];
        int count = 0;
        for (StreamState& stream : streams_) {
            if (count == Md5::lanes)
                break;
            if (!waiting(stream))
                continue;
            stream.hashing = true;
            taken[count] = &stream;
            hashes[count] = stream.hash;
            data[count] = stream.pieces.front().data;
            lengths[count] = stream.pieces.front().length;
            ++count;
        }
        if (count == 0)
            continue;
        in_batches_ += count;
        lock.unlock();
        Md5::add_together(hashes, data, lengths, count);
        lock.lock();
        // Each copy is told of its chunk outside the lock, so that what it does then (hand the chunk on, hand
        // in the next) never waits for the hashing; the chunk leaves its stream only after, so that a stream
        // that ends has been told of every chunk.
        std::function<void()> done[Md5::lanes];
        for (int i = 0; i < count; ++i)
            done[i] = std::move(taken[i]->pieces.front().done);
        lock.unlock();
        for (int i = 0; i < count; ++i)
            if (done[i])
                done[i]();
        lock.lock();
        for (int i = 0; i < count; ++i) {
            taken[i]->pieces.pop_front();
            taken[i]->hashing = false;
        }
        in_batches_ -= count;
        pieces_ += count;
        finished_.notify_all();
    }
}
