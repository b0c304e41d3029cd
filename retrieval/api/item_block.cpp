/*
 * Reads and builds the item block. ItemBytes checks the 8-byte header and returns a view into the
 * caller's block without copying. MakeItemBlock writes the flags, then the item length plus the
 * header, then the bytes.
 */
#include "retrieval/api/item_block.h"

namespace qelix::draxil {
namespace {

uint32_t ReadLe32(const uint8_t* p) {
  // The top byte is widened to 32 bits before the shift, because an int-promoted byte of 0x80 or
  // more shifted left by 24 would overflow int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool ItemBytes(std::span<const uint8_t> block, std::span<const uint8_t>* item) {
  if (block.size() < kItemBlockHeader) return false;
  uint32_t total = ReadLe32(block.data() + 4);
  if (total < kItemBlockHeader) return false;
  // For example, a 20-byte block that states 12 gives 4 item bytes, and one that states 100 gives
  // the 16 bytes present.
  size_t end = total < block.size() ? total : block.size();
  *item = block.subspan(kItemBlockHeader, end - kItemBlockHeader);
  return true;
}

std::vector<uint8_t> MakeItemBlock(uint32_t flags, std::span<const uint8_t> item) {
  std::vector<uint8_t> block;
  block.reserve(item.size() + kItemBlockHeader);
  AppendLe32(block, flags);
  AppendLe32(block, static_cast<uint32_t>(item.size() + kItemBlockHeader));
  block.insert(block.end(), item.begin(), item.end());
  return block;
}

}  // namespace qelix::draxil
