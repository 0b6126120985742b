#pragma once
// The MD5 steps over vectors of streams, one stream in each 32-bit lane of a vector: the steps are those of
// one stream, and the several chains of dependent operations go through the processor at once, which one
// stream cannot make it do. Included by the MD5's own sources only, each with the vector operations it is
// compiled for; what is defined here is local to the file that includes it, so that code compiled for one
// processor is never taken by another file.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ORVELLE_MD5_SSE2 1
#include <emmintrin.h>
#endif

namespace md5_lanes {

// Hashes `count` blocks of each of eight streams side by side on a processor with 256-bit integer vectors
// (where `wide_lanes()` says so); `state[i]` is stream i's state and `data[i]` its data, which is moved on
// past the blocks.
void blocks_8(std::uint32_t* const* state, const unsigned char** data, std::size_t count);

} // namespace md5_lanes

namespace {

constexpr std::uint32_t round_constants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// `O` gives the vector type `V`, its lane count `lanes`, and the operations on all lanes at once.
template <class O, int S> inline typename O::V lane_rotate(typename O::V x) {
    return O::bor(O::template shift_left<S>(x), O::template shift_right<32 - S>(x));
}

template <class O, int S>
inline void lane_f(typename O::V& a, typename O::V b, typename O::V c, typename O::V d, typename O::V m) {
    a = O::add(a, m);
    a = O::add(a, O::bxor(O::band(O::bxor(c, d), b), d));
    a = O::add(lane_rotate<O, S>(a), b);
}

// (b & d) | (c & ~d): the two parts share no bit and are added one by one.
template <class O, int S>
inline void lane_g(typename O::V& a, typename O::V b, typename O::V c, typename O::V d, typename O::V m) {
    a = O::add(a, m);
    a = O::add(a, O::and_not(d, c));
    a = O::add(a, O::band(b, d));
    a = O::add(lane_rotate<O, S>(a), b);
}

template <class O, int S>
inline void lane_h(typename O::V& a, typename O::V b, typename O::V c, typename O::V d, typename O::V m) {
    a = O::add(a, m);
    a = O::add(a, O::bxor(O::bxor(c, d), b));
    a = O::add(lane_rotate<O, S>(a), b);
}

template <class O, int S>
inline void lane_i(typename O::V& a, typename O::V b, typename O::V c, typename O::V d, typename O::V m) {
    a = O::add(a, m);
    a = O::add(a, O::bxor(O::bor(b, O::bnot(d)), c));
    a = O::add(lane_rotate<O, S>(a), b);
}

// `count` blocks of each of `O::lanes` streams.
template <class O> void lane_blocks(std::uint32_t* const* state, const unsigned char** p, std::size_t count) {
    using V = typename O::V;
    V h[4];
    for (int word = 0; word < 4; ++word) {
        std::uint32_t values[O::lanes];
        for (int lane = 0; lane < O::lanes; ++lane)
            values[lane] = state[lane][word];
        h[word] = O::load(values);
    }
    for (; count > 0; --count) {
        V w[16];
        O::words(p, w);
        for (int lane = 0; lane < O::lanes; ++lane)
            p[lane] += 64;
        V a = h[0];
        V b = h[1];
        V c = h[2];
        V d = h[3];

        lane_f<O, 7>(a, b, c, d, O::add(w[0], O::constant(round_constants[0])));
        lane_f<O, 12>(d, a, b, c, O::add(w[1], O::constant(round_constants[1])));
        lane_f<O, 17>(c, d, a, b, O::add(w[2], O::constant(round_constants[2])));
        lane_f<O, 22>(b, c, d, a, O::add(w[3], O::constant(round_constants[3])));
        lane_f<O, 7>(a, b, c, d, O::add(w[4], O::constant(round_constants[4])));
        lane_f<O, 12>(d, a, b, c, O::add(w[5], O::constant(round_constants[5])));
        lane_f<O, 17>(c, d, a, b, O::add(w[6], O::constant(round_constants[6])));
        lane_f<O, 22>(b, c, d, a, O::add(w[7], O::constant(round_constants[7])));
        lane_f<O, 7>(a, b, c, d, O::add(w[8], O::constant(round_constants[8])));
        lane_f<O, 12>(d, a, b, c, O::add(w[9], O::constant(round_constants[9])));
        lane_f<O, 17>(c, d, a, b, O::add(w[10], O::constant(round_constants[10])));
        lane_f<O, 22>(b, c, d, a, O::add(w[11], O::constant(round_constants[11])));
        lane_f<O, 7>(a, b, c, d, O::add(w[12], O::constant(round_constants[12])));
        lane_f<O, 12>(d, a, b, c, O::add(w[13], O::constant(round_constants[13])));
        lane_f<O, 17>(c, d, a, b, O::add(w[14], O::constant(round_constants[14])));
        lane_f<O, 22>(b, c, d, a, O::add(w[15], O::constant(round_constants[15])));
        lane_g<O, 5>(a, b, c, d, O::add(w[1], O::constant(round_constants[16])));
        lane_g<O, 9>(d, a, b, c, O::add(w[6], O::constant(round_constants[17])));
        lane_g<O, 14>(c, d, a, b, O::add(w[11], O::constant(round_constants[18])));
        lane_g<O, 20>(b, c, d, a, O::add(w[0], O::constant(round_constants[19])));
        lane_g<O, 5>(a, b, c, d, O::add(w[5], O::constant(round_constants[20])));
        lane_g<O, 9>(d, a, b, c, O::add(w[10], O::constant(round_constants[21])));
        lane_g<O, 14>(c, d, a, b, O::add(w[15], O::constant(round_constants[22])));
        lane_g<O, 20>(b, c, d, a, O::add(w[4], O::constant(round_constants[23])));
        lane_g<O, 5>(a, b, c, d, O::add(w[9], O::constant(round_constants[24])));
        lane_g<O, 9>(d, a, b, c, O::add(w[14], O::constant(round_constants[25])));
        lane_g<O, 14>(c, d, a, b, O::add(w[3], O::constant(round_constants[26])));
        lane_g<O, 20>(b, c, d, a, O::add(w[8], O::constant(round_constants[27])));
        lane_g<O, 5>(a, b, c, d, O::add(w[13], O::constant(round_constants[28])));
        lane_g<O, 9>(d, a, b, c, O::add(w[2], O::constant(round_constants[29])));
        lane_g<O, 14>(c, d, a, b, O::add(w[7], O::constant(round_constants[30])));
        lane_g<O, 20>(b, c, d, a, O::add(w[12], O::constant(round_constants[31])));
        lane_h<O, 4>(a, b, c, d, O::add(w[5], O::constant(round_constants[32])));
        lane_h<O, 11>(d, a, b, c, O::add(w[8], O::constant(round_constants[33])));
        lane_h<O, 16>(c, d, a, b, O::add(w[11], O::constant(round_constants[34])));
        lane_h<O, 23>(b, c, d, a, O::add(w[14], O::constant(round_constants[35])));
        lane_h<O, 4>(a, b, c, d, O::add(w[1], O::constant(round_constants[36])));
        lane_h<O, 11>(d, a, b, c, O::add(w[4], O::constant(round_constants[37])));
        lane_h<O, 16>(c, d, a, b, O::add(w[7], O::constant(round_constants[38])));
        lane_h<O, 23>(b, c, d, a, O::add(w[10], O::constant(round_constants[39])));
        lane_h<O, 4>(a, b, c, d, O::add(w[13], O::constant(round_constants[40])));
        lane_h<O, 11>(d, a, b, c, O::add(w[0], O::constant(round_constants[41])));
        lane_h<O, 16>(c, d, a, b, O::add(w[3], O::constant(round_constants[42])));
        lane_h<O, 23>(b, c, d, a, O::add(w[6], O::constant(round_constants[43])));
        lane_h<O, 4>(a, b, c, d, O::add(w[9], O::constant(round_constants[44])));
        lane_h<O, 11>(d, a, b, c, O::add(w[12], O::constant(round_constants[45])));
        lane_h<O, 16>(c, d, a, b, O::add(w[15], O::constant(round_constants[46])));
        lane_h<O, 23>(b, c, d, a, O::add(w[2], O::constant(round_constants[47])));
        lane_i<O, 6>(a, b, c, d, O::add(w[0], O::constant(round_constants[48])));
        lane_i<O, 10>(d, a, b, c, O::add(w[7], O::constant(round_constants[49])));
        lane_i<O, 15>(c, d, a, b, O::add(w[14], O::constant(round_constants[50])));
        lane_i<O, 21>(b, c, d, a, O::add(w[5], O::constant(round_constants[51])));
        lane_i<O, 6>(a, b, c, d, O::add(w[12], O::constant(round_constants[52])));
        lane_i<O, 10>(d, a, b, c, O::add(w[3], O::constant(round_constants[53])));
        lane_i<O, 15>(c, d, a, b, O::add(w[10], O::constant(round_constants[54])));
        lane_i<O, 21>(b, c, d, a, O::add(w[1], O::constant(round_constants[55])));
        lane_i<O, 6>(a, b, c, d, O::add(w[8], O::constant(round_constants[56])));
        lane_i<O, 10>(d, a, b, c, O::add(w[15], O::constant(round_constants[57])));
        lane_i<O, 15>(c, d, a, b, O::add(w[6], O::constant(round_constants[58])));
        lane_i<O, 21>(b, c, d, a, O::add(w[13], O::constant(round_constants[59])));
        lane_i<O, 6>(a, b, c, d, O::add(w[4], O::constant(round_constants[60])));
        lane_i<O, 10>(d, a, b, c, O::add(w[11], O::constant(round_constants[61])));
        lane_i<O, 15>(c, d, a, b, O::add(w[2], O::constant(round_constants[62])));
        lane_i<O, 21>(b, c, d, a, O::add(w[9], O::constant(round_constants[63])));
        h[0] = O::add(h[0], a);
        h[1] = O::add(h[1], b);
        h[2] = O::add(h[2], c);
        h[3] = O::add(h[3], d);
    }
    for (int word = 0; word < 4; ++word) {
        std::uint32_t values[O::lanes];
        O::store(values, h[word]);
        for (int lane = 0; lane < O::lanes; ++lane)
            state[lane][word] = values[lane];
    }
}

#ifdef ORVELLE_MD5_SSE2
// Words 4g .. 4g+3 of the current block of streams p[0] .. p[3], one stream in each lane.
inline void words_4(const unsigned char* const* p, int g, __m128i* w) {
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[0] + 16 * g));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[1] + 16 * g));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[2] + 16 * g));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[3] + 16 * g));
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
    const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
    const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
    w[0] = _mm_unpacklo_epi64(t0, t1);
    w[1] = _mm_unpackhi_epi64(t0, t1);
    w[2] = _mm_unpacklo_epi64(t2, t3);
    w[3] = _mm_unpackhi_epi64(t2, t3);
}
#endif

} // namespace
