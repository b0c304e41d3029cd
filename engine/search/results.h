// Result sets: what one search found across the databases of a
// connection, and the answers read from it.
//
// Numbering across databases: real pages, storage pages and records of a
// database are numbered after those of the databases before it, in the
// connection's order. CollectFound turns a combined hit vector into found
// records and found pages with their weights: a page weighs 1 plus the
// score bytes of its further hits; a record weighs the sum, over its hits,
// of the weight its page had reached after that hit (unsigned, wrapping).
// Bit p of a bit set is bit 7 - p mod 8 of byte p div 8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/index/hit_vector.h"
#include "engine/search/layout.h"

namespace qelix::search {

inline constexpr uint32_t kResultSlots = 100000;

// What CollectFound makes of one combined vector.
struct FoundSet {
  std::vector<uint32_t> records;         // global record numbers, ascending
  std::vector<uint32_t> pages;           // global real pages, ascending
  std::vector<uint32_t> page_weights;    // one per found page
  std::vector<uint32_t> record_weights;  // one per found record
  std::vector<uint8_t> bits;             // one bit per global real page
  uint32_t bit_count = 0;
};

// The search and result state of one connection.
struct SearchState {
  FoundSet found;
  std::optional<index::HitVector> current;  // the last search's combined vector
  std::unordered_map<uint32_t, index::HitVector> slots;  // saved results, n < kResultSlots
  std::vector<uint32_t> found_contents;  // found contents pages (never filled)
};

// Walks `combined`. In text-only mode hits on a record's first real page
// (its header page) do not count, and `combined` is replaced by the
// values that counted (with the escapes and separators they need).
// Without `with_bits` the bit set stays empty (bit_count 0), for a result
// of which only the records are wanted.
FoundSet CollectFound(index::HitVector& combined, bool text_only, std::span<const DatabaseLayout> databases,
                      bool with_bits = true);

void SetBit(std::vector<uint8_t>& bits, uint64_t p);
bool TestBit(const std::vector<uint8_t>& bits, uint64_t p);

// (record, weight) pairs, best first: by weight div 256 descending, ties
// to the higher record. Logs the count mismatch and "Sorting...\n".
std::vector<uint32_t> RankedRecords(const FoundSet& found);
// (record, date key) pairs, newest first in steps of 256 seconds; records
// of databases without a date list are left out.
std::vector<uint32_t> DatedRecords(const FoundSet& found, std::span<const DatabaseLayout> databases);
// (real page, weight) pairs in ascending page order.
std::vector<uint32_t> PageRanks(const FoundSet& found);

// The bit set over global storage pages of the values of `v`.
std::vector<uint8_t> StoragePageBits(const index::HitVector& v, std::span<const DatabaseLayout> databases);

// The record (numbered within its database) holding global storage page
// `page`: the last one starting at or before it; 0 without records.
uint32_t PageRecord(uint32_t page, std::span<const DatabaseLayout> databases);
// Every record's first real page, numbered across the databases.
std::vector<uint32_t> FirstRealPages(std::span<const DatabaseLayout> databases);

}  // namespace qelix::search
