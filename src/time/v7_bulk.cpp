// The choice of version-7 writer, and the split of a run where the counter's high bits change.
// Compiled for the baseline instruction set.
#include "time/v7_bulk.hpp"

#include <algorithm>

#include "random/chacha.hpp"
#include "time/v7_reservation.hpp"

namespace vantor {

void write_v7_values(const V7Run& run, const uint32_t* random, uint8_t* out) noexcept {
#if defined(__x86_64__)
  const SimdLevel level = simd_level();
  if (level == SimdLevel::avx2 || level == SimdLevel::avx512) {
    const uint64_t millis = (unix_millis(run.timestamp) << 16) | 0x7000;
    constexpr uint64_t kLowValues = uint64_t{1} << 30;  // the counter's bits in the second half
    uint64_t counter = run.first_counter;
    for (uint64_t done = 0; done < run.count;) {
      // The counter's high twelve bits stay the same up to the next multiple of 2^30.
      const uint64_t low = counter & (kLowValues - 1);
      const uint64_t k = std::min(run.count - done, kLowValues - low);
      write_v7_segment_avx2(millis | ((counter >> 30) & 0x0FFF), static_cast<uint32_t>(low), k, random + done,
                            out + 16 * done);
      done += k;
      counter += k;
    }
    return;
  }
#endif
  write_v7_run(run, random, out);
}

}  // namespace vantor
