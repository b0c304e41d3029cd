// Decoder of BZZ streams, the general-purpose compression of the DjVu
// formats (compressed text layers "TXTz" among others).
//
// A stream is a ZP-coded sequence of blocks. Each block is a 24-bit size
// (0 ends the stream), a speed of adaptation, then `size` symbols coded as
// ranks of a frequency-sorted move-to-front list, one of which marks the
// end of the Burrows-Wheeler transformed block; undoing the transform
// gives size - 1 bytes. A block larger than kMaxBlockSize is refused.
//
// Garbage ends with an error, never a crash: memory stays within a few
// times the largest block allowed, and `limits` bound the output kept and
// the decoding work (the sum of the block sizes accepted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace qelix::djvu {

inline constexpr size_t kMaxBlockSize = 4096 * 1024;

enum class BzzStatus {
  kOk,          // the stream ended properly, or `output` bytes were decoded
  kTruncated,   // the input ended inside a block
  kCorrupt,     // a block breaks the coding
  kOverBudget,  // the next block would exceed the work limit
};

struct BzzLimits {
  size_t output = std::numeric_limits<size_t>::max();  // stop once this much is decoded
  size_t work = std::numeric_limits<size_t>::max();    // largest sum of block sizes
};

struct BzzResult {
  BzzStatus status = BzzStatus::kOk;
  std::vector<uint8_t> data;  // complete blocks decoded before any error
  size_t work = 0;            // sum of the block sizes decoded
};

BzzResult DecodeBzz(std::span<const uint8_t> stream, BzzLimits limits = {});

}  // namespace qelix::djvu
