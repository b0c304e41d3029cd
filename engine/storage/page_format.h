// On-disk layout of one database: the main data file, the page pointer
// file ".dbp" and the real-page file ".rpp". All numbers are little-endian
// and every record occupies whole 2048-byte pages.
//
//   main file   offset 0: header page (header record markup, space padded,
//               zero byte at 2047); then records, each on a page boundary:
//               record header page (member markup) + contents pages.
//   ".dbp"      16-byte entries, one per record:
//               u64 offset in the main file, u32 size (whole pages), u32 0.
//   ".rpp"      "RPP1", u32 header size 12, u32 R (real pages);
//               u32 first real page of each record;
//               u32 x R byte offset of each real page from its record start.
//   ".rpj"      replace journal, present only while a record is rewritten
//               in place (replace_journal.h): "RPJ1", u32 0, u64 offset in
//               the main file, u64 length, u64 FNV-1a hash of the bytes,
//               then the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qelix::storage {

inline constexpr uint32_t kPageSize = 2048;
// A record header page or the header page holds at most this many
// characters of markup; byte 2047 is always zero.
inline constexpr uint32_t kMarkupLength = kPageSize - 1;

inline constexpr size_t kPagePointerEntrySize = 16;
inline constexpr char kRealPageMagic[4] = {'R', 'P', 'P', '1'};
inline constexpr uint32_t kRealPageHeaderSize = 12;

// Companion file extensions, each replacing the main path's last extension.
inline constexpr const char* kPagePointerExt = ".dbp";
inline constexpr const char* kRealPageExt = ".rpp";
inline constexpr const char* kDateListExt = ".date";
inline constexpr const char* kDataStorageExt = ".mds";
inline constexpr const char* kFieldTableExt = ".ff";
inline constexpr const char* kIndexExt = ".ss";
inline constexpr const char* kVocabularyExt = ".voc";
inline constexpr const char* kReplaceJournalExt = ".rpj";

inline constexpr char kReplaceJournalMagic[4] = {'R', 'P', 'J', '1'};
inline constexpr size_t kReplaceJournalHeaderSize = 32;

// Database Flags bits kept in the header record member "Flags".
inline constexpr uint32_t kFlagContentsEncoded = 0x1;
inline constexpr uint32_t kFlagRealPagesRefused = 0x2;
inline constexpr uint32_t kFlagNotInCatalogue = 0x10;

// One entry of the page pointer table.
struct PagePointer {
  uint64_t offset = 0;  // byte offset of the record in the main data file
  uint32_t size = 0;    // record size in bytes, a multiple of kPageSize
  uint32_t reserved = 0;
};

inline uint64_t RoundUpToPage(uint64_t bytes) {
  return (bytes + kPageSize - 1) / kPageSize * kPageSize;
}

// The main path with its last extension (from the last '.' of the file
// name on) replaced by `ext`, or with `ext` appended when it has none.
std::string CompanionPath(std::string_view main_path, std::string_view ext);

inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t GetU64(const uint8_t* p) {
  return uint64_t{GetU32(p)} | uint64_t{GetU32(p + 4)} << 32;
}

inline void EncodePagePointer(const PagePointer& e, uint8_t* out) {
  PutU64(out, e.offset);
  PutU32(out + 8, e.size);
  PutU32(out + 12, e.reserved);
}
inline PagePointer DecodePagePointer(const uint8_t* in) {
  return PagePointer{GetU64(in), GetU32(in + 8), GetU32(in + 12)};
}

}  // namespace qelix::storage
