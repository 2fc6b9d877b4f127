// ChaCha, sixteen blocks at once with 512-bit vectors: register i holds word i of blocks 0..15,
// so column and diagonal rounds are the same lane-wise steps on different registers, and with 32
// registers the working state and the input both stay in registers for the whole call. A
// rotation is one instruction (VPROLD). The blocks are put back into their own 16 words only at
// the end: a 4x4 transpose of words inside each 128-bit lane, then a 4x4 transpose of lanes.
//
// Compiled with -mavx512f -mavx512vl; only called once simd_level() has found AVX-512. Internal
// linkage for all helpers (see chacha.hpp).
#if defined(__x86_64__)
#include <immintrin.h>

#include "random/chacha_wide.hpp"

// g++ 12 takes the "undefined" pass-through operand inside its AVX-512 intrinsics for a read of
// an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace vantor {
namespace {

inline void quarter_round(__m512i& a, __m512i& b, __m512i& c, __m512i& d) noexcept {
  a = _mm512_add_epi32(a, b); d = _mm512_xor_si512(d, a); d = _mm512_rol_epi32(d, 16);
  c = _mm512_add_epi32(c, d); b = _mm512_xor_si512(b, c); b = _mm512_rol_epi32(b, 12);
  a = _mm512_add_epi32(a, b); d = _mm512_xor_si512(d, a); d = _mm512_rol_epi32(d, 8);
  c = _mm512_add_epi32(c, d); b = _mm512_xor_si512(b, c); b = _mm512_rol_epi32(b, 7);
}

// x[0..3]: words w..w+3 of blocks 0..15, one block per 32-bit lane -> r[0..3], where the 128-bit
// lane k of r[j] holds words w..w+3 of block 4k + j.
inline void transpose_words(const __m512i* x, __m512i* r) noexcept {
  const __m512i t0 = _mm512_unpacklo_epi32(x[0], x[1]), t1 = _mm512_unpackhi_epi32(x[0], x[1]);
  const __m512i t2 = _mm512_unpacklo_epi32(x[2], x[3]), t3 = _mm512_unpackhi_epi32(x[2], x[3]);
  r[0] = _mm512_unpacklo_epi64(t0, t2);
  r[1] = _mm512_unpackhi_epi64(t0, t2);
  r[2] = _mm512_unpacklo_epi64(t1, t3);
  r[3] = _mm512_unpackhi_epi64(t1, t3);
}

// A block's words with the version and variant bits of its four values laid over them: "fixed ?
// set : words" bit by bit, the truth table with words, fixed, set as the operands A, B, C.
inline __m512i with_bits(__m512i words, __m512i fixed, __m512i set) noexcept {
  return _mm512_ternarylogic_epi32(words, fixed, set, 0xB8);
}

// How a block is written.
enum class Store { plain, streamed, streamed_by_quarter };

// Where the blocks go: plain stores, or non-temporal ones, whole (`out` 64-byte aligned) or in
// 16-byte quarters (`out` 16-byte aligned), with or without the version and variant bits of
// 16-byte values laid over each block's four values.
template <Store kStore>
struct BlockWriter {
  uint32_t* out;
  bool bits;
  __m512i fixed, set;

  void put(size_t block, __m512i words) const noexcept {
    if (bits) words = with_bits(words, fixed, set);
    uint32_t* at = out + 16 * block;
    if constexpr (kStore == Store::streamed) {
      _mm512_stream_si512(reinterpret_cast<__m512i*>(at), words);
    } else if constexpr (kStore == Store::streamed_by_quarter) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(at), _mm512_castsi512_si128(words));
      _mm_stream_si128(reinterpret_cast<__m128i*>(at + 4), _mm512_extracti32x4_epi32(words, 1));
      _mm_stream_si128(reinterpret_cast<__m128i*>(at + 8), _mm512_extracti32x4_epi32(words, 2));
      _mm_stream_si128(reinterpret_cast<__m128i*>(at + 12), _mm512_extracti32x4_epi32(words, 3));
    } else {
      _mm512_storeu_si512(at, words);
    }
  }
  void finish() const noexcept {}
};

// Plain stores for `out` 16-byte aligned but kShift words (4, 8 or 12) past the start of a 64-byte
// line, as the data of large bytes and bytearray objects are: a block stored as it is would
// straddle two lines, 10% slower into memory. The blocks are held until all sixteen are there;
// then each whole line takes the last kShift words of one block and the first 16 - kShift of the
// next, and the part-lines at the two ends are stored with masks (the rest of those lines is the
// neighbouring output's).
template <int kShift>
struct LineWriter {
  uint32_t* out;
  bool bits;
  __m512i fixed, set;
  mutable __m512i held[16];

