// ThreadRng::fill_bytes: the generator's keystream written straight into a large buffer, for bulk
// generation. Same words in the same order as draw_u32 would hand out; only the copy through the
// generator's own 64-word buffer is skipped. Also the bulk version-4 values made from it.
#include "random/bulk_fill.hpp"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>  // SSE2, part of x86-64 itself
#endif

#include "core/byte_order.hpp"
#include "core/panic.hpp"
#include "platform/platform.hpp"
#include "random/chacha.hpp"
#include "random/chacha_wide.hpp"
#include "random/version_bits.hpp"

namespace vantor {
namespace {

constexpr size_t kBlockBytes = 64;
constexpr size_t kValueBytes = 16;
constexpr size_t kWidestBlocks = 16;

// The most blocks one call computes at this level: 16 with AVX-512 or AVX2 (two groups of eight,
// which also set the version bits as they store), else 4 through the usual dispatch.
size_t widest_step(SimdLevel level) noexcept {
  return level == SimdLevel::avx512 || level == SimdLevel::avx2 ? 16 : 4;
}

// Whether a step of `blocks` blocks at this level runs a kernel that applies WideStores itself.
bool stores_in_kernel(SimdLevel level, size_t blocks) noexcept {
  return blocks == 16 && (level == SimdLevel::avx512 || level == SimdLevel::avx2);
}

void compute_blocks(SimdLevel level, size_t blocks, const uint32_t state[16], uint32_t* out, int rounds,
                    const WideStores& stores) noexcept {
#if defined(__x86_64__)
  if (blocks == 16) {
    if (level == SimdLevel::avx512) return chacha_blocks16_avx512(state, out, rounds, stores);
    return chacha_blocks16_avx2(state, out, rounds, stores);
  }
  if (blocks == 8) return chacha_blocks8_avx2(state, out, rounds);
#else
  (void)level, (void)blocks, (void)stores;
#endif
  chacha_blocks4(state, out, rounds);
}

// The version and variant bits over `size` bytes of values, the first of them byte `phase` (0
// to 15) of its value; version 0 leaves them as they are. The whole values go to the vector pass.
void lay_version_bits(uint8_t* out, size_t size, size_t phase, uint8_t version) noexcept {
  if (version == 0 || size == 0) return;
  auto one_byte = [version](uint8_t* at, size_t index) {
    if (index == 6) *at = static_cast<uint8_t>((*at & 0x0F) | (version << 4));
    if (index == 8) *at = static_cast<uint8_t>((*at & 0x3F) | 0x80);
  };
  for (; phase != 0 && size > 0; phase = (phase + 1) % kValueBytes, --size) one_byte(out++, phase);
  const size_t values = size / kValueBytes;
  set_version_bits(out, values, version);
  out += values * kValueBytes;
  for (size_t i = 0; i < size % kValueBytes; ++i) one_byte(out + i, i);
}

// The same bits as a wide kernel lays them, for output whose first word is word `phase_words` of
// its value: per value byte 6 is bits 16-23 of word 1, and byte 8 bits 0-7 of word 2.
WideStores wide_stores(uint8_t version, size_t phase_words, bool streaming) noexcept {
  WideStores stores;
  stores.streaming = streaming;
  if (version != 0) {
    const uint32_t fixed[4] = {0, 0x00F00000, 0xC0, 0}, set[4] = {0, uint32_t{version} << 20, 0x80, 0};
    for (size_t i = 0; i < 4; ++i) {
      stores.fixed[i] = fixed[(i + phase_words) % 4];
      stores.set[i] = set[(i + phase_words) % 4];
    }
  }
  return stores;
}

// Values from `scratch` (in the cache) to `out` past the caches, when `out` is 16-byte aligned.
void copy_streaming(uint8_t* out, const uint8_t* scratch, size_t bytes) noexcept {
#if defined(__x86_64__)
  if (reinterpret_cast<uintptr_t>(out) % 16 == 0) {
    for (size_t i = 0; i < bytes; i += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_load_si128(reinterpret_cast<const __m128i*>(scratch + i)));
    return;
  }
#endif
  std::memcpy(out, scratch, bytes);
}

// Buffers from this size on go past the caches when their pages are mapped. Measured on an
// AVX-512 machine with nothing else running: a warm 64 MB lent buffer 3.1 ns per value streamed
// against 3.7 with plain stores, a 16 MB one 3.1-3.7 streamed against 2.7-2.9 plain. Smaller
// ones fit in the caches of most machines, and the reader after us finds them there.
constexpr size_t kStreamingFrom = size_t{32} << 20;

}  // namespace

void ThreadRng::fill_bytes(uint8_t* out, size_t len, FillStyle style) {
  uint8_t* const begin = out;
  auto phase_of = [begin](const uint8_t* at) { return static_cast<size_t>(at - begin) % kValueBytes; };
  // Words left over from the last refill come first, so that nothing is skipped or repeated.
  while (len >= 4 && buffer_[0] < kBufferWords) {
    store_le32(out, draw_u32());
    out += 4;
    len -= 4;
  }
  lay_version_bits(begin, static_cast<size_t>(out - begin), 0, style.version);
  if (len >= kBufferWords * 4) {
    // The buffer is used up here, so the next blocks of the current key are the next words.
    const bool direct = std::endian::native == std::endian::little &&
                        reinterpret_cast<uintptr_t>(out) % alignof(uint32_t) == 0;
    const SimdLevel level = simd_level();
    const size_t widest = widest_step(level);
    // Every step writes whole blocks, so the phase of the values stays the same.
    const WideStores stores = wide_stores(style.version, phase_of(out) / 4, style.streaming);
    alignas(64) uint32_t group[kWidestBlocks * 16];
    bool group_used = false;
    while (len >= kBufferWords * 4) {
      if (block_counter() >= kBlocksPerKey) [[unlikely]] {
        uint8_t key[kKeyBytes];
        auto err = entropy_(key, sizeof key);
        if (err) {
          platform::secure_zero(key, sizeof key);
          if (group_used) platform::secure_zero(group, sizeof group);
          internal_failure("could not reseed ThreadRng: " + err->text());
        }
        set_key(key);
        platform::secure_zero(key, sizeof key);
        set_block_counter(0);
      }
      // The widest step that fits in the output and under the current key, else four blocks.
      size_t blocks = widest;
      while (blocks > 4 && (len < blocks * kBlockBytes || block_counter() + blocks > kBlocksPerKey)) blocks /= 2;
      const size_t bytes = blocks * kBlockBytes;
      const bool in_kernel = stores_in_kernel(level, blocks);
      if (direct && (in_kernel || !style.streaming)) {
        // Straight into the output, the bits laid over it while it is in the first-level cache.
        compute_blocks(level, blocks, cipher_state_, reinterpret_cast<uint32_t*>(out), kRounds, stores);
        if (!in_kernel) lay_version_bits(out, bytes, phase_of(out), style.version);
      } else {
        compute_blocks(level, blocks, cipher_state_, group, kRounds, WideStores{});
        group_used = true;
        if (direct) {
          lay_version_bits(reinterpret_cast<uint8_t*>(group), bytes, phase_of(out), style.version);
          copy_streaming(out, reinterpret_cast<const uint8_t*>(group), bytes);
        } else {
          for (size_t i = 0; i < bytes / 4; ++i) store_le32(out + 4 * i, group[i]);
          lay_version_bits(out, bytes, phase_of(out), style.version);
        }
      }
      set_block_counter(block_counter() + blocks);
      out += bytes;
      len -= bytes;
    }
    if (group_used) platform::secure_zero(group, sizeof group);
  }
  uint8_t* const tail = out;
  while (len >= 4) {
    store_le32(out, draw_u32());
    out += 4;
    len -= 4;
  }
  if (len > 0) {
    uint8_t last[4];
    store_le32(last, draw_u32());
    std::memcpy(out, last, len);
    out += len;
  }
  lay_version_bits(tail, static_cast<size_t>(out - tail), phase_of(tail), style.version);
}

void fill_uuid4_values(ThreadRng& rng, uint8_t* out, size_t count, Stores stores) {
  rng.fill_bytes(out, kValueBytes * count, {.version = 4, .streaming = stores == Stores::streaming});
#if defined(__x86_64__)
  if (stores == Stores::streaming) _mm_sfence();  // streamed stores are weakly ordered: all done before another thread reads
#endif
}

bool prefer_streaming_stores(const uint8_t* out, size_t size) noexcept {
  return size >= kStreamingFrom && platform::pages_resident(out, size);
}

}  // namespace vantor
