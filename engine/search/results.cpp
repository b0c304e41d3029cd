/*
 * Turns a combined hit vector into found records and pages, and reads ranked, dated and bit-set
 * answers from that result. Hit values are word positions within one database: kDatabaseSeparator
 * ends a database, and each kEscapeWord moves the values after it up by a window of 2^31 words.
 * Within a window, value >> 9 picks the storage page. CollectFound maps each hit through the
 * DatabaseLayout to a record and a real page and builds the FoundSet, which RankedRecords,
 * DatedRecords and PageRanks then read. StoragePageBits, PageRecord and FirstRealPages work from a
 * raw vector or from the layouts alone.
 */
#include "engine/search/results.h"

#include <algorithm>

#include "engine/base/log.h"
#include "engine/search/hits.h"

namespace qelix::search {

namespace {

using storage::kPageSize;

// Pairs (key, value) packed in one array, sorted by value div 256 then
// key, and answered in reverse.
std::vector<uint32_t> SortPairsDescending(std::vector<std::pair<uint32_t, uint32_t>> pairs) {
  if (pairs.size() > 2) base::EngineLog("Sorting...\n");
  // Example: weights 300 and 260 are both 1 after div 256, so they tie and the higher key comes
  // first once reversed. A weight of 600 (div 256 = 2) goes before both.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    if (a.second / 256 != b.second / 256) return a.second / 256 < b.second / 256;
    return a.first < b.first;
  });
  std::vector<uint32_t> out;
  out.reserve(pairs.size() * 2);
  // Walking in reverse turns the ascending sort into best first. Each pair becomes two entries,
  // key then value.
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    out.push_back(it->first);
    out.push_back(it->second);
  }
  return out;
}

// The first hit value, after `escapes` escapes, that lies on a storage
// page starting at or beyond `record_end` or at a byte at or beyond
// `page_end`; at most kDatabaseSeparator. Value v of escape window w
// points at byte kPageSize + 4 * ((w << 31) + v) of the file.
uint32_t SamePageValuesBelow(uint64_t escapes, uint64_t record_end, uint64_t page_end) {
  // Word index g of file byte b is ceil((b - kPageSize) / 4), the inverse of byte kPageSize + 4 *
  // g. Bytes within the first kPageSize map to 0.
  const auto first_word_at = [](uint64_t byte) { return byte <= kPageSize ? 0 : (byte - kPageSize + 3) / 4; };
  const uint64_t words_per_page = kPageSize / 4;
  // The record end is rounded up to a whole storage page, so the bound never cuts a storage page.
  // This matches the page-start lookup that CollectFound passes to AdvanceRecord.
  const uint64_t by_record = (first_word_at(record_end) + words_per_page - 1) / words_per_page * words_per_page;
  const uint64_t below = std::min(first_word_at(page_end), by_record);
  const uint64_t window = escapes << 31;
  // The global bound is shifted into the current escape window. A bound at or below the window
  // start gives 0, so no value skips the lookup. The clamp keeps the separator itself from ever
  // testing below the bound.
  return below <= window ? 0 : static_cast<uint32_t>(std::min<uint64_t>(below - window, kDatabaseSeparator));
}

}  // namespace

// Positions past the end of `bits` are ignored, so a set sized for fewer pages accepts any page
// number.
void SetBit(std::vector<uint8_t>& bits, uint64_t p) {
  if (p / 8 < bits.size()) bits[p / 8] |= static_cast<uint8_t>(0x80 >> (p % 8));
}

bool TestBit(const std::vector<uint8_t>& bits, uint64_t p) {
  return p / 8 < bits.size() && (bits[p / 8] & (0x80 >> (p % 8))) != 0;
}

