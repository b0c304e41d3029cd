#include "engine/search/execution.h"

#include <algorithm>
#include <string>

#include "engine/base/log.h"
#include "engine/search/hits.h"
#include "engine/search/query_parser.h"
#include "qelix/engine/codes.h"

namespace qelix::search {

namespace {

// The field search ignores the distance of the flags.
constexpr int32_t kFieldDistance = engine::find::kMaxDistance;
// Found records up to which a word is read only within their pages.
constexpr size_t kMaxWindows = 256;

// The first value whose page starts at or after file offset `offset`.
uint64_t FirstValueAt(uint64_t offset) {
  if (offset <= storage::kPageSize) return 0;
  return (offset - storage::kPageSize + storage::kPageSize - 1) / storage::kPageSize * 512;
}

// The values of records first..last of a database whose records lie in
// file order: a value belongs to the first record ending beyond its page,
// so these are the values from the end of the record before `first` to
// the end of `last`.
ValueRange RecordValues(const DatabaseLayout& db, uint64_t first, uint64_t last) {
  const uint64_t start = first == 0 ? 0 : RecordEnd(db.records[first - 1]);
  return {FirstValueAt(start), FirstValueAt(RecordEnd(db.records[last]))};
}

// What FilterPartsByRecords reads of database k's lists: the values of
// its found records (`found` from `*f` on, numbered from `base`), and
// those of the records after the last found one, where one value ends the
// walk.
struct FoundValues {
  std::vector<ValueRange> records;
  std::optional<ValueRange> after;
};

FoundValues FoundValuesOf(const DatabaseLayout& db, uint64_t base, std::span<const uint32_t> found, size_t* f) {
  FoundValues out;
  if (found.empty()) return out;
  const uint64_t count = db.record_count();
  for (; *f < found.size() && found[*f] < base + count; ++*f) {
    out.records.push_back(RecordValues(db, found[*f] - base, found[*f] - base));
  }
  const uint64_t last_found = found.back();
  if (count > 0 && last_found + 1 < base + count) {
    const uint64_t first_after = last_found + 1 > base ? last_found + 1 - base : 0;
    out.after = RecordValues(db, first_after, count - 1);
  }
  return out;
}

// The first value of `v` in `range`, looking from index `from` on.
std::optional<uint32_t> FirstValueIn(std::span<const uint32_t> v, const ValueRange& range, size_t from = 0) {
  const size_t i = SkipTo(v, from, range.low);
  if (i < v.size() && v[i] < range.high) return v[i];
  return std::nullopt;
}

// FilterByRecords over a combined vector whose part for each database is
// the union of escape-free lists: a value belongs to the first record
// ending beyond its page, so with records in file order record r holds
// the values of [end of r - 1, end of r), and only those ranges of found
// records are read. A value in a record after the last found one ends the
// walk.
index::HitVector FilterPartsByRecords(std::span<const std::vector<HitSpan>> parts,
                                      std::span<const DatabaseLayout> databases,
                                      std::span<const uint32_t> found_records) {
  index::HitVector out = EmptyVector(1);
  if (found_records.empty()) return out;
  size_t f = 0;
  uint64_t base = 0;
  std::vector<uint32_t> values;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k < databases.size()) {
      const std::vector<HitSpan>& lists = parts[k];
      const FoundValues ranges = FoundValuesOf(databases[k], base, found_records, &f);
      std::vector<size_t> at(lists.size(), 0);
      for (const ValueRange& range : ranges.records) {
        values.clear();
        for (size_t l = 0; l < lists.size(); ++l) {
          const std::span<const uint32_t> v = lists[l].coordinates;
          size_t& i = at[l];
          for (i = SkipTo(v, i, range.low); i < v.size() && v[i] < range.high; ++i) values.push_back(v[i]);
        }
        if (lists.size() > 1) std::sort(values.begin(), values.end());
        uint64_t previous_page = UINT64_MAX;
        for (const uint32_t value : values) {
          if ((value >> 9) == previous_page) continue;
          previous_page = value >> 9;
          AppendMarker(out, value);
        }
      }
      if (ranges.after) {
        for (size_t l = 0; l < lists.size(); ++l) {
          const std::span<const uint32_t> v = lists[l].coordinates;
          if (FirstValueIn(v, *ranges.after, at[l])) return out;
        }
      }
      base += databases[k].record_count();
    }
    AppendMarker(out, kDatabaseSeparator);
  }
  return out;
}

// Adds to a word read within its found records' values one value of the
// word after the last found record, when there is one: the first found
// in ever wider windows from the start of that range.
HitList WithFirstValueAfter(const WordContext& db, std::string_view word, HitList list, const ValueRange& after) {
  if (FirstValueIn(list.span().coordinates, after)) return list;
  uint64_t step = 4 * 512;  // 4 pages
  for (uint64_t low = after.low; low < after.high; low += step, step *= 4) {
    const ValueRange probe[] = {{low, std::min(after.high, low + step)}};
    const std::optional<HitList> part = ChunkJoinWithin(db, word, probe);
    if (!part) break;
    if (const std::optional<uint32_t> value = FirstValueIn(part->span().coordinates, probe[0])) {
      index::HitVector own = std::move(list).Take();
      const size_t at = static_cast<size_t>(std::upper_bound(own.coordinates.begin(), own.coordinates.end(), *value) -
                                            own.coordinates.begin());
      own.coordinates.insert(own.coordinates.begin() + static_cast<std::ptrdiff_t>(at), *value);
      own.scores.insert(own.scores.begin() + static_cast<std::ptrdiff_t>(at), 0);
      own.length = static_cast<int32_t>(own.coordinates.size());
      return HitList::Own(std::move(own), false);
    }
  }
  return list;
}

