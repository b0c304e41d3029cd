// Copying record pages between main data files, one buffer-sized run at a
// time, for combining databases.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace qelix::service {

// Copies `bytes` from file descriptor `from` at `from_offset` to `to` at
// `to_offset` through `buffer`. After every run `copied` is told how many
// bytes of this call are done. 0 on success, otherwise the system error
// (EIO for a source that ends early or a write that stays short).
int CopyPageRuns(int from, uint64_t from_offset, int to, uint64_t to_offset, uint64_t bytes,
                 std::span<uint8_t> buffer, const std::function<void(uint64_t)>& copied);

}  // namespace qelix::service