FoundSet CollectFound(index::HitVector& combined, bool text_only, std::span<const DatabaseLayout> databases,
                      bool with_bits) {
  FoundSet found;
  // `counted` collects the hits kept in text-only mode, keeps combined's distance, and replaces
  // `combined` at the end.
  index::HitVector counted = EmptyVector(combined.distance);
  uint64_t page_base = 0, record_base = 0;
  uint32_t k = 0;
  uint64_t escapes = 0, escapes_written = 0;
  uint32_t record = 0, page_in_record = 0;
  int64_t current_record = -1;  // none
  std::optional<uint32_t> page_record;  // the record page_in_record belongs to
  std::optional<uint64_t> current_page, current_weight_page;
  uint32_t record_weight = 0;
  // The real page of the last hit that found one; values below the bound
  // lie on it too (0: no such page).
  uint64_t page = 0;
  uint32_t same_page_values_below = 0;
  bool on_header_page = false;

  for (size_t i = 0; i < combined.coordinates.size(); ++i) {
    const uint32_t value = combined.coordinates[i];
    // At a separator the open record weight is closed, and the page and record bases advance by
    // the finished database's sizes. The per-database cursors restart, and the separator is copied
    // so `counted` keeps the databases apart.
    if (value == kDatabaseSeparator) {
      if (current_record >= 0) found.record_weights.push_back(record_weight);
      record_weight = 0;
      current_record = -1;
      if (k < databases.size()) {
        page_base += databases[k].real_page_count();
        record_base += databases[k].record_count();
      }
      ++k;
      escapes = escapes_written = 0;
      record = 0;
      page_record.reset();
      same_page_values_below = 0;
      AppendMarker(counted, kDatabaseSeparator);
      continue;
    }
    // An escape moves later values up by 2^31 words, which is 2^22 storage pages. It also drops
    // the bound, which was computed for the old window.
    if (value == kEscapeWord) {
      ++escapes;
      same_page_values_below = 0;
      continue;
    }
    // Hits after more separators than there are databases are ignored.
    if (k >= databases.size()) continue;
    const DatabaseLayout& db = databases[k];
    // Hits ascend, so a hit below the bound lies on the same real page as
    // the one before and needs no lookup.
    if (value >= same_page_values_below) {
      same_page_values_below = 0;
      // value >> 9 is the storage page within the window, and the low 9 bits pick the 4-byte word
      // on it.
      const uint64_t storage_page = (escapes << 22) + (value >> 9);
      const uint64_t page_start = kPageSize + storage_page * kPageSize;
      const uint64_t byte = page_start + (value & 0x1FF) * 4;
      // A hit whose page start AdvanceRecord rejects is skipped without touching the found lists.
      if (!AdvanceRecord(db, page_start, &record)) continue;
      // page_in_record is a cursor into the record's real pages. Hits ascend, so it only moves
      // forward until the record changes.
      if (page_record != record) {
        page_in_record = 0;
        page_record = record;
      }
      if (record >= db.first_real_pages.size()) continue;
      // The record's real pages: [first, last).
      const uint64_t first = db.first_real_pages[record];
      const uint64_t last = record + 1 < db.first_real_pages.size()
                                ? std::min<uint64_t>(db.first_real_pages[record + 1], db.real_page_count())
                                : db.real_page_count();
      // A record with no real pages of its own (first not below last) takes no hits.
      if (first >= last) continue;
      // A hit before the record's start (in a gap left by a moved record)
      // counts on its first page.
      const uint64_t offset = byte > db.records[record].offset ? byte - db.records[record].offset : 0;
      // Real page offsets are relative to the record's start. The cursor stops on the last real
      // page that starts at or before the hit.
      while (first + page_in_record + 1 < last && db.real_page_offsets[first + page_in_record + 1] <= offset)
        ++page_in_record;
      // On the record's last real page, the page end is UINT64_MAX, so only the storage-page bound
      // of the record end limits the reach.
      same_page_values_below = SamePageValuesBelow(
          escapes, RecordEnd(db.records[record]),
          first + page_in_record + 1 < last ? db.records[record].offset + db.real_page_offsets[first + page_in_record + 1]
                                            : UINT64_MAX);
      on_header_page = page_in_record == 0;
      page = page_base + first + page_in_record;
    }
    // In text-only mode, hits on the header page (the record's first real page) are dropped before
    // they reach pages, weights or counted.
    if (text_only && on_header_page) continue;

    // A new page gets weight 1, and when it starts a new record the previous record's weight is
    // closed first. Pages and records come out ascending because the hits do.
    if (!current_page || *current_page != page) {
      current_page = page;
      found.pages.push_back(static_cast<uint32_t>(page));
      found.page_weights.push_back(1);
      if (current_record != record) {
        if (current_record >= 0) found.record_weights.push_back(record_weight);
        record_weight = 0;
        found.records.push_back(static_cast<uint32_t>(record_base + record));
        current_record = record;
      }
    }
    const uint8_t score = i < combined.scores.size() ? combined.scores[i] : 0;
    // The first hit on a page counts 1, not its score, and later hits add their score byte.
    // Example: scores s1, s2, s3 on one page give page weights 1, 1 + s2 and 1 + s2 + s3, so the
    // record gains 3 + 2 * s2 + s3.
    if (current_weight_page && *current_weight_page == page) {
      found.page_weights.back() += score;
    } else {
      found.page_weights.back() = 1;
      current_weight_page = page;
    }
    record_weight += found.page_weights.back();
    if (!text_only) {
      // Further hits on this page only add to the weights.
      uint32_t weight = found.page_weights.back();
      // Outside text-only mode, the hits below the bound are consumed here with the same
      // weighting, skipping the page checks. In text-only mode every hit goes through the outer
      // loop, so it can be copied to counted.
      while (i + 1 < combined.coordinates.size() && combined.coordinates[i + 1] < same_page_values_below) {
        ++i;
        weight += i < combined.scores.size() ? combined.scores[i] : 0;
        record_weight += weight;
      }
      found.page_weights.back() = weight;
    }

    if (text_only) {
      // Pending escapes are written just before the next counted value, so that value still lands
      // in its window. Escapes after a database's last counted value are not copied.
      for (; escapes_written < escapes; ++escapes_written) AppendMarker(counted, kEscapeWord);
      AppendMarker(counted, value);
      // The score slot of the value just appended takes the hit's score, so the text-only vector
      // carries the same weights.
      counted.scores.back() = score;
    }
  }
  if (current_record >= 0) found.record_weights.push_back(record_weight);

  if (with_bits) {
    // bit_count covers every real page of every database, so bit positions are global real page
    // numbers. With with_bits false the bits stay empty, and PageRanks then answers nothing.
    for (const DatabaseLayout& db : databases) found.bit_count += db.real_page_count();
    found.bits.assign((uint64_t{found.bit_count} + 7) / 8, 0);
    for (const uint32_t p : found.pages)
      if (p < found.bit_count) SetBit(found.bits, p);
  }
  if (text_only) combined = std::move(counted);
  return found;
}

