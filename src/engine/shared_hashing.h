#pragma once
// Hashes the chunks of several copies in flight together. Each copy's hashing thread hands in its chunk and
// waits; a waiting thread takes up to Md5::lanes of the chunks handed in and hashes them side by side
// (Md5::add_together), in about the time that two or three take one after the other. While one batch is
// hashed the next chunks gather, so that copies held up by their hashing come to be hashed in full batches,
// and a processor of few cores is left free for the reading and writing; a copy alone is hashed on its own
// thread, as before. Enough batches may be hashed at once for all the copies to be in one, so that many
// copies in flight still use several cores.

#include "bagger/md5.h"

#include <condition_variable>
#include <deque>
#include <mutex>

class SharedHashing {
public:
    explicit SharedHashing(int copies);
    SharedHashing(const SharedHashing&) = delete;
    SharedHashing& operator=(const SharedHashing&) = delete;

    // A copy begins or ends handing in its chunks.
    void begin();
    void end();

    // Adds `length` bytes at `data` to `hash`, on this thread or another; returns once they are added. Safe
    // from any thread, each with a hash of its own.
    void add(Md5& hash, const char* data, qint64 length);

    // Chunks hashed so far.
    qint64 pieces() const;

private:
    struct Piece {
        Md5* hash;
        const char* data;
        qint64 length;
        bool done = false;
    };

    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::deque<Piece*> waiting_;
    int hashing_ = 0;    // batches being hashed
    int in_batches_ = 0; // chunks in them
    int most_hashing_;
    int copies_ = 0; // copies handing in their chunks
    qint64 pieces_ = 0;
};
