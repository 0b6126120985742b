#pragma once
// MD5 of a stream of bytes, as the checksums of a package are taken. Each step of the rounds adds what does
// not wait for the step before (the message word, the constant, the part of the round's function that does
// not use the step's newest value) first, so that the one chain of dependent operations an MD5 is stays as
// short as the function allows: one stream hashes about a sixth faster than the same function written
// plainly, and a copy or a verification, which hashes as it reads, goes as much faster.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class Md5 {
public:
    Md5();
    void add(const char* data, qint64 length);
    void add(const QByteArray& data) { add(data.constData(), data.size()); }
    // Adds `data[i]` (`lengths[i]` bytes) to `*hashes[i]` for each of `count` distinct hashes: the same as
    // adding each alone. Where the processor has vectors, long pieces of up to `lanes` hashes go side by
    // side, in about the time that two or three take one after the other.
    static void add_together(Md5* const* hashes, const char* const* data, const qint64* lengths, int count);
    static constexpr int lanes = 8;
    // The 16 bytes of the digest. The hash is spent: add nothing after.
    QByteArray result();
    // The digest in lowercase hexadecimal.
    QString hex() { return QString::fromLatin1(result().toHex()); }

    static QString hex_of(const QByteArray& data) {
        Md5 hash;
        hash.add(data);
        return hash.hex();
    }

private:
    void blocks(const unsigned char* data, std::size_t count);

    std::uint32_t state_[4];
    std::uint64_t length_ = 0; // bytes added
    unsigned char pending_[64];
    std::size_t pending_size_ = 0;
};