std::vector<uint32_t> RankedRecords(const FoundSet& found) {
  if (found.record_weights.size() != found.records.size())
    base::EngineLog("WARNING! Rank.nSeq=%d!=FoundRecs=%d\n", static_cast<int>(found.record_weights.size()),
                    static_cast<int>(found.records.size()));
  // On a count mismatch, only the pairs present in both lists are ranked.
  const size_t n = std::min(found.record_weights.size(), found.records.size());
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  pairs.reserve(n);
  for (size_t i = 0; i < n; ++i) pairs.emplace_back(found.records[i], found.record_weights[i]);
  return SortPairsDescending(std::move(pairs));
}

std::vector<uint32_t> DatedRecords(const FoundSet& found, std::span<const DatabaseLayout> databases) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  size_t k = 0;
  uint64_t base = 0;
  for (const uint32_t r : found.records) {
    while (k < databases.size() && r >= base + databases[k].record_count()) base += databases[k++].record_count();
    if (k >= databases.size()) break;
    const uint64_t local = r - base;
    // A record past the end of its database's date list adds no pair.
    if (local < databases[k].dates.size()) pairs.emplace_back(r, databases[k].dates[local]);
  }
  return SortPairsDescending(std::move(pairs));
}

std::vector<uint32_t> PageRanks(const FoundSet& found) {
  std::vector<uint32_t> out;
  size_t i = 0;
  // Each set bit, in ascending page order, is paired with the next page weight. This lines up only
  // because found.pages ascends, and the loop stops when either the bits or the weights run out.
  for (uint64_t p = 0; p < found.bit_count && i < found.page_weights.size(); ++p) {
    if (!TestBit(found.bits, p)) continue;
    out.push_back(static_cast<uint32_t>(p));
    out.push_back(found.page_weights[i++]);
  }
  return out;
}

std::vector<uint8_t> StoragePageBits(const index::HitVector& v, std::span<const DatabaseLayout> databases) {
  uint64_t total = 0;
  for (const DatabaseLayout& db : databases) total += db.storage_pages;
  std::vector<uint8_t> bits((total + 7) / 8, 0);
  uint64_t base = 0, escapes = 0;
  uint32_t k = 0;
  for (const uint32_t value : v.coordinates) {
    if (value == kDatabaseSeparator) {
      if (k < databases.size()) base += databases[k].storage_pages;
      ++k;
      escapes = 0;
    } else if (value == kEscapeWord) {
      ++escapes;
    } else {
      // The same page arithmetic as CollectFound, counted in storage pages: base, plus 2^22 per
      // escape, plus value >> 9.
      const uint64_t page = base + (escapes << 22) + (value >> 9);
      if (page < total) SetBit(bits, page);
    }
  }
  return bits;
}

uint32_t PageRecord(uint32_t page, std::span<const DatabaseLayout> databases) {
  if (databases.empty()) return 0;
  size_t k = 0;
  uint64_t before = 0;
  while (k + 1 < databases.size() && before + databases[k].storage_pages <= page) before += databases[k++].storage_pages;
  const DatabaseLayout& db = databases[k];
  if (db.records.empty()) return 0;
  const uint64_t offset = kPageSize + (page - before) * kPageSize;
  uint32_t found = 0;
  // Takes the last record in index order whose offset is at or before the page's start, not the
  // record with the greatest offset. With records of two storage pages each, page 2 falls to
  // record 1.
  for (uint32_t r = 0; r < db.records.size(); ++r)
    if (db.records[r].offset <= offset) found = r;
  return found;
}

std::vector<uint32_t> FirstRealPages(std::span<const DatabaseLayout> databases) {
  std::vector<uint32_t> out;
  uint32_t base = 0;
  for (const DatabaseLayout& db : databases) {
    for (uint32_t r = 0; r < db.record_count(); ++r)
      out.push_back(base + (r < db.first_real_pages.size() ? db.first_real_pages[r] : db.real_page_count()));
    base += db.real_page_count();
  }
  return out;
}

}  // namespace qelix::search
