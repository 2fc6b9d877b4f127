// ChaCha, eight blocks at once with 256-bit vectors: register i holds word i of blocks 0..7, so
// column and diagonal rounds are the same lane-wise steps on different registers. The blocks
// are transposed back to their own 16 words only at the end, in two 8x8 transposes.
//
// Sixteen rows of state and the temporaries of two quarter rounds do not fit in AVX2's sixteen
// registers. Rather than leaving the compiler to spill what it likes in every step, two of the
// four rows c (words 8-11) wait in memory while the other two are in use: each pair of quarter
// rounds needs only two of them, and the order column 0-1, column 2-3, diagonal (c2, c3),
// diagonal (c0, c1) swaps them twice per double round.
//
// Compiled with -mavx2; only called once simd_level() has found AVX2. Internal linkage for all
// helpers (see chacha.hpp).
#if defined(__x86_64__)
#include <immintrin.h>

#include "random/chacha_wide.hpp"

namespace vantor {
namespace {

template <int n>
inline __m256i rotl(__m256i v) noexcept {
  if constexpr (n == 16) {
    const __m256i bytes = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                           2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    return _mm256_shuffle_epi8(v, bytes);
  } else if constexpr (n == 8) {
    const __m256i bytes = _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14,
                                           3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    return _mm256_shuffle_epi8(v, bytes);
  } else {
    return _mm256_or_si256(_mm256_slli_epi32(v, n), _mm256_srli_epi32(v, 32 - n));
  }
}

// Two independent quarter rounds, step by step: each step of one depends on the step before it,
// so interleaving gives the CPU two chains to overlap.
inline void quarter_round2(__m256i& a, __m256i& b, __m256i& c, __m256i& d, __m256i& e, __m256i& f, __m256i& g,
                           __m256i& h) noexcept {
  a = _mm256_add_epi32(a, b); e = _mm256_add_epi32(e, f);
  d = _mm256_xor_si256(d, a); h = _mm256_xor_si256(h, e);
  d = rotl<16>(d);            h = rotl<16>(h);
  c = _mm256_add_epi32(c, d); g = _mm256_add_epi32(g, h);
  b = _mm256_xor_si256(b, c); f = _mm256_xor_si256(f, g);
  b = rotl<12>(b);            f = rotl<12>(f);
  a = _mm256_add_epi32(a, b); e = _mm256_add_epi32(e, f);
  d = _mm256_xor_si256(d, a); h = _mm256_xor_si256(h, e);
  d = rotl<8>(d);             h = rotl<8>(h);
  c = _mm256_add_epi32(c, d); g = _mm256_add_epi32(g, h);
  b = _mm256_xor_si256(b, c); f = _mm256_xor_si256(f, g);
  b = rotl<7>(b);             f = rotl<7>(f);
}

// How a row of eight words is written.
enum class Store { plain, streamed, streamed_by_half };

// Where the blocks go: plain stores, or non-temporal ones, whole (`out` 32-byte aligned) or in
// 16-byte halves (`out` 16-byte aligned), with or without the version and variant bits of
// 16-byte values laid over each pair of values.
template <Store kStore>
struct RowWriter {
  uint32_t* out;
  bool bits;
  __m256i keep, set;

  // Words `word`..`word` + 7 of block `block`.
  void put(size_t block, size_t word, __m256i words) const noexcept {
    if (bits) words = _mm256_or_si256(_mm256_and_si256(words, keep), set);
    uint32_t* at = out + 16 * block + word;
    if constexpr (kStore == Store::streamed) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(at), words);
    } else if constexpr (kStore == Store::streamed_by_half) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(words));
      _mm_stream_si128(reinterpret_cast<__m128i*>(at + 4), _mm256_extracti128_si256(words, 1));
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), words);
    }
  }
};

