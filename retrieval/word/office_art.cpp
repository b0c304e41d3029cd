/*
 * Reads OfficeArt record headers within the data's bounds, and finds the first record of a given
 * type by walking the records through WalkArtRecords.
 */
#include "retrieval/word/office_art.h"

#include <algorithm>

#include "common/draxil/le_bytes.h"

namespace qelix::word {

std::optional<ArtRecord> ReadArtRecord(std::span<const uint8_t> data, size_t at) {
  if (at > data.size() || data.size() - at < 8) return std::nullopt;
  uint16_t versionInstance = draxil::Le16(data, at);
  ArtRecord r;
  r.version = versionInstance & 0xF;
  r.instance = versionInstance >> 4;
  r.type = draxil::Le16(data, at + 2);
  r.start = at;
  r.body = at + 8;
  // The declared length is clamped, so end never passes the data: a header at 4 in 20 bytes that
  // claims 100 bytes gives body 12 and end 20.
  r.end = r.body + std::min<uint64_t>(draxil::Le32(data, at + 4), data.size() - r.body);
  return r;
}

std::optional<ArtRecord> FindArtRecord(std::span<const uint8_t> data, size_t from, size_t to, uint16_t type) {
  std::optional<ArtRecord> found;
  to = std::min(to, data.size());
  WalkArtRecords(data, from, to, [&](const ArtRecord& r) {
    // Returning false once a match is found stops the walk at the first match.
    if (r.type == type) found = r;
    return !found;
  });
  return found;
}

}  // namespace qelix::word
