#include "common/draxil/le_bytes.h"
// Records of the PowerPoint 97-2003 "PowerPoint Document" stream: an 8-byte
// header (16 bits of version and instance, 16-bit type, 32-bit length),
// then the data. Version 0xF marks a container, whose data is records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/draxil/le_bytes.h"

namespace qelix::office {

using draxil::Fits;
using draxil::Le16;
using draxil::Le32;

inline constexpr size_t kPptHeaderSize = 8;
inline constexpr uint16_t kContainerVersion = 0xF;

inline constexpr uint16_t kMainMaster = 1016;
inline constexpr uint16_t kSlidePersistAtom = 1011;
inline constexpr uint16_t kSlideListWithText = 4080;
inline constexpr uint16_t kMasterListInstance = 1;  // the slide list of the masters
inline constexpr uint16_t kTextCharsAtom = 4000;
inline constexpr uint16_t kTextBytesAtom = 4008;

struct PptRecord {
  uint16_t version = 0;
  uint16_t instance = 0;
  uint16_t type = 0;
  uint32_t length = 0;
  std::span<const uint8_t> data;  // cut short at the end of the stream

  bool IsContainer() const { return version == kContainerVersion; }
};

// The record at `at`; false when its header does not fit.
inline bool ReadPptRecord(std::span<const uint8_t> stream, size_t at, PptRecord& record) {
  if (!Fits(stream, at, kPptHeaderSize)) return false;
  record.version = Le16(stream, at) & 0xF;
  record.instance = Le16(stream, at) >> 4;
  record.type = Le16(stream, at + 2);
  record.length = Le32(stream, at + 4);
  const size_t start = at + kPptHeaderSize;
  record.data = stream.subspan(start, std::min<size_t>(record.length, stream.size() - start));
  return true;
}

}  // namespace qelix::office
