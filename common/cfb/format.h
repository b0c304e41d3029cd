// The on-disk layout of a compound file: header, directory entries, special
// sector numbers, and their encoding. All multi-byte fields are little-endian.
//
// File layout: a header sector (512 bytes of header, padded with zeros to the
// sector size), then sectors numbered from 0, sector n at byte (n + 1) * size.
// The FAT maps each sector to the next one of its chain; the DIFAT lists the
// FAT's own sectors (109 in the header, more in DIFAT sectors). Streams below
// the mini-stream cutoff live in 64-byte mini sectors inside the root entry's
// stream, chained by the mini FAT.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/cfb/status.h"

namespace qelix::cfb::format {

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Sector numbers at and above kMaxRegularSector are markers, not sectors.
inline constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSector = 0xFFFFFFFF;
inline constexpr uint32_t kNoEntry = 0xFFFFFFFF;  // absent sibling or child

inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kHeaderDifatEntries = 109;
inline constexpr uint32_t kDirEntrySize = 128;
inline constexpr uint32_t kMiniSectorSize = 64;
inline constexpr uint32_t kMiniStreamCutoff = 4096;
inline constexpr uint32_t kMaxNameUnits = 31;  // UTF-16 units, terminator excluded

enum class EntryType : uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };
enum class Color : uint8_t { kRed = 0, kBlack = 1 };

struct Header {
  uint16_t major_version = 4;  // 3: 512-byte sectors, 4: 4096-byte sectors
  uint32_t num_dir_sectors = 0;  // always 0 in version 3
  uint32_t num_fat_sectors = 0;
  uint32_t first_dir_sector = kEndOfChain;
  uint32_t first_minifat_sector = kEndOfChain;
  uint32_t num_minifat_sectors = 0;
  uint32_t first_difat_sector = kEndOfChain;
  uint32_t num_difat_sectors = 0;
  uint32_t difat[kHeaderDifatEntries];

  Header();
  uint32_t sector_size() const { return major_version == 3 ? 512 : 4096; }
};

// Checks signature, versions, byte order, sector shifts and cutoff.
Error ParseHeader(std::span<const uint8_t, kHeaderSize> bytes, Header* out);
void EncodeHeader(const Header& h, std::span<uint8_t, kHeaderSize> out);

struct DirEntry {
  std::u16string name;
  EntryType type = EntryType::kUnused;
  Color color = Color::kBlack;
  uint32_t left = kNoEntry;
  uint32_t right = kNoEntry;
  uint32_t child = kNoEntry;
  uint8_t clsid[16] = {};
  uint32_t state_bits = 0;
  uint64_t creation_time = 0;
  uint64_t modified_time = 0;
  uint32_t start_sector = kEndOfChain;
  uint64_t size = 0;
};

// Decodes one 128-byte entry. Version 3 files keep only the low 32 bits of
// the size. Unused entries decode to a default DirEntry.
Error ParseDirEntry(std::span<const uint8_t, kDirEntrySize> bytes, uint16_t major_version,
                    DirEntry* out);
void EncodeDirEntry(const DirEntry& e, std::span<uint8_t, kDirEntrySize> out);

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t Load64(const uint8_t* p) {
  return static_cast<uint64_t>(Load32(p)) | static_cast<uint64_t>(Load32(p + 4)) << 32;
}
inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Store64(uint8_t* p, uint64_t v) {
  Store32(p, static_cast<uint32_t>(v));
  Store32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace qelix::cfb::format
