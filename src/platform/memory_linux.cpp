#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.hpp"

namespace vantor::platform {

void secure_zero(void* data, size_t size) noexcept { explicit_bzero(data, size); }

// Transparent huge pages are often enabled for advised ranges only ("madvise" in
// /sys/kernel/mm/transparent_hugepage/enabled). A large page is used wherever a whole 2 MiB-aligned
// piece of the mapping carries the advice, so it goes to every page the range touches: a result
// that malloc maps on its own starts a few bytes into its mapping and ends in its last page, and
// rounding in to 2 MiB would leave a last piece that lies wholly in the mapping in small pages,
// one fault per 4 KiB. A kernel without large pages refuses with EINVAL, and the pages come in as
// usual.
void advise_huge_pages(void* data, size_t size) noexcept {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size + page - 1) & ~(page - 1);
  if (size == 0) return;
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  // The ends outside whole 2 MiB pieces still come in 4 KiB at a time. Where they are not mapped
  // yet, one call maps them at a fraction of the cost of a fault per page (Linux 5.14 on; older
  // kernels refuse, and the faults happen as usual). Pages already there are left alone. The
  // page next to the large ones tells: the outer pages may hold an object's header or end.
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t huge_begin = (begin + kHuge - 1) & ~(kHuge - 1), huge_end = end & ~(kHuge - 1);
  if (huge_begin >= huge_end) return;
  const struct {
    uintptr_t from, to, inner;
  } ends[] = {{begin, huge_begin, huge_begin - page}, {huge_end, end, huge_end}};
  for (const auto& small : ends) {
    unsigned char resident = 1;
    if (small.from < small.to && mincore(reinterpret_cast<void*>(small.inner), page, &resident) == 0 &&
        (resident & 1) == 0)
      (void)madvise(reinterpret_cast<void*>(small.from), small.to - small.from, MADV_POPULATE_WRITE);
  }
#endif
}

bool pages_resident(const void* data, size_t size) noexcept {
  if (size == 0) return true;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  for (uintptr_t at : {start, start + size / 2, start + size - 1}) {
    unsigned char resident = 0;
    if (mincore(reinterpret_cast<void*>(at & ~(page - 1)), 1, &resident) != 0 || (resident & 1) == 0) return false;
  }
  return true;
}

}  // namespace vantor::platform
