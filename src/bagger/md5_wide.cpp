// The eight-lane MD5 steps, compiled for processors with 256-bit integer vectors; they are called only where
// the processor says it has them.
#include "bagger/md5_lanes.h"

#ifdef ORVELLE_MD5_WIDE
#include <immintrin.h>

namespace {

struct Lanes8 {
    using V = __m256i;
    static constexpr int lanes = 8;
    static V add(V x, V y) { return _mm256_add_epi32(x, y); }
    static V bxor(V x, V y) { return _mm256_xor_si256(x, y); }
    static V band(V x, V y) { return _mm256_and_si256(x, y); }
    static V bor(V x, V y) { return _mm256_or_si256(x, y); }
    static V and_not(V x, V y) { return _mm256_andnot_si256(x, y); } // ~x & y
    static V bnot(V x) { return _mm256_xor_si256(x, _mm256_set1_epi32(-1)); }
    template <int S> static V shift_left(V x) { return _mm256_slli_epi32(x, S); }
    template <int S> static V shift_right(V x) { return _mm256_srli_epi32(x, S); }
    static V constant(std::uint32_t k) { return _mm256_set1_epi32(static_cast<int>(k)); }
    static V load(const std::uint32_t* values) {
        return _mm256_loadu_si256(reinterpret_cast<const V*>(values));
    }
    static void store(std::uint32_t* values, V x) { _mm256_storeu_si256(reinterpret_cast<V*>(values), x); }
    // The words of streams 0-3 and 4-7 are gathered four by four and joined.
    static void words(const unsigned char* const* p, V* w) {
        for (int g = 0; g < 4; ++g) {
            __m128i low[4];
            __m128i high[4];
            words_4(p, g, low);
            words_4(p + 4, g, high);
            for (int i = 0; i < 4; ++i)
                w[4 * g + i] = _mm256_set_m128i(high[i], low[i]);
        }
    }
};

} // namespace

void md5_lanes::blocks_8(std::uint32_t* const* state, const unsigned char** data, std::size_t count) {
    lane_blocks<Lanes8>(state, data, count);
}
#endif
