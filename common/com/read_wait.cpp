#include "common/com/read_wait.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qelix::com {

namespace {

// Pauses between two reads of a spin (a fraction of a microsecond), so
// that the spin does not flood the kernel with calls.
constexpr int kPausesPerTry = 16;

void CpuPause() {
  for (int i = 0; i < kPausesPerTry; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    asm volatile("" ::: "memory");
#endif
  }
}

}  // namespace

void ReadWait::Begin() {
  if (skip_ > 0) {
    --skip_;
    spinning_ = spun_ = false;
    return;
  }
  spinning_ = spun_ = true;
  start_ = Clock::now();
}

void ReadWait::Missed() {
  if (Clock::now() - start_ < kSpin) {
    CpuPause();
    return;
  }
  spinning_ = false;
  misses_ = std::min(misses_ + 1, 10);
  skip_ = std::min(1 << misses_, kMaxSkip);
}

void ReadWait::Got() {
  if (spinning_ && spun_) misses_ = std::max(misses_ - 1, 0);
  spinning_ = spun_ = false;
}

}  // namespace qelix::com
