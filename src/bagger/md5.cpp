#include "bagger/md5.h"

#include "bagger/md5_lanes.h"

#include <algorithm>
#include <cstring>

namespace {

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

#ifdef ORVELLE_MD5_SSE2
struct Lanes4 {
    using V = __m128i;
    static constexpr int lanes = 4;
    static V add(V x, V y) { return _mm_add_epi32(x, y); }
    static V bxor(V x, V y) { return _mm_xor_si128(x, y); }
    static V band(V x, V y) { return _mm_and_si128(x, y); }
    static V bor(V x, V y) { return _mm_or_si128(x, y); }
    static V and_not(V x, V y) { return _mm_andnot_si128(x, y); } // ~x & y
    static V bnot(V x) { return _mm_xor_si128(x, _mm_set1_epi32(-1)); }
    template <int S> static V shift_left(V x) { return _mm_slli_epi32(x, S); }
    template <int S> static V shift_right(V x) { return _mm_srli_epi32(x, S); }
    static V constant(std::uint32_t k) { return _mm_set1_epi32(static_cast<int>(k)); }
    static V load(const std::uint32_t* values) { return _mm_loadu_si128(reinterpret_cast<const V*>(values)); }
    static void store(std::uint32_t* values, V x) { _mm_storeu_si128(reinterpret_cast<V*>(values), x); }
    static void words(const unsigned char* const* p, V* w) {
        for (int g = 0; g < 4; ++g)
            words_4(p, g, w + 4 * g);
    }
};
#endif

// Whether this processor runs the eight-lane steps.
bool eight_lanes() {
#if defined(ORVELLE_MD5_WIDE) && (defined(__GNUC__) || defined(__clang__))
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
#else
    return false;
#endif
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

        step_f(a, b, c, d, w[0] + round_constants[0], 7);
        step_f(d, a, b, c, w[1] + round_constants[1], 12);
        step_f(c, d, a, b, w[2] + round_constants[2], 17);
        step_f(b, c, d, a, w[3] + round_constants[3], 22);
        step_f(a, b, c, d, w[4] + round_constants[4], 7);
        step_f(d, a, b, c, w[5] + round_constants[5], 12);
        step_f(c, d, a, b, w[6] + round_constants[6], 17);
        step_f(b, c, d, a, w[7] + round_constants[7], 22);
        step_f(a, b, c, d, w[8] + round_constants[8], 7);
        step_f(d, a, b, c, w[9] + round_constants[9], 12);
        step_f(c, d, a, b, w[10] + round_constants[10], 17);
        step_f(b, c, d, a, w[11] + round_constants[11], 22);
        step_f(a, b, c, d, w[12] + round_constants[12], 7);
        step_f(d, a, b, c, w[13] + round_constants[13], 12);
        step_f(c, d, a, b, w[14] + round_constants[14], 17);
        step_f(b, c, d, a, w[15] + round_constants[15], 22);

        step_g(a, b, c, d, w[1] + round_constants[16], 5);
        step_g(d, a, b, c, w[6] + round_constants[17], 9);
        step_g(c, d, a, b, w[11] + round_constants[18], 14);
        step_g(b, c, d, a, w[0] + round_constants[19], 20);
        step_g(a, b, c, d, w[5] + round_constants[20], 5);
        step_g(d, a, b, c, w[10] + round_constants[21], 9);
        step_g(c, d, a, b, w[15] + round_constants[22], 14);
        step_g(b, c, d, a, w[4] + round_constants[23], 20);
        step_g(a, b, c, d, w[9] + round_constants[24], 5);
        step_g(d, a, b, c, w[14] + round_constants[25], 9);
        step_g(c, d, a, b, w[3] + round_constants[26], 14);
        step_g(b, c, d, a, w[8] + round_constants[27], 20);
        step_g(a, b, c, d, w[13] + round_constants[28], 5);
        step_g(d, a, b, c, w[2] + round_constants[29], 9);
        step_g(c, d, a, b, w[7] + round_constants[30], 14);
        step_g(b, c, d, a, w[12] + round_constants[31], 20);

        step_h(a, b, c, d, w[5] + round_constants[32], 4);
        step_h(d, a, b, c, w[8] + round_constants[33], 11);
        step_h(c, d, a, b, w[11] + round_constants[34], 16);
        step_h(b, c, d, a, w[14] + round_constants[35], 23);
        step_h(a, b, c, d, w[1] + round_constants[36], 4);
        step_h(d, a, b, c, w[4] + round_constants[37], 11);
        step_h(c, d, a, b, w[7] + round_constants[38], 16);
        step_h(b, c, d, a, w[10] + round_constants[39], 23);
        step_h(a, b, c, d, w[13] + round_constants[40], 4);
        step_h(d, a, b, c, w[0] + round_constants[41], 11);
        step_h(c, d, a, b, w[3] + round_constants[42], 16);
        step_h(b, c, d, a, w[6] + round_constants[43], 23);
        step_h(a, b, c, d, w[9] + round_constants[44], 4);
        step_h(d, a, b, c, w[12] + round_constants[45], 11);
        step_h(c, d, a, b, w[15] + round_constants[46], 16);
        step_h(b, c, d, a, w[2] + round_constants[47], 23);

        step_i(a, b, c, d, w[0] + round_constants[48], 6);
        step_i(d, a, b, c, w[7] + round_constants[49], 10);
        step_i(c, d, a, b, w[14] + round_constants[50], 15);
        step_i(b, c, d, a, w[5] + round_constants[51], 21);
        step_i(a, b, c, d, w[12] + round_constants[52], 6);
        step_i(d, a, b, c, w[3] + round_constants[53], 10);
        step_i(c, d, a, b, w[10] + round_constants[54], 15);
        step_i(b, c, d, a, w[1] + round_constants[55], 21);
        step_i(a, b, c, d, w[8] + round_constants[56], 6);
        step_i(d, a, b, c, w[15] + round_constants[57], 10);
        step_i(c, d, a, b, w[6] + round_constants[58], 15);
        step_i(b, c, d, a, w[13] + round_constants[59], 21);
        step_i(a, b, c, d, w[4] + round_constants[60], 6);
        step_i(d, a, b, c, w[11] + round_constants[61], 10);
        step_i(c, d, a, b, w[2] + round_constants[62], 15);
        step_i(b, c, d, a, w[9] + round_constants[63], 21);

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

void Md5::add_together(Md5* const* hashes, const char* const* data, const qint64* lengths, int count) {
    // Each stream's pending bytes are made a block first, and its last part short of a block is left pending,
    // by the plain path; the whole blocks between go side by side where there are enough streams for it.
    while (count > 0) {
        const int group = std::min(count, lanes);
        const unsigned char* p[lanes];
        std::size_t blocks_left[lanes];
        for (int i = 0; i < group; ++i) {
            Md5& hash = *hashes[i];
            p[i] = reinterpret_cast<const unsigned char*>(data[i]);
            std::size_t size = lengths[i] > 0 ? static_cast<std::size_t>(lengths[i]) : 0;
            if (hash.pending_size_ > 0) {
                const std::size_t take = std::min(size, sizeof hash.pending_ - hash.pending_size_);
                hash.add(data[i], static_cast<qint64>(take));
                p[i] += take;
                size -= take;
            }
            blocks_left[i] = size / 64;
        }
#ifdef ORVELLE_MD5_SSE2
        for (;;) {
            int active[lanes];
            int found = 0;
            for (int i = 0; i < group; ++i)
                if (blocks_left[i] > 0)
                    active[found++] = i;
            // Side by side, the streams take as long as one stream of the lanes' width: fewer than three are
            // quicker one after the other.
            const int width = found >= 5 && eight_lanes() ? 8 : found >= 3 ? 4 : 0;
            if (width == 0)
                break;
            const int used = std::min(found, width);
            std::size_t common = SIZE_MAX;
            for (int lane = 0; lane < used; ++lane)
                common = std::min(common, blocks_left[active[lane]]);
            // Lanes without a stream hash a copy of the first one into a state of their own.
            std::uint32_t spare[lanes][4];
            std::uint32_t* state[lanes];
            const unsigned char* lane_data[lanes];
            for (int lane = 0; lane < width; ++lane) {
                if (lane < used) {
                    state[lane] = hashes[active[lane]]->state_;
                    lane_data[lane] = p[active[lane]];
                } else {
                    std::memcpy(spare[lane], hashes[active[0]]->state_, sizeof spare[lane]);
                    state[lane] = spare[lane];
                    lane_data[lane] = p[active[0]];
                }
            }
#ifdef ORVELLE_MD5_WIDE
            if (width == 8)
                md5_lanes::blocks_8(state, lane_data, common);
            else
#endif
                lane_blocks<Lanes4>(state, lane_data, common);
            for (int lane = 0; lane < used; ++lane) {
                const int i = active[lane];
                p[i] += common * 64;
                blocks_left[i] -= common;
                hashes[i]->length_ += common * 64;
            }
        }
#endif
        for (int i = 0; i < group; ++i) {
            const auto done = static_cast<qint64>(p[i] - reinterpret_cast<const unsigned char*>(data[i]));
            hashes[i]->add(reinterpret_cast<const char*>(p[i]), std::max<qint64>(lengths[i], 0) - done);
        }
        hashes += group;
        data += group;
        lengths += group;
        count -= group;
    }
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