  void put(size_t block, __m512i words) const noexcept {
    held[block] = bits ? with_bits(words, fixed, set) : words;
  }
  void finish() const noexcept {
    _mm512_mask_storeu_epi32(out, static_cast<__mmask16>((1u << (16 - kShift)) - 1), held[0]);
    uint32_t* line = out + (16 - kShift);  // 64-byte aligned
    for (int k = 1; k < 16; ++k)
      _mm512_store_si512(line + 16 * (k - 1), _mm512_alignr_epi32(held[k], held[k - 1], 16 - kShift));
    _mm512_mask_storeu_epi32(line + 16 * 15, static_cast<__mmask16>((1u << kShift) - 1),
                             _mm512_alignr_epi32(held[15], held[15], 16 - kShift));
  }
};

// g[0..3]: the four word groups (words 0-3, 4-7, 8-11, 12-15) laid out by transpose_words for the
// blocks 4k + j of one j -> the 16 words of blocks j, 4 + j, 8 + j, 12 + j.
template <class Writer>
inline void store_blocks(__m512i g0, __m512i g1, __m512i g2, __m512i g3, size_t j, const Writer& writer) noexcept {
  // 0x44 takes lanes 0-1 of each source, 0xEE lanes 2-3; then 0x88 the even lanes, 0xDD the odd.
  const __m512i low01 = _mm512_shuffle_i32x4(g0, g1, 0x44), high01 = _mm512_shuffle_i32x4(g0, g1, 0xEE);
  const __m512i low23 = _mm512_shuffle_i32x4(g2, g3, 0x44), high23 = _mm512_shuffle_i32x4(g2, g3, 0xEE);
  writer.put(j, _mm512_shuffle_i32x4(low01, low23, 0x88));
  writer.put(j + 4, _mm512_shuffle_i32x4(low01, low23, 0xDD));
  writer.put(j + 8, _mm512_shuffle_i32x4(high01, high23, 0x88));
  writer.put(j + 12, _mm512_shuffle_i32x4(high01, high23, 0xDD));
}

template <class Writer>
void blocks16(const uint32_t state[16], int rounds, const Writer& writer) noexcept {
  __m512i input[16];
  for (int i = 0; i < 16; ++i) input[i] = _mm512_set1_epi32(static_cast<int>(state[i]));
  // 64-bit block counters c + lane: a lane whose low word wrapped carries into its high word.
  const __m512i low = _mm512_add_epi32(input[12], _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __mmask16 wrapped = _mm512_cmplt_epu32_mask(low, input[12]);
  input[13] = _mm512_mask_add_epi32(input[13], wrapped, input[13], _mm512_set1_epi32(1));
  input[12] = low;

  __m512i x[16];
  for (int i = 0; i < 16; ++i) x[i] = input[i];
  for (int r = 0; r < rounds; r += 2) {
    quarter_round(x[0], x[4], x[8], x[12]);
    quarter_round(x[1], x[5], x[9], x[13]);
    quarter_round(x[2], x[6], x[10], x[14]);
    quarter_round(x[3], x[7], x[11], x[15]);
    quarter_round(x[0], x[5], x[10], x[15]);
    quarter_round(x[1], x[6], x[11], x[12]);
    quarter_round(x[2], x[7], x[8], x[13]);
    quarter_round(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) x[i] = _mm512_add_epi32(x[i], input[i]);

  __m512i groups[4][4];  // [word group][j]
  for (int g = 0; g < 4; ++g) transpose_words(x + 4 * g, groups[g]);
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) store_blocks(groups[0][j], groups[1][j], groups[2][j], groups[3][j], j, writer);
  writer.finish();
}

}  // namespace

void chacha_blocks16_avx512(const uint32_t state[16], uint32_t out[256], int rounds, WideStores stores) noexcept {
  // The same four words in each 128-bit lane.
  const __m512i fixed = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stores.fixed)));
  const __m512i set = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stores.set)));
  const bool bits = _mm512_test_epi32_mask(fixed, fixed) != 0;
  const uintptr_t address = reinterpret_cast<uintptr_t>(out);
  if (stores.streaming && address % 64 == 0)
    return blocks16(state, rounds, BlockWriter<Store::streamed>{out, bits, fixed, set});
  if (stores.streaming && address % 16 == 0)
    return blocks16(state, rounds, BlockWriter<Store::streamed_by_quarter>{out, bits, fixed, set});
  switch (address % 64) {
    case 16: return blocks16(state, rounds, LineWriter<4>{out, bits, fixed, set, {}});
    case 32: return blocks16(state, rounds, LineWriter<8>{out, bits, fixed, set, {}});
    case 48: return blocks16(state, rounds, LineWriter<12>{out, bits, fixed, set, {}});
    default: blocks16(state, rounds, BlockWriter<Store::plain>{out, bits, fixed, set});
  }
}

void chacha_blocks16_avx512(const uint32_t state[16], uint32_t out[256], int rounds) noexcept {
  chacha_blocks16_avx512(state, out, rounds, WideStores{});
}

}  // namespace vantor

#endif  // defined(__x86_64__)
