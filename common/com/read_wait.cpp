#include "common/com/read_wait.h"

#include <algorithm>
#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qelix::com {

namespace {

// Pauses between two reads of a spin (a fraction of a microsecond), so
// that the spin does not flood the kernel with calls.
constexpr int kPausesPerTry = 16;

// Readers of this process spinning now.
std::atomic<int> g_spinners{0};

int SpinPlaces() {
  static const int places =
      static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
  return places;
}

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
    return;
  }
  if (g_spinners.fetch_add(1) >= SpinPlaces()) {
    g_spinners.fetch_sub(1);
    return;
  }
  spinning_ = true;
  start_ = Clock::now();
}

void ReadWait::Missed() {
  if (Clock::now() - start_ < kSpin) {
    CpuPause();
    return;
  }
  End();
  misses_ = std::min(misses_ + 1, 10);
  skip_ = std::min(1 << misses_, kMaxSkip);
}

void ReadWait::Got() {
  if (spinning_) misses_ = std::max(misses_ - 1, 0);
  End();
}

void ReadWait::End() {
  if (!spinning_) return;
  spinning_ = false;
  g_spinners.fetch_sub(1);
}

}  // namespace qelix::com
