// HitVector: the unit of query work - ascending coordinates in the index
// list format (escape words included), one score byte each, and the
// proximity distance used when it is joined with another vector.
#pragma once

#include <cstdint>
#include <vector>

namespace qelix::index {

struct HitVector {
  int32_t distance = 1;  // negative: ordered
  int32_t length = 0;    // -1 marks an invalid (stopped) vector
  std::vector<uint32_t> coordinates;
  std::vector<uint8_t> scores;

  bool valid() const { return length >= 0; }
};

}  // namespace qelix::index
