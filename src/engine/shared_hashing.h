#pragma once
// Hashes the chunks of several copies in flight together. Each large copy opens a stream and hands in its
// chunks as it reads them, without waiting; a hashing thread of the copies' own takes the next chunk of up to
// Md5::lanes streams and hashes them side by side (Md5::add_together), in about the time that two or three
// take one after the other, and tells each copy when its chunk is done, in the order it was handed in. While
// one batch is hashed the copies hand in their next chunks, so that a batch is ready as soon as the last one
// is done and the hashing never waits for the copies' threads to come round; a processor of few cores is left
// free for the reading and writing. Enough hashing threads run for all the copies to be in a batch at once
// (one per Md5::lanes copies), so that many copies in flight still use several cores.

#include "bagger/md5.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class SharedHashing {
    struct Piece {
        const char* data;
        qint64 length;
        std::function<void()> done;
    };
    struct StreamState {
        Md5* hash;
        std::deque<Piece> pieces; // handed in, not yet hashed; the first is being hashed when `hashing`
        bool hashing = false;
    };

public:
    using Stream = std::list<StreamState>::iterator;

    explicit SharedHashing(int copies);
    ~SharedHashing(); // every stream must have ended
    SharedHashing(const SharedHashing&) = delete;
    SharedHashing& operator=(const SharedHashing&) = delete;

    // A copy begins handing in the chunks that make `hash`, which stays in place until `end`.
    Stream begin(Md5& hash);
    // Hands in `length` bytes at `data`, which stay in place until `done` has been called, on a hashing
    // thread, once they are added to the stream's hash. Chunks are added, and `done` called, in the order
    // they were handed in. Safe from any thread.
    void add(Stream stream, const char* data, qint64 length, std::function<void()> done);
    // Waits until every chunk handed in to the stream is added, and ends it; its hash may then be read.
    void end(Stream stream);

    // Chunks hashed so far.
    qint64 pieces() const;

private:
    void hash_batches();

    mutable std::mutex mutex_;
    std::condition_variable handed_in_; // a chunk was handed in, a stream ended, or the threads are to end
    std::condition_variable finished_;  // a batch is done
    std::list<StreamState> streams_;
    int most_threads_;
    std::vector<std::thread> threads_;
    int in_batches_ = 0; // streams whose chunk is in a batch being hashed
    bool ending_ = false;
    qint64 pieces_ = 0;
};
