// Version-7 values eight at a time with 256-bit vectors: the counter's low words and the random
// words are byte-swapped to big-endian lane-wise, then interleaved with the fixed first half.
//
// Compiled with -mavx2; only called once simd_level() has found AVX2.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#include "time/v7_bulk.hpp"

namespace vantor {

void write_v7_segment_avx2(uint64_t high, uint32_t first_low, size_t count, const uint32_t* random,
                           uint8_t* out) noexcept {
  const __m256i swap32 = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                          3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const uint64_t high_be = __builtin_bswap64(high);
  const __m256i first_half = _mm256_set1_epi64x(static_cast<long long>(high_be));
  const __m256i variant = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  const __m256i eight = _mm256_set1_epi32(8);
  __m256i lows = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first_low)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  size_t i = 0;
  for (; i + 8 <= count; i += 8, out += 128) {
    const __m256i word2 = _mm256_shuffle_epi8(_mm256_or_si256(lows, variant), swap32);
    const __m256i word3 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(random + i)), swap32);
    lows = _mm256_add_epi32(lows, eight);
    // Second halves of values 0, 1 | 4, 5 and 2, 3 | 6, 7 (the low and high 128-bit lanes).
    const __m256i tails01 = _mm256_unpacklo_epi32(word2, word3), tails23 = _mm256_unpackhi_epi32(word2, word3);
    const __m256i v0 = _mm256_unpacklo_epi64(first_half, tails01), v1 = _mm256_unpackhi_epi64(first_half, tails01);
    const __m256i v2 = _mm256_unpacklo_epi64(first_half, tails23), v3 = _mm256_unpackhi_epi64(first_half, tails23);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(v0, v1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(v2, v3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(v0, v1, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 96), _mm256_permute2x128_si256(v2, v3, 0x31));
  }
  for (; i < count; ++i, out += 16) {
    const uint32_t word2 = __builtin_bswap32(0x80000000u | (first_low + static_cast<uint32_t>(i)));
    const uint32_t word3 = __builtin_bswap32(random[i]);
    std::memcpy(out, &high_be, 8);
    std::memcpy(out + 8, &word2, 4);
    std::memcpy(out + 12, &word3, 4);
  }
}

}  // namespace vantor

#endif  // defined(__x86_64__)
