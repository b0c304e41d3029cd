/*
 * Loads a double-array dictionary and its guide from one file, then walks every stored key without
 * recursion. Load must succeed before ForEachKey runs, and it guarantees at least one unit, so the
 * root index 0 is always valid. ForEachKey moves between units only through Follow, which
 * bounds-checks each child index before use, so HasValue and Follow only ever read indexes already
 * known to be in range.
 */
#include "tools/vocab/dawg.h"

#include <fstream>
#include <iterator>

namespace qelix::vocabgen {
namespace {

// Reads four bytes as a little-endian value; callers check the bytes are in range first.
uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Unit layout: bits 0-7 label (bit 31 marks a leaf, whose other bits are
// the value), bit 8 has-leaf, bit 9 extends the offset, bits 10-31 offset.
uint32_t Offset(uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); }
// Keeps bit 31, so a leaf unit never equals a plain byte label and Follow cannot step onto it.
uint32_t Label(uint32_t unit) { return unit & ((1u << 31) | 0xFF); }

}  // namespace

bool Dawg::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 4) return false;
  const uint64_t unit_count = GetU32(bytes.data());
  // unit_count comes from 32 bits, so this 64-bit sum cannot overflow.
  const uint64_t guide_at = 4 + unit_count * 4;
  if (unit_count == 0 || bytes.size() < guide_at + 4) return false;
  const uint64_t guide_count = GetU32(&bytes[guide_at]);
  // Bytes after the guide are ignored.
  if (bytes.size() < guide_at + 4 + guide_count * 2 || guide_count > unit_count) return false;
  units_.resize(unit_count);
  for (uint64_t i = 0; i < unit_count; ++i) units_[i] = GetU32(&bytes[4 + 4 * i]);
  guide_.assign(bytes.begin() + guide_at + 4, bytes.begin() + guide_at + 4 + guide_count * 2);
  return true;
}

bool Dawg::Follow(uint8_t label, uint32_t& index) const {
  // The child index is the parent index XORed with the parent's offset and the label. For example,
  // with bit 9 set an offset field of 3 gives 768, so index 5 and label 0x41 lead to 5 ^ 768 ^ 65
  // = 836.
  const uint32_t next = index ^ Offset(units_[index]) ^ label;
  if (next >= units_.size() || Label(units_[next]) != label) return false;
  index = next;
  return true;
}

bool Dawg::ForEachKey(const std::function<void(std::string_view)>& visit) const {
  // An empty guide yields no keys and still reports success.
  if (guide_.empty()) return true;
  const size_t guide_units = guide_.size() / 2;
  // Units past the end of the guide read as 0, meaning no child or no sibling.
  auto child = [&](uint32_t i) { return i < guide_units ? guide_[2 * i] : uint8_t{0}; };
  auto sibling = [&](uint32_t i) { return i < guide_units ? guide_[2 * i + 1] : uint8_t{0}; };

  std::string key;
  // path holds the unit indexes from the root to the current node, so it is always one longer than
  // key.
  std::vector<uint32_t> path = {0};
  // Skips the move-on step before the first key, since nothing has been visited yet.
  bool at_root = true;
  for (;;) {
    uint32_t index = path.back();
    if (!at_root) {
      // Move on from the last key: down to a first child, or up and across.
      if (const uint8_t label = child(index); label != 0) {
        // A key that is a prefix of longer keys, such as "ab" before "abc", is followed by its own
        // subtree.
        if (!Follow(label, index)) return false;
        key.push_back(static_cast<char>(label));
        path.push_back(index);
      } else {
        // Climbs until some node on the path has a next sibling. The sibling label is read before
        // popping and is then followed from the parent.
        for (;;) {
          const uint8_t label = sibling(index);
          if (!key.empty()) key.pop_back();
          path.pop_back();
          // Popping the root ends the walk.
          if (path.empty()) return true;
          index = path.back();
          if (label != 0) {
            if (!Follow(label, index)) return false;
            key.push_back(static_cast<char>(label));
            path.push_back(index);
            break;
          }
        }
      }
    }
    at_root = false;
    // Descend along first children to the next key.
    while (!HasValue(index)) {
      const uint8_t label = child(index);
      // A node with neither a value nor a child is treated as damaged.
      if (label == 0 || !Follow(label, index)) return false;
      key.push_back(static_cast<char>(label));
      path.push_back(index);
      // The depth cap stops the walk on cyclic or damaged tables.
      if (path.size() > 4096) return false;
    }
    visit(key);
  }
}

}  // namespace qelix::vocabgen
