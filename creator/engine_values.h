// Small helpers for reading the engine's answers, shared by the creator's
// operations: numbers out of variants, gauge positions, and the messages
// for a failed background build.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "qelix/engine/codes.h"
#include "common/com/variant.h"

namespace qelix::creator {

// A numeric variant as an unsigned 32-bit word; 0 for anything else.
inline uint32_t NumberOf(const com::Variant& value) {
  const std::optional<double> number = value.ToDouble();
  return number ? static_cast<uint32_t>(static_cast<int64_t>(*number)) : 0;
}

// `done` of `total` as a gauge position 0..1000.
inline int Permille(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  return static_cast<int>(std::min<uint64_t>(1000, done * 1000 / total));
}

// The message for an index build's (or a combine's) error stage 1..4;
// null for any other stage.
inline const char* IndexErrorMessage(uint32_t stage) {
  static const char* const kMessages[] = {
      nullptr,
      "Not enough physical memory to create index! Index will not be created!",
      "Not enough disk space to create index! Index will not be created.",
      "Not enough disk or physical memory to create index!",
      "I/O error occured! May be disk is corrupted or path not exist."};
  return stage >= 1 && stage <= 4 ? kMessages[stage] : nullptr;
}

}  // namespace qelix::creator
