// Drawing records (the OfficeArt format) as Word stores them: an 8-byte
// header (version in the low 4 bits and instance in the high 12 bits of a
// 16-bit word, a 16-bit type, a 32-bit length) and a body. Records of version
// 0xF are containers whose body is a sequence of records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qelix::word {

inline constexpr uint16_t kArtDggContainer = 0xF000;
inline constexpr uint16_t kArtBStoreContainer = 0xF001;
inline constexpr uint16_t kArtDgContainer = 0xF002;
inline constexpr uint16_t kArtSpContainer = 0xF004;
inline constexpr uint16_t kArtBse = 0xF007;
inline constexpr uint16_t kArtSp = 0xF00A;
inline constexpr uint16_t kArtOpt = 0xF00B;

struct ArtRecord {
  uint16_t version = 0;
  uint16_t instance = 0;
  uint16_t type = 0;
  size_t start = 0;  // of the header
  size_t body = 0;   // start + 8
  size_t end = 0;    // end of the body, cut to the data

  bool IsContainer() const { return version == 0xF; }
};

// The record whose header is at `at`; nullopt when the header does not fit.
std::optional<ArtRecord> ReadArtRecord(std::span<const uint8_t> data, size_t at);

// Walks the records of [from, to) in file order, entering containers, and
// calls visit(record) for each; stops early when visit returns false.
template <typename Visit>
void WalkArtRecords(std::span<const uint8_t> data, size_t from, size_t to, Visit visit) {
  if (to > data.size()) to = data.size();
  size_t at = from;
  while (at < to) {
    std::optional<ArtRecord> r = ReadArtRecord(data.first(to), at);
    if (!r || !visit(*r)) return;
    at = r->IsContainer() ? r->body : r->end;
  }
}

// The first record of `type` in [from, to), searched as WalkArtRecords does.
std::optional<ArtRecord> FindArtRecord(std::span<const uint8_t> data, size_t from, size_t to, uint16_t type);

}  // namespace qelix::word