// Runs a parsed query over every database: each usable one adds its
// accumulator, every one its separator.
index::HitVector RunTree(SearchKind kind, const Query& query, uint32_t flags,
                         std::span<const SearchDatabase> databases, const SlotLookup& slots) {
  const int32_t distance = kind == SearchKind::kText          ? DistanceOf(flags)
                           : flags & engine::find::kOrdered ? -kFieldDistance
                                                            : kFieldDistance;
  index::HitVector combined = EmptyVector(1);
  for (uint32_t k = 0; k < databases.size(); ++k) {
    const SearchDatabase& db = databases[k];
    if (!db.skipped && db.words.groups && (kind == SearchKind::kText || db.fields)) {
      AppendSpan(combined, MatchQuery(query, distance, db, k, slots).span());
    }
    AppendMarker(combined, kDatabaseSeparator);
  }
  return combined;
}

}  // namespace

int32_t DistanceOf(uint32_t flags) {
  int32_t d = static_cast<int32_t>((flags >> engine::find::kDistanceShift) & engine::find::kMaxDistance);
  if (d == 0) d = engine::find::kMaxDistance;
  return flags & engine::find::kOrdered ? -d : d;
}

index::HitVector SearchDatabases(SearchKind kind, std::string_view query, uint32_t flags,
                                 std::span<const SearchDatabase> databases, const SlotLookup& slots) {
  base::EngineLog(kind == SearchKind::kText ? "Searching...\n" : "Searching fields...\n");
  return RunTree(kind, ParseQuery(query, kind == SearchKind::kText ? QuerySyntax::kText : QuerySyntax::kConditions),
                 flags, databases, slots);
}

index::HitVector SearchWithinRecords(std::string_view query, uint32_t flags, std::span<const SearchDatabase> databases,
                                     const SlotLookup& slots, std::span<const DatabaseLayout> layouts,
                                     std::span<const uint32_t> found_records) {
  base::EngineLog("Searching...\n");
  const Query tree = ParseQuery(query, QuerySyntax::kText);
  const QueryToken* term = tree.SingleToken();
  // With records in file order the record holding a page can be found
  // from the found records alone.
  bool in_order = term != nullptr;
  for (size_t k = 0; in_order && k < layouts.size(); ++k) in_order = layouts[k].in_file_order;
  if (in_order) {
    std::vector<std::vector<HitList>> lists(databases.size());
    std::vector<std::vector<HitSpan>> parts(databases.size());
    bool escape_free = true;
    size_t f = 0;
    uint64_t base = 0;
    for (uint32_t k = 0; k < databases.size(); ++k) {
      // A word the vocabulary lacks is joined from its chunks only where
      // the filter will look.
      FoundValues ranges;
      if (k < layouts.size()) {
        ranges = FoundValuesOf(layouts[k], base, found_records, &f);
        base += layouts[k].record_count();
      }
      const SearchDatabase& db = databases[k];
      if (db.skipped || !db.words.groups) continue;
      bool read_within = false;
      // Many found records are read faster as one list.
      const bool few = ranges.records.size() <= kMaxWindows;
      std::optional<std::vector<HitList>> term_lists =
          TokenLists(*term, db, k, slots, few ? &ranges.records : nullptr, &read_within);
      if (!term_lists || !(*term_lists)[0].valid()) continue;
      if (read_within && ranges.after) {
        (*term_lists)[0] = WithFirstValueAfter(db.words, term->text, std::move((*term_lists)[0]), *ranges.after);
      }
      lists[k] = std::move(*term_lists);
      for (const HitList& l : lists[k]) {
        parts[k].push_back(l.span());
        escape_free = escape_free && !parts[k].back().may_escape;
      }
    }
    if (escape_free) return FilterPartsByRecords(parts, layouts, found_records);
  }
  return FilterByRecords(RunTree(SearchKind::kText, tree, flags, databases, slots), layouts, found_records);
}

index::HitVector FilterByRecords(const index::HitVector& combined, std::span<const DatabaseLayout> databases,
                                 std::span<const uint32_t> found_records) {
  index::HitVector out = EmptyVector(combined.distance);
  size_t found = 0;
  uint32_t k = 0, base = 0, record = 0;
  uint64_t escapes = 0;
  bool have_previous = false;
  uint64_t previous_page = 0;
  for (const uint32_t value : combined.coordinates) {
    if (found >= found_records.size()) break;
    if (value == kDatabaseSeparator || value == kEscapeWord) {
      AppendMarker(out, value);
      if (value == kEscapeWord) {
        ++escapes;
        continue;
      }
      if (k < databases.size()) base += databases[k].record_count();
      ++k;
      escapes = 0;
      record = 0;
      have_previous = false;
      continue;
    }
    if (k >= databases.size()) continue;
    const uint64_t page = ((escapes << 31) + value) >> 9;
    if (have_previous && page == previous_page) continue;
    have_previous = true;
    previous_page = page;
    if (!AdvanceRecord(databases[k], storage::kPageSize + page * storage::kPageSize, &record)) continue;
    const uint32_t global = base + record;
    while (found < found_records.size() && found_records[found] < global) ++found;
    if (found < found_records.size() && found_records[found] == global) AppendMarker(out, value);
  }
  return out;
}

}  // namespace qelix::search
