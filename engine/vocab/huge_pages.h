// Asks the kernel to back a large, not yet touched block with huge pages:
// lookups jump across tables of tens of megabytes, and with 4 KiB pages
// nearly every jump also misses the address translation cache.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace qelix::vocab {

inline void AdviseHugePages(const void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // a hint; failure is harmless
}

}  // namespace qelix::vocab
