// Stored formats of indexing: the runs between the two passes, the run
// count file, the index file and the names of all of them. All numbers are
// little-endian.
//
//   run ("TMPIND01", merged "TMPVOC02")  2048-byte header: magic + NUL at 0,
//       u32 0 at 32, u64 data offset (2048) at 40, u32 at 48; then sorted
//       u64 OccurrenceItems (word code << 40 | position).
//   run count file ("xCoded.vtb")  u32 run count, u32 group count.
//   index (".ss")  2048-byte header: "KVRIND01" + NUL at 0, u32 1 at 32,
//       u64 D = 2048 + 8G at 40, u32 G at 48; the group directory (G u64
//       offsets) at 2048; the position lists from D on. A list is u32
//       words: a position's low 31 bits, or kEscapeWord, which raises every
//       later position of the list by 2^31.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelix::index {

inline constexpr uint32_t kHeaderSize = 2048;
inline constexpr uint32_t kGroupCount = 0x200000;  // the 21-bit word-code space
inline constexpr uint32_t kEscapeWord = 0xFFFFFFFF;
inline constexpr int kPositionBits = 40;
inline constexpr uint64_t kPositionMask = (uint64_t{1} << kPositionBits) - 1;

inline constexpr char kRunMagic[] = "TMPIND01";
inline constexpr char kMergedRunMagic[] = "TMPVOC02";
inline constexpr char kIndexMagic[] = "KVRIND01";

inline constexpr uint64_t MakeItem(uint32_t word_code, uint64_t position) {
  return uint64_t{word_code} << kPositionBits | (position & kPositionMask);
}

// x.kvr -> x0000_0003.ss for level 0, run 3.
std::string RunPath(std::string_view main_path, uint32_t level, uint32_t run);
// x.kvr -> xCoded.vtb
std::string RunCountPath(std::string_view main_path);

// A 2048-byte run header with `magic`, the data offset and the field at 48.
std::string RunHeader(const char* magic, uint64_t data_offset, uint32_t field48);
// A 2048-byte index header for `groups` groups.
std::string IndexHeader(uint32_t groups);

}  // namespace qelix::index
