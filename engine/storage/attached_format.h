// On-disk layout of the attached data storage (".mds"), a compound file:
//
//   root/"D.a.t.a.S.t.r.e.a.m0"     16-byte counters: u32 data record count,
//                                   u32 reserved (0), u64 bytes of all data
//                                   records as handed in; little-endian.
//   root/"D.a.t.a.S.t.o.r.a.g.e0"   one stream "Data%d" per data record.
//   root/any other name             named files (streams) and folders.
//
// Every item is stored and handed out as an item block: u32 block flags,
// u32 total length (header included), then the item bytes. With flag 0x20
// the stream holds the header and then a ZIP archive whose first entry is
// the item; the header's total is that of the unpacked block.
//
// Element names are Windows-1251 bytes read pairwise as little-endian
// 16-bit units (a zero byte pads an odd length); a file name is first cut
// to at most 62 bytes (ElementBytes) so that it fits the 31-unit limit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qelix::storage {

inline constexpr const char* kCountersName = "D.a.t.a.S.t.r.e.a.m0";
inline constexpr const char* kDataRecordsName = "D.a.t.a.S.t.o.r.a.g.e0";
inline constexpr size_t kCountersSize = 16;

inline constexpr size_t kItemHeaderSize = 8;
inline constexpr uint32_t kItemCompressed = 0x20;
inline constexpr uint32_t kItemLink = 0x10;
inline constexpr uint32_t kItemListing = 3;

struct DataCounters {
  uint32_t records = 0;  // `dataRecordCount`
  uint64_t bytes = 0;    // `dataRecordBytes`
};

struct ItemHeader {
  uint32_t flags = 0;
  uint32_t total = 0;  // block length, header included
};

void EncodeCounters(const DataCounters& c, uint8_t out[kCountersSize]);
// nullopt unless `bytes` is exactly kCountersSize long.
std::optional<DataCounters> DecodeCounters(std::span<const uint8_t> bytes);

void EncodeItemHeader(const ItemHeader& h, uint8_t out[kItemHeaderSize]);
// nullopt when shorter than a header or when total < kItemHeaderSize.
std::optional<ItemHeader> DecodeItemHeader(std::span<const uint8_t> bytes);

// A file or folder name cut as stored: the extension (from the last '.')
// keeps up to 5 characters and the base up to 62 minus its length, or the
// base keeps 56 and the extension 6; every ':' becomes '$'.
std::string ElementBytes(std::string_view ansi_name);
// Bytes read pairwise as 16-bit little-endian units.
std::u16string BytesToUnits(std::string_view bytes);
// The inverse for listings: each unit's low then high byte, ending at the
// first zero byte.
std::string UnitsToBytes(std::u16string_view units);
// The element name of a file or folder name: BytesToUnits(ElementBytes()).
inline std::u16string ElementName(std::string_view ansi_name) {
  return BytesToUnits(ElementBytes(ansi_name));
}
// "Data%d" of data record n, as an element name.
std::u16string DataRecordName(uint32_t n);

}  // namespace qelix::storage
