// Combining two index files into one: for every word code, A's list
// followed by B's list with every position raised by d = shift / 4 (the
// bytes by which B's records move, in 4-byte words). B's escape words are
// not copied; the combined list's escapes are recounted from the epoch
// A's list reached. A's positions are expected to lie below d.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qelix::index {

// Writes `output` from `a` and `b`; `progress` climbs from 0 to `cap` with
// the bytes of A consumed. False (logged) when the group counts differ or
// memory or a file fails.
bool CombineIndexFiles(const std::string& a, const std::string& b, const std::string& output, uint64_t shift,
                       std::atomic<uint32_t>* progress, uint32_t cap);

}  // namespace qelix::index