// x[0..7]: word w0+k of blocks b0..b0+7 in register k -> words w0..w0+7 of those blocks.
template <class Writer>
inline void transpose_store(const __m256i* x, size_t b0, size_t w0, const Writer& writer) noexcept {
  const __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]), t1 = _mm256_unpackhi_epi32(x[0], x[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]), t3 = _mm256_unpackhi_epi32(x[2], x[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(x[4], x[5]), t5 = _mm256_unpackhi_epi32(x[4], x[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(x[6], x[7]), t7 = _mm256_unpackhi_epi32(x[6], x[7]);
  // u_j: words 0-3 (low lane: block j, high lane: block j + 4); v_j the same for words 4-7.
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i v0 = _mm256_unpacklo_epi64(t4, t6), v1 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i v2 = _mm256_unpacklo_epi64(t5, t7), v3 = _mm256_unpackhi_epi64(t5, t7);
  const __m256i rows[4][2] = {{u0, v0}, {u1, v1}, {u2, v2}, {u3, v3}};
  for (size_t j = 0; j < 4; ++j) {
    writer.put(b0 + j, w0, _mm256_permute2x128_si256(rows[j][0], rows[j][1], 0x20));
    writer.put(b0 + j + 4, w0, _mm256_permute2x128_si256(rows[j][0], rows[j][1], 0x31));
  }
}

// Words 12 and 13 of blocks c + first .. c + first + 7: 64-bit block counters per lane, the low
// word carrying into the high one.
inline void set_counters(const uint32_t state[16], int first, __m256i& word12, __m256i& word13) noexcept {
  const __m256i start = _mm256_set1_epi32(static_cast<int>(state[12]));
  const __m256i low = _mm256_add_epi32(start, _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  // Unsigned low < start means the addition wrapped: compare with the sign bit flipped.
  const __m256i wrapped = _mm256_cmpgt_epi32(_mm256_xor_si256(start, sign), _mm256_xor_si256(low, sign));
  word13 = _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(state[13])), wrapped);  // wrapped lanes: -1
  word12 = low;
}

// The blocks c + first .. c + first + 7, written by `writer` as blocks first .. first + 7.
template <class Writer>
void blocks8(const uint32_t state[16], int first, int rounds, const Writer& writer) noexcept {
  auto word = [state](int i) { return _mm256_set1_epi32(static_cast<int>(state[i])); };
  __m256i word12, word13;
  set_counters(state, first, word12, word13);
  __m256i a0 = word(0), a1 = word(1), a2 = word(2), a3 = word(3);
  __m256i b0 = word(4), b1 = word(5), b2 = word(6), b3 = word(7);
  __m256i d0 = word12, d1 = word13, d2 = word(14), d3 = word(15);
  // Rows c0-c3. Its address escapes into an empty asm statement, so that the compiler keeps it in
  // memory instead of splitting it into registers.
  alignas(32) __m256i c[4] = {word(8), word(9), word(10), word(11)};
  asm volatile("" : : "r"(c) : "memory");
  __m256i p = c[0], q = c[1];  // the two rows c in registers
  for (int r = 0; r < rounds; r += 2) {
    quarter_round2(a0, b0, p, d0, a1, b1, q, d1);
    c[0] = p, c[1] = q, p = c[2], q = c[3];
    quarter_round2(a2, b2, p, d2, a3, b3, q, d3);
    quarter_round2(a0, b1, p, d3, a1, b2, q, d0);
    c[2] = p, c[3] = q, p = c[0], q = c[1];
    quarter_round2(a2, b3, p, d1, a3, b0, q, d2);
  }
  __m256i x[16] = {a0, a1, a2, a3, b0, b1, b2, b3, p, q, c[2], c[3], d0, d1, d2, d3};
  set_counters(state, first, word12, word13);
  for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], i == 12 ? word12 : i == 13 ? word13 : word(i));
  transpose_store(x, first, 0, writer);
  transpose_store(x + 8, first, 8, writer);
}

}  // namespace

void chacha_blocks8_avx2(const uint32_t state[16], uint32_t out[128], int rounds) noexcept {
  blocks8(state, 0, rounds, RowWriter<Store::plain>{out, false, {}, {}});
}

void chacha_blocks16_avx2(const uint32_t state[16], uint32_t out[256], int rounds, WideStores stores) noexcept {
  // The same four words in each 128-bit lane.
  const __m128i fixed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stores.fixed));
  const __m256i keep = _mm256_xor_si256(_mm256_broadcastsi128_si256(fixed), _mm256_set1_epi32(-1));
  const __m256i set = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stores.set)));
  const bool bits = !_mm_testz_si128(fixed, fixed);
  const uintptr_t address = reinterpret_cast<uintptr_t>(out);
  auto run = [&](const auto& writer) {
    blocks8(state, 0, rounds, writer);
    blocks8(state, 8, rounds, writer);
  };
  if (stores.streaming && address % 32 == 0) return run(RowWriter<Store::streamed>{out, bits, keep, set});
  if (stores.streaming && address % 16 == 0) return run(RowWriter<Store::streamed_by_half>{out, bits, keep, set});
  run(RowWriter<Store::plain>{out, bits, keep, set});
}

void chacha_blocks16_avx2(const uint32_t state[16], uint32_t out[256], int rounds) noexcept {
  chacha_blocks16_avx2(state, out, rounds, WideStores{});
}

}  // namespace vantor

#endif  // defined(__x86_64__)
