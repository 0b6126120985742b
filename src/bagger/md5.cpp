#include "bagger/md5.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

inline std::uint32_t rotate(std::uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

// Marks a sum as done, so that the compiler does not reorder the additions of a step and put the one that
// waits for the step before anywhere but last (some compilers do, and lose the gain).
inline void settled(std::uint32_t& x) {
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(x));
#endif
}

inline std::uint32_t load(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// In each step only `b` comes from the step before. Everything else (the word, the constant, the parts of
// the round's function that do not use `b`) is added to `a` first, so that the chain through `b` is as few
// operations long as the function allows.
inline void step_f(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t m,
                   int s) {
    a += m;
    settled(a);
    a += ((c ^ d) & b) ^ d;
    a = rotate(a, s) + b;
}

// (b & d) | (c & ~d): the two parts share no bit, so they may be added one by one, and (c & ~d) does not
// wait for b.
inline void step_g(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t m,
                   int s) {
    a += m;
    a += c & ~d;
    settled(a);
    a += b & d;
    a = rotate(a, s) + b;
}

inline void step_h(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t m,
                   int s) {
    a += m;
    settled(a);
    a += (c ^ d) ^ b;
    a = rotate(a, s) + b;
}

inline void step_i(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t m,
                   int s) {
    a += m;
    settled(a);
    a += (b | ~d) ^ c;
    a = rotate(a, s) + b;
}

} // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::blocks(const unsigned char* data, std::size_t count) {
    std::uint32_t h0 = state_[0];
    std::uint32_t h1 = state_[1];
    std::uint32_t h2 = state_[2];
    std::uint32_t h3 = state_[3];
    for (; count > 0; --count, data += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = load(data + 4 * i);
        std::uint32_t a = h0;
        std::uint32_t b = h1;
        std::uint32_t c = h2;
        std::uint32_t d = h3;

        step_f(a, b, c, d, w[0] + K[0], 7);
        step_f(d, a, b, c, w[1] + K[1], 12);
        step_f(c, d, a, b, w[2] + K[2], 17);
        step_f(b, c, d, a, w[3] + K[3], 22);
        step_f(a, b, c, d, w[4] + K[4], 7);
        step_f(d, a, b, c, w[5] + K[5], 12);
        step_f(c, d, a, b, w[6] + K[6], 17);
        step_f(b, c, d, a, w[7] + K[7], 22);
        step_f(a, b, c, d, w[8] + K[8], 7);
        step_f(d, a, b, c, w[9] + K[9], 12);
        step_f(c, d, a, b, w[10] + K[10], 17);
        step_f(b, c, d, a, w[11] + K[11], 22);
        step_f(a, b, c, d, w[12] + K[12], 7);
        step_f(d, a, b, c, w[13] + K[13], 12);
        step_f(c, d, a, b, w[14] + K[14], 17);
        step_f(b, c, d, a, w[15] + K[15], 22);

        step_g(a, b, c, d, w[1] + K[16], 5);
        step_g(d, a, b, c, w[6] + K[17], 9);
        step_g(c, d, a, b, w[11] + K[18], 14);
        step_g(b, c, d, a, w[0] + K[19], 20);
        step_g(a, b, c, d, w[5] + K[20], 5);
        step_g(d, a, b, c, w[10] + K[21], 9);
        step_g(c, d, a, b, w[15] + K[22], 14);
        step_g(b, c, d, a, w[4] + K[23], 20);
        step_g(a, b, c, d, w[9] + K[24], 5);
        step_g(d, a, b, c, w[14] + K[25], 9);
        step_g(c, d, a, b, w[3] + K[26], 14);
        step_g(b, c, d, a, w[8] + K[27], 20);
        step_g(a, b, c, d, w[13] + K[28], 5);
        step_g(d, a, b, c, w[2] + K[29], 9);
        step_g(c, d, a, b, w[7] + K[30], 14);
        step_g(b, c, d, a, w[12] + K[31], 20);

        step_h(a, b, c, d, w[5] + K[32], 4);
        step_h(d, a, b, c, w[8] + K[33], 11);
        step_h(c, d, a, b, w[11] + K[34], 16);
        step_h(b, c, d, a, w[14] + K[35], 23);
        step_h(a, b, c, d, w[1] + K[36], 4);
        step_h(d, a, b, c, w[4] + K[37], 11);
        step_h(c, d, a, b, w[7] + K[38], 16);
        step_h(b, c, d, a, w[10] + K[39], 23);
        step_h(a, b, c, d, w[13] + K[40], 4);
        step_h(d, a, b, c, w[0] + K[41], 11);
        step_h(c, d, a, b, w[3] + K[42], 16);
        step_h(b, c, d, a, w[6] + K[43], 23);
        step_h(a, b, c, d, w[9] + K[44], 4);
        step_h(d, a, b, c, w[12] + K[45], 11);
        step_h(c, d, a, b, w[15] + K[46], 16);
        step_h(b, c, d, a, w[2] + K[47], 23);

        step_i(a, b, c, d, w[0] + K[48], 6);
        step_i(d, a, b, c, w[7] + K[49], 10);
        step_i(c, d, a, b, w[14] + K[50], 15);
        step_i(b, c, d, a, w[5] + K[51], 21);
        step_i(a, b, c, d, w[12] + K[52], 6);
        step_i(d, a, b, c, w[3] + K[53], 10);
        step_i(c, d, a, b, w[10] + K[54], 15);
        step_i(b, c, d, a, w[1] + K[55], 21);
        step_i(a, b, c, d, w[8] + K[56], 6);
        step_i(d, a, b, c, w[15] + K[57], 10);
        step_i(c, d, a, b, w[6] + K[58], 15);
        step_i(b, c, d, a, w[13] + K[59], 21);
        step_i(a, b, c, d, w[4] + K[60], 6);
        step_i(d, a, b, c, w[11] + K[61], 10);
        step_i(c, d, a, b, w[2] + K[62], 15);
        step_i(b, c, d, a, w[9] + K[63], 21);

        h0 += a;
        h1 += b;
        h2 += c;
        h3 += d;
    }
    state_[0] = h0;
    state_[1] = h1;
    state_[2] = h2;
    state_[3] = h3;
}

void Md5::add(const char* data, qint64 length) {
    if (length <= 0)
        return;
    auto bytes = reinterpret_cast<const unsigned char*>(data);
    auto size = static_cast<std::size_t>(length);
    length_ += size;
    if (pending_size_ > 0) {
        const std::size_t take = std::min(size, sizeof pending_ - pending_size_);
        std::memcpy(pending_ + pending_size_, bytes, take);
        pending_size_ += take;
        bytes += take;
        size -= take;
        if (pending_size_ < sizeof pending_)
            return;
        blocks(pending_, 1);
        pending_size_ = 0;
    }
    blocks(bytes, size / 64);
    bytes += size / 64 * 64;
    size %= 64;
    std::memcpy(pending_, bytes, size);
    pending_size_ = size;
}

QByteArray Md5::result() {
    const std::uint64_t bits = length_ * 8;
    unsigned char tail[128] = {};
    std::memcpy(tail, pending_, pending_size_);
    tail[pending_size_] = 0x80;
    const std::size_t total = pending_size_ + 1 + 8 <= 64 ? 64 : 128;
    for (int i = 0; i < 8; ++i)
        tail[total - 8 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits >> (8 * i));
    blocks(tail, total / 64);
    pending_size_ = 0;
    QByteArray digest(16, '\0');
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<char>(state_[i] >> (8 * j));
    return digest;
}
