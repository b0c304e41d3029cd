/*
 * Converts between the raw 512-byte header and 128-byte directory entries and their in-memory
 * structs, reading and writing each field at a fixed byte offset with the little-endian helpers.
 * Parsing rejects anything outside the two accepted version and sector-shift pairs and the single
 * allowed byte-order, mini-shift and cutoff values. Those values are not kept in Header, and
 * encoding writes them itself, deriving the sector shift from the version. Unused directory
 * entries parse to a default entry and encode with empty links, so padding slots carry no data.
 */
#include "common/cfb/format.h"

#include <algorithm>
#include <cstring>

namespace qelix::cfb::format {
namespace {

// Header field offsets.
constexpr size_t kMinorVersionAt = 24;
constexpr size_t kMajorVersionAt = 26;
constexpr size_t kByteOrderAt = 28;
constexpr size_t kSectorShiftAt = 30;
constexpr size_t kMiniSectorShiftAt = 32;
constexpr size_t kNumDirSectorsAt = 40;
constexpr size_t kNumFatSectorsAt = 44;
constexpr size_t kFirstDirSectorAt = 48;
constexpr size_t kMiniCutoffAt = 56;
constexpr size_t kFirstMiniFatAt = 60;
constexpr size_t kNumMiniFatAt = 64;
constexpr size_t kFirstDifatAt = 68;
constexpr size_t kNumDifatAt = 72;
constexpr size_t kDifatAt = 76;

// Directory entry field offsets.
constexpr size_t kNameLengthAt = 64;
constexpr size_t kTypeAt = 66;
constexpr size_t kColorAt = 67;
constexpr size_t kLeftAt = 68;
constexpr size_t kRightAt = 72;
constexpr size_t kChildAt = 76;
constexpr size_t kClsidAt = 80;
constexpr size_t kStateBitsAt = 96;
constexpr size_t kCreationTimeAt = 100;
constexpr size_t kModifiedTimeAt = 108;
constexpr size_t kStartSectorAt = 116;
constexpr size_t kSizeAt = 120;

}  // namespace

// Every header DIFAT slot starts free, so a new header lists no FAT sectors until some are placed.
Header::Header() { std::fill(std::begin(difat), std::end(difat), kFreeSector); }

Error ParseHeader(std::span<const uint8_t, kHeaderSize> bytes, Header* out) {
  const uint8_t* p = bytes.data();
  if (std::memcmp(p, kSignature, sizeof kSignature) != 0) return Error::kCorrupt;
  // Filled in a local and copied out only after every check passes, so *out is left untouched on
  // failure.
  Header h;
  h.major_version = Load16(p + kMajorVersionAt);
  const uint16_t sector_shift = Load16(p + kSectorShiftAt);
  // Only version 3 with shift 9 or version 4 with shift 12 is accepted; Header::sector_size()
  // derives the size from the version alone and relies on this pairing.
  if (!((h.major_version == 3 && sector_shift == 9) || (h.major_version == 4 && sector_shift == 12)))
    return Error::kCorrupt;
  // These fields must hold their one allowed value and are not stored anywhere after the check.
  if (Load16(p + kByteOrderAt) != 0xFFFE || Load16(p + kMiniSectorShiftAt) != 6 ||
      Load32(p + kMiniCutoffAt) != kMiniStreamCutoff)
    return Error::kCorrupt;
  // Counts and start sectors are copied here without any range check.
  h.num_dir_sectors = Load32(p + kNumDirSectorsAt);
  h.num_fat_sectors = Load32(p + kNumFatSectorsAt);
  h.first_dir_sector = Load32(p + kFirstDirSectorAt);
  h.first_minifat_sector = Load32(p + kFirstMiniFatAt);
  h.num_minifat_sectors = Load32(p + kNumMiniFatAt);
  h.first_difat_sector = Load32(p + kFirstDifatAt);
  h.num_difat_sectors = Load32(p + kNumDifatAt);
  // 109 four-byte entries from offset 76 end at byte 76 + 436 = 512, filling the header exactly.
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i) h.difat[i] = Load32(p + kDifatAt + 4 * i);
  *out = h;
  return Error::kOk;
}

