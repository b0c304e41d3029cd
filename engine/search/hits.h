// Operations on hit vectors: copying, the proximity join (AND) and the
// union (OR).
//
// A coordinate value is the low 31 bits of a word position; kEscapeWord
// raises every later value of the same database part by 2^31, and
// kDatabaseSeparator ends one database's part of a combined vector. The
// full coordinate of a value is (escapes before it) x 2^31 + value. AND and
// OR take vectors of one database (no separators) and answer vectors in
// the same format, with no escape words at the end; both keep the first
// operand's distance.
//
// Queries work on HitList, which is either a view of entries kept
// elsewhere (an index list read in place) or a vector of its own, so a
// word's list is copied only when it becomes part of a result. Entries
// without escape words ascend as plain numbers; the join then skips ahead
// through long lists (galloping) instead of walking every entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/index/hit_vector.h"

namespace qelix::search {

using index::HitVector;

inline constexpr uint32_t kEscapeWord = 0xFFFFFFFF;
inline constexpr uint32_t kDatabaseSeparator = 0xFFFFFFFE;

// Entries, length and distance of `v`, every score 0.
HitVector Assign(const HitVector& v);
// An empty, valid vector with `distance`.
HitVector EmptyVector(int32_t distance);
// Appends v's entries (coordinates and scores) to `to`.
void Append(HitVector& to, const HitVector& v);
// Appends one entry with score 0.
void AppendMarker(HitVector& to, uint32_t value);
// Keeps the first n entries.
void Truncate(HitVector& v, size_t n);

// The score of two neighbouring hits of different operands d apart:
// ((21 - d)^2 x 255 div 20) div 20 for d in 1..19, 1 from 20 on.
uint8_t ProximityScore(uint64_t d);

// A read-only run of entries kept elsewhere.
struct HitSpan {
  std::span<const uint32_t> coordinates;
  const uint8_t* scores = nullptr;  // one per entry; null: every score 0
  int32_t distance = 1;
  bool may_escape = true;  // false: no escape word, the values ascend

  uint8_t score(size_t i) const { return scores ? scores[i] : 0; }
};

// Appends the entries of a span.
void AppendSpan(HitVector& to, const HitSpan& v);

// A view of `v`; looks for escape words.
HitSpan SpanOf(const HitVector& v);

// A hit list of a query: a view, or a vector of its own.
class HitList {
 public:
  HitList() = default;
  HitList(HitVector v);  // NOLINT: a vector is a hit list
  // A vector known to hold escape words, or not.
  static HitList Own(HitVector v, bool may_escape);
  static HitList View(const HitSpan& span);
  static HitList Invalid();

  bool valid() const { return view_ || own_.valid(); }
  size_t size() const { return view_ ? view_->coordinates.size() : own_.coordinates.size(); }
  int32_t distance() const { return view_ ? view_->distance : own_.distance; }
  void set_distance(int32_t d);
  // Every score 0 (the Assign operation).
  void ClearScores();
  HitSpan span() const;
  // The entries as a vector of its own (a view is copied).
  HitVector Take() &&;

 private:
  HitVector own_;
  bool own_may_escape_ = true;
  std::optional<HitSpan> view_;
};

// The proximity join of x and y under x's distance D into `out`: every
// element of every maximal chain (consecutive gaps at most |D|) holding
// elements of both operands; with D < 0 elements of y before the chain's
// first x element are left out but still link the chain.
HitList AndLists(const HitSpan& x, const HitSpan& y);
// The union; an element in both keeps the larger score.
HitList OrLists(const HitSpan& x, const HitSpan& y);

// First index k >= from with v[k] >= target in ascending `v`, v.size()
// when there is none; steps that double, then a binary search.
size_t SkipTo(std::span<const uint32_t> v, size_t from, uint64_t target);

// Part `k` of a combined vector (without its separator).
HitVector DatabasePart(const HitVector& combined, uint32_t k);

HitVector And(const HitVector& x, const HitVector& y);
HitVector Or(const HitVector& x, const HitVector& y);

}  // namespace qelix::search
