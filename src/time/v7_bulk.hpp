// Version-7 values in bulk: a run of consecutive counter values at one timestamp, written with
// vectors where the processor has them. Kept apart from v7_reservation.hpp, whose inline code must
// not be compiled for one instruction set only: this header has none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor {

struct V7Run;

// The same bytes as write_v7_run (v7_reservation.hpp), by the widest writer this CPU runs.
void write_v7_values(const V7Run& run, const uint32_t* random, uint8_t* out) noexcept;

#if defined(__x86_64__)
// `count` values whose first eight bytes are `high` (as a big-endian number: timestamp, version
// and the counter's high twelve bits), then 0b10 and the counter's low thirty bits, first_low + i
// (below 2^30 for every i), then random[i]. Only callable when simd_level() is avx2 or avx512.
void write_v7_segment_avx2(uint64_t high, uint32_t first_low, size_t count, const uint32_t* random,
                           uint8_t* out) noexcept;
#endif

}  // namespace vantor