void EncodeHeader(const Header& h, std::span<uint8_t, kHeaderSize> out) {
  uint8_t* p = out.data();
  // Zeroing first leaves every field not written below, such as the reserved bytes, at zero.
  std::memset(p, 0, kHeaderSize);
  std::memcpy(p, kSignature, sizeof kSignature);
  Store16(p + kMinorVersionAt, 0x003E);
  Store16(p + kMajorVersionAt, h.major_version);
  Store16(p + kByteOrderAt, 0xFFFE);
  Store16(p + kSectorShiftAt, h.major_version == 3 ? 9 : 12);
  Store16(p + kMiniSectorShiftAt, 6);
  // Version 3 files get 0 here, whatever num_dir_sectors holds.
  Store32(p + kNumDirSectorsAt, h.major_version == 3 ? 0 : h.num_dir_sectors);
  Store32(p + kNumFatSectorsAt, h.num_fat_sectors);
  Store32(p + kFirstDirSectorAt, h.first_dir_sector);
  Store32(p + kMiniCutoffAt, kMiniStreamCutoff);
  Store32(p + kFirstMiniFatAt, h.first_minifat_sector);
  Store32(p + kNumMiniFatAt, h.num_minifat_sectors);
  Store32(p + kFirstDifatAt, h.first_difat_sector);
  Store32(p + kNumDifatAt, h.num_difat_sectors);
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i) Store32(p + kDifatAt + 4 * i, h.difat[i]);
}

Error ParseDirEntry(std::span<const uint8_t, kDirEntrySize> bytes, uint16_t major_version,
                    DirEntry* out) {
  const uint8_t* p = bytes.data();
  DirEntry e;
  const uint8_t type = p[kTypeAt];
  // Unused entries skip all validation, so their name, links and remaining bytes are ignored.
  if (type == static_cast<uint8_t>(EntryType::kUnused)) {
    *out = e;
    return Error::kOk;
  }
  if (type != static_cast<uint8_t>(EntryType::kStorage) &&
      type != static_cast<uint8_t>(EntryType::kStream) &&
      type != static_cast<uint8_t>(EntryType::kRoot))
    return Error::kCorrupt;
  e.type = static_cast<EntryType>(type);
  // The length counts bytes including the terminating zero unit.
  const uint16_t name_bytes = Load16(p + kNameLengthAt);
  // At most 64 bytes (32 units with the terminator) and an even count; an odd or longer length is
  // corrupt.
  if (name_bytes > 64 || name_bytes % 2 != 0) return Error::kCorrupt;
  // Stops at the first zero unit and after 31 units, so a 64-byte length with no terminator in
  // range yields 31 units. A length of 0 yields an empty name, which Load rejects for non-root
  // entries.
  for (uint32_t i = 0; i < name_bytes / 2u && i < kMaxNameUnits; ++i) {
    const char16_t unit = Load16(p + 2 * i);
    if (unit == 0) break;
    e.name.push_back(unit);
  }
  // Any nonzero color byte reads as black.
  e.color = p[kColorAt] == 0 ? Color::kRed : Color::kBlack;
  e.left = Load32(p + kLeftAt);
  e.right = Load32(p + kRightAt);
  e.child = Load32(p + kChildAt);
  std::memcpy(e.clsid, p + kClsidAt, sizeof e.clsid);
  e.state_bits = Load32(p + kStateBitsAt);
  e.creation_time = Load64(p + kCreationTimeAt);
  e.modified_time = Load64(p + kModifiedTimeAt);
  e.start_sector = Load32(p + kStartSectorAt);
  e.size = major_version == 3 ? Load32(p + kSizeAt) : Load64(p + kSizeAt);
  *out = std::move(e);
  return Error::kOk;
}

void EncodeDirEntry(const DirEntry& e, std::span<uint8_t, kDirEntrySize> out) {
  uint8_t* p = out.data();
  std::memset(p, 0, kDirEntrySize);
  // Links are set to kNoEntry before the early return, so padding entries show no siblings and no
  // child.
  Store32(p + kLeftAt, kNoEntry);
  Store32(p + kRightAt, kNoEntry);
  Store32(p + kChildAt, kNoEntry);
  if (e.type == EntryType::kUnused) return;
  // Names longer than 31 units are cut to 31; the zero terminator comes from the memset.
  const size_t units = std::min<size_t>(e.name.size(), kMaxNameUnits);
  for (size_t i = 0; i < units; ++i) Store16(p + 2 * i, e.name[i]);
  // The length is in bytes and includes the terminator: a 4-unit name stores 10.
  Store16(p + kNameLengthAt, static_cast<uint16_t>(2 * (units + 1)));
  p[kTypeAt] = static_cast<uint8_t>(e.type);
  p[kColorAt] = static_cast<uint8_t>(e.color);
  Store32(p + kLeftAt, e.left);
  Store32(p + kRightAt, e.right);
  Store32(p + kChildAt, e.child);
  std::memcpy(p + kClsidAt, e.clsid, sizeof e.clsid);
  Store32(p + kStateBitsAt, e.state_bits);
  Store64(p + kCreationTimeAt, e.creation_time);
  Store64(p + kModifiedTimeAt, e.modified_time);
  Store32(p + kStartSectorAt, e.start_sector);
  // The full 64 bits are written in both versions.
  Store64(p + kSizeAt, e.size);
}

}  // namespace qelix::cfb::format
