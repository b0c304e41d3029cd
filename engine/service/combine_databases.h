// Combining two databases into a third, or one into the other, on a
// background thread: the index files are merged with the second one's
// positions shifted, the record pages copied, the page pointer tables
// concatenated and the attached data storages merged.
//
// The three databases carry KVR_FLAG_BUSY from the start until the thread
// ends; the target's index progress (GetDWValue 1) climbs towards the
// sum of both sources' page counts and reaches it at the end, its stage
// (GetDWValue 4) is 2 after a write failure.
#pragma once

#include <cstdint>

#include "engine/service/engine_state.h"

namespace qelix::service {

// Flags bit: delete the sources that are not the target after success.
inline constexpr uint32_t kCombineDeleteSources = 0x1;

// Starts the combine of `first` and `second` into `target` (which may be
// one of them); the engine lock must be held. Nothing happens when a
// source has no records or is busy or unreadable, or the target is busy.
void StartCombine(DatabaseEntry& first, DatabaseEntry& second, DatabaseEntry& target, uint32_t flags);

}  // namespace qelix::service
