/*
 * Encodes and decodes the little-endian counters and item headers of the attached storage. It also
 * turns Windows-1251 names into the 16-bit element names stored in the compound file, cutting them
 * first so they fit.
 */
#include "engine/storage/attached_format.h"

#include <algorithm>

#include "engine/storage/page_format.h"

namespace qelix::storage {

namespace {
constexpr size_t kMaxNameBytes = 62;
constexpr size_t kShortExtension = 5;
constexpr size_t kLongExtensionBase = 56;
constexpr size_t kLongExtensionKept = 6;
}  // namespace

void EncodeCounters(const DataCounters& c, uint8_t out[kCountersSize]) {
  PutU32(out, c.records);
  // The reserved word is always written as 0 and ignored when decoding.
  PutU32(out + 4, 0);
  PutU64(out + 8, c.bytes);
}

std::optional<DataCounters> DecodeCounters(std::span<const uint8_t> bytes) {
  if (bytes.size() != kCountersSize) return std::nullopt;
  return DataCounters{GetU32(bytes.data()), GetU64(bytes.data() + 8)};
}

void EncodeItemHeader(const ItemHeader& h, uint8_t out[kItemHeaderSize]) {
  PutU32(out, h.flags);
  PutU32(out + 4, h.total);
}

std::optional<ItemHeader> DecodeItemHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kItemHeaderSize) return std::nullopt;
  ItemHeader h{GetU32(bytes.data()), GetU32(bytes.data() + 4)};
  // Refusing totals below a header lets callers subtract kItemHeaderSize without wrapping.
  if (h.total < kItemHeaderSize) return std::nullopt;
  return h;
}

std::string ElementBytes(std::string_view name) {
  const size_t dot = name.rfind('.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  std::string out;
  // "report.txt" keeps its 4-byte extension and up to 58 base bytes. "a.config1" has an 8-byte
  // extension, so its base keeps 56 bytes and the extension is cut to ".confi". Either way at most
  // 62 bytes remain.
  if (ext.size() <= kShortExtension) {
    out.append(base.substr(0, kMaxNameBytes - ext.size()));
  } else {
    out.append(base.substr(0, kLongExtensionBase));
    ext = ext.substr(0, kLongExtensionKept);
  }
  out.append(ext);
  std::replace(out.begin(), out.end(), ':', '$');
  return out;
}

std::u16string BytesToUnits(std::string_view bytes) {
  std::u16string units;
  units.reserve((bytes.size() + 1) / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const uint8_t low = static_cast<uint8_t>(bytes[i]);
    // An odd final byte is paired with 0, so "abc" gives units 0x6261 and 0x0063.
    const uint8_t high = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    units.push_back(static_cast<char16_t>(low | high << 8));
  }
  return units;
}

std::string UnitsToBytes(std::u16string_view units) {
  std::string bytes;
  for (char16_t u : units) {
    for (char b : {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)}) {
      // Stopping at the first zero byte drops the padding of an odd-length name.
      if (b == '\0') return bytes;
      bytes.push_back(b);
    }
  }
  return bytes;
}

std::u16string DataRecordName(uint32_t n) { return BytesToUnits("Data" + std::to_string(n)); }

}  // namespace qelix::storage
