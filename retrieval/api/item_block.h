// The item block in which the engine stores and hands out attached data:
// 32-bit block flags, 32-bit total length (header included), item bytes.
// Both numbers are little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qelix::draxil {

inline constexpr size_t kItemBlockHeader = 8;
inline constexpr uint32_t kBlockFlagsPicture = 0;

// The item bytes of `block`, bounded by both the stated total length and
// the bytes present; false when the header is missing or states a length
// below the header size.
bool ItemBytes(std::span<const uint8_t> block, std::span<const uint8_t>* item);

std::vector<uint8_t> MakeItemBlock(uint32_t flags, std::span<const uint8_t> item);

}  // namespace qelix::draxil
