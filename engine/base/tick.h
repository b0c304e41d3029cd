// Tick count: milliseconds of the machine's monotonic clock, truncated to
// 32 bits. Machine-wide, so a client and the engine agree on it.
#pragma once

#include <cstdint>

namespace qelix::base {

uint32_t TickCount();

// Sleeps the calling thread for `ms` milliseconds.
void SleepMs(uint32_t ms);

}  // namespace qelix::base
