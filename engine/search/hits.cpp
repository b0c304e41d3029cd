/*
 * Implements the hit-vector operations declared in hits.h: the proximity join (AND), the union
 * (OR), copying and slicing of combined vectors, and the HitList holder that switches between a
 * borrowed span and an owned vector. AndLists and OrLists choose a walking path when an operand
 * may hold escape words, and an ascending path otherwise. The walking path reads full coordinates
 * through Cursor and writes them back through Writer, which re-emits the escape words. The
 * ascending path works on plain uint32 values, and the join gallops with SkipTo and SkipTowards.
 */
#include "engine/search/hits.h"

#include <algorithm>

namespace qelix::search {

namespace {

// Records which operand wrote the chain's last element; a proximity bonus goes only to an element
// that follows one of the other operand.
enum class Side { kNone, kX, kY };

// Widening to int64 before negating keeps a distance of INT32_MIN from overflowing.
uint64_t LimitOf(int32_t distance) {
  return static_cast<uint64_t>(distance < 0 ? -int64_t{distance} : int64_t{distance});
}

void Push(HitVector& out, uint32_t value, uint8_t score) {
  out.coordinates.push_back(value);
  out.scores.push_back(score);
}

// The length always follows the entry count and is set once a vector is complete.
void Finish(HitVector& out) { out.length = static_cast<int32_t>(out.coordinates.size()); }

// Walks one span's values in full-coordinate order, consuming escapes.
class Cursor {
 public:
  // Leading escape words are consumed here, so coordinate() is usable at once unless done().
  explicit Cursor(const HitSpan& v) : v_(v) { SkipEscapes(); }
  bool done() const { return i_ >= v_.coordinates.size(); }
  // For example, value 5 after two escape words has full coordinate 2 x 2^31 + 5.
  uint64_t coordinate() const { return (epoch_ << 31) + v_.coordinates[i_]; }
  uint8_t score() const { return v_.score(i_); }
  void Next() {
    ++i_;
    SkipEscapes();
  }

 private:
  void SkipEscapes() {
    while (i_ < v_.coordinates.size() && v_.coordinates[i_] == kEscapeWord) {
      ++epoch_;
      ++i_;
    }
  }
  const HitSpan& v_;
  size_t i_ = 0;
  uint64_t epoch_ = 0;
};

// Builds an output vector, writing escape words as coordinates need them.
class Writer {
 public:
  explicit Writer(int32_t distance) { out_.distance = distance; }
  void Write(uint64_t coordinate, uint8_t score) {
    // Coordinates must arrive in ascending order, because escape words already written are taken
    // back only through CutBack.
    while (escapes_ < (coordinate >> 31)) {
      Push(out_, kEscapeWord, 0);
      ++escapes_;
    }
    Push(out_, static_cast<uint32_t>(coordinate & 0x7FFFFFFF), score);
  }
  size_t size() const { return out_.coordinates.size(); }
  uint64_t escapes() const { return escapes_; }
  // Cuts the output back to `size` entries, then writes the escape words
  // written since (they still count for later values).
  void CutBack(size_t size, uint64_t escapes_then) {
    out_.coordinates.resize(size);
    out_.scores.resize(size);
    for (uint64_t e = escapes_then; e < escapes_; ++e) Push(out_, kEscapeWord, 0);
  }
  HitVector Finish() {
    // An escape word after the last value carries nothing, so the finished vector ends on a value.
    while (!out_.coordinates.empty() && out_.coordinates.back() == kEscapeWord) {
      out_.coordinates.pop_back();
      out_.scores.pop_back();
    }
    search::Finish(out_);
    return std::move(out_);
  }

 private:
  HitVector out_;
  uint64_t escapes_ = 0;
};

// The join over full coordinates, element by element; serves operands
// with escape words.
HitVector JoinWalking(const HitSpan& x, const HitSpan& y) {
  const bool ordered = x.distance < 0;
  const uint64_t limit = LimitOf(x.distance);

  Cursor cx(x), cy(y);
  Writer out(x.distance);
  // prev starts at 0, so the first element's gap is its own coordinate; if that exceeds the limit,
  // the element just opens a new cluster over nothing.
  uint64_t prev = 0;
  Side last = Side::kNone;
  size_t cluster_start = 0;
  uint64_t escapes_at_cluster_start = 0;
  bool seen_x = false, seen_y = false;

  while (!cx.done() || !cy.done()) {
    // Once either cursor is done, the next wide gap ends the work.
    const bool tail = cx.done() || cy.done();
    bool from_x = !cx.done(), from_y = !cy.done();
    if (from_x && from_y) {
      // Equal coordinates leave both flags true, and one element is consumed from each side.
      from_x = cx.coordinate() <= cy.coordinate();
      from_y = cy.coordinate() <= cx.coordinate();
    }
    const uint64_t coordinate = from_x ? cx.coordinate() : cy.coordinate();
    const uint64_t d = coordinate - prev;
    if (d > limit) {
      // A cluster closes at a gap wider than the limit and stays only if it held both operands;
      // its entries are cut back, while the escape words written keep counting.
      if (!(seen_x && seen_y)) out.CutBack(cluster_start, escapes_at_cluster_start);
      // With one operand used up, no later cluster can hold both.
      if (tail) break;
      cluster_start = out.size();
      escapes_at_cluster_start = out.escapes();
      last = Side::kNone;
      // The element about to be written sets its own flag, so only the other flag needs a reset; a
      // lone y may be left out when ordered, so both flags are reset in that case.
      if (from_x && !from_y) seen_y = false;
      if (from_y && !from_x) seen_x = seen_y = false;
    }
    if (from_x && from_y) {
      uint8_t score = std::max(cx.score(), cy.score());
      if (last == Side::kY) score = std::max(score, ProximityScore(d));
      out.Write(coordinate, score);
      seen_x = seen_y = true;
      last = Side::kX;
      cx.Next();
      cy.Next();
    } else if (from_x) {
      uint8_t score = cx.score();
      if (last == Side::kY) score = std::max(score, ProximityScore(d));
      out.Write(coordinate, score);
      seen_x = true;
      last = Side::kX;
      cx.Next();
    } else {
      // In the ordered case a y element before the chain's first x is not written, but last and
      // prev still move, so it links the chain and gives the next x its proximity score.
      if (!(ordered && !seen_x)) {
        uint8_t score = cy.score();
        if (last == Side::kX) score = std::max(score, ProximityScore(d));
        out.Write(coordinate, score);
        seen_y = true;
      }
      last = Side::kY;
      cy.Next();
    }
    prev = coordinate;
  }
  // The last cluster is judged the same way; a repeated CutBack at the same point gives the same
  // output.
  if (!(seen_x && seen_y)) out.CutBack(cluster_start, escapes_at_cluster_start);
  return out.Finish();
}

// Moves `at` in v to the start of the run of entries that leads, by gaps
// of at most `limit`, to the first entry at or above `target` - limit.
// Entries skipped lie in chains that cannot reach `target`. Answers
// v.size() when no entry reaches that far.
size_t SkipTowards(std::span<const uint32_t> v, size_t at, uint64_t target, uint64_t limit) {
  // Example: v=[2,9,12,16,40], target 20, limit 5. SkipTo for 15 gives index 3 (16), the walk back
  // passes 12 and 9 (gaps 4 and 3) and stops at 2 (gap 7), so the answer is 1.
  const size_t p = SkipTo(v, at, target > limit ? target - limit : 0);
  if (p == v.size()) return p;
  size_t q = p;
  while (q > at && v[q] - v[q - 1] <= limit) --q;
  return q;
}

// The join of operands without escape words. Chains are found by
// skipping through the operand that lies behind, so the cost follows the
// chains and the smaller operand rather than the longer list.
HitVector JoinAscending(const HitSpan& x, const HitSpan& y) {
  const bool ordered = x.distance < 0;
  const uint64_t limit = LimitOf(x.distance);
  const std::span<const uint32_t> xs = x.coordinates, ys = y.coordinates;
  HitVector out;
  out.distance = x.distance;
  size_t i = 0, j = 0;
  while (i < xs.size() && j < ys.size()) {
    // Everything before i and j is settled, and lies more than `limit`
    // before both.
    const uint64_t a = xs[i], b = ys[j];
    // x's current entry lies more than the limit below y's, so x is skipped ahead to the chain
    // that can reach b.
    if (a + limit < b) {
      const size_t q = SkipTowards(xs, i, b, limit);
      // No remaining x reaches b - limit, so every remaining x lies more than the limit below
      // every remaining y and no chain can hold both.
      if (q == xs.size()) break;
      // q == i means the chain from i already reaches within the limit of b, so it is built in
      // place.
      if (q > i) {
        i = q;
        continue;
      }
    } else if (b + limit < a) {
      const size_t q = SkipTowards(ys, j, a, limit);
      if (q == ys.size()) break;
      if (q > j) {
        j = q;
        continue;
      }
    }
    // One chain from the smaller of the two.
    const size_t chain_start = out.coordinates.size();
    bool seen_x = false, seen_y = false, first = true;
    Side last = Side::kNone;
    uint64_t prev = 0;
    while (i < xs.size() || j < ys.size()) {
      // UINT64_MAX marks an exhausted side; it never wins the minimum and never equals a real
      // value.
      const uint64_t cx = i < xs.size() ? xs[i] : UINT64_MAX;
      const uint64_t cy = j < ys.size() ? ys[j] : UINT64_MAX;
      const uint64_t c = std::min(cx, cy);
      const uint64_t d = c - prev;
      // The first element opens the chain whatever its distance from prev = 0. Example: x=[10,30],
      // y=[12,50], D=3 gives 10, then 12 with ProximityScore(2)=230, then breaks at 30 (gap 18).
      if (!first && d > limit) break;
      if (cx == cy) {
        uint8_t score = std::max(x.score(i), y.score(j));
        if (last == Side::kY) score = std::max(score, ProximityScore(d));
        Push(out, static_cast<uint32_t>(c), score);
        seen_x = seen_y = true;
        last = Side::kX;
        ++i;
        ++j;
      } else if (cx < cy) {
        uint8_t score = x.score(i);
        if (last == Side::kY) score = std::max(score, ProximityScore(d));
        Push(out, static_cast<uint32_t>(c), score);
        seen_x = true;
        last = Side::kX;
        ++i;
      } else {
        if (!(ordered && !seen_x)) {
          uint8_t score = y.score(j);
          if (last == Side::kX) score = std::max(score, ProximityScore(d));
          Push(out, static_cast<uint32_t>(c), score);
          seen_y = true;
        }
        last = Side::kY;
        ++j;
      }
      prev = c;
      first = false;
    }
    // A chain missing one operand is dropped whole; i and j have already moved past it.
    if (!(seen_x && seen_y)) {
      out.coordinates.resize(chain_start);
      out.scores.resize(chain_start);
    }
  }
  Finish(out);
  return out;
}

// Merges by full coordinate, and the Writer rebuilds the escape words from the merged coordinates.
HitVector UniteWalking(const HitSpan& x, const HitSpan& y) {
  Cursor cx(x), cy(y);
  Writer out(x.distance);
  while (!cx.done() || !cy.done()) {
    if (cy.done() || (!cx.done() && cx.coordinate() < cy.coordinate())) {
      out.Write(cx.coordinate(), cx.score());
      cx.Next();
    } else if (cx.done() || cy.coordinate() < cx.coordinate()) {
      out.Write(cy.coordinate(), cy.score());
      cy.Next();
    } else {
      out.Write(cx.coordinate(), std::max(cx.score(), cy.score()));
      cx.Next();
      cy.Next();
    }
  }
  return out.Finish();
}

HitVector UniteAscending(const HitSpan& x, const HitSpan& y) {
  const std::span<const uint32_t> xs = x.coordinates, ys = y.coordinates;
  HitVector out;
  out.distance = x.distance;
  // Sized for the case with no shared values, then trimmed to n, since each shared value takes one
  // slot instead of two.
  out.coordinates.resize(xs.size() + ys.size());
  out.scores.resize(xs.size() + ys.size());
  uint32_t* c = out.coordinates.data();
  uint8_t* s = out.scores.data();
  size_t i = 0, j = 0, n = 0;
  while (i < xs.size() && j < ys.size()) {
    if (xs[i] < ys[j]) {
      c[n] = xs[i];
      s[n++] = x.score(i++);
    } else if (ys[j] < xs[i]) {
      c[n] = ys[j];
      s[n++] = y.score(j++);
    } else {
      c[n] = xs[i];
      s[n++] = std::max(x.score(i++), y.score(j++));
    }
  }
  for (; i < xs.size(); ++i, ++n) {
    c[n] = xs[i];
    s[n] = x.score(i);
  }
  for (; j < ys.size(); ++j, ++n) {
    c[n] = ys[j];
    s[n] = y.score(j);
  }
  out.coordinates.resize(n);
  out.scores.resize(n);
  Finish(out);
  return out;
}

}  // namespace

// Example: v=[1,3,5,7,9,11], from 0, target 8. high moves 1, 3, then 7, which is clamped to 6, and
// lower_bound over [4,6) answers 4.
size_t SkipTo(std::span<const uint32_t> v, size_t from, uint64_t target) {
  const size_t n = v.size();
  if (from >= n || v[from] >= target) return from;
  size_t low = from, step = 1, high = from + 1;  // v[low] < target
  while (high < n && v[high] < target) {
    low = high;
    step <<= 1;
    high = low + step;
  }
  // The last doubling can step past the end.
  if (high > n) high = n;
  return static_cast<size_t>(std::lower_bound(v.begin() + low + 1, v.begin() + high, target) - v.begin());
}

HitVector Assign(const HitVector& v) {
  HitVector out;
  out.distance = v.distance;
  out.length = v.length;
  out.coordinates = v.coordinates;
  // One zero score per coordinate, whatever scores v held.
  out.scores.assign(v.coordinates.size(), 0);
  return out;
}

HitVector EmptyVector(int32_t distance) {
  HitVector out;
  out.distance = distance;
  return out;
}

void Append(HitVector& to, const HitVector& v) {
  // An invalid vector adds nothing, not even its length.
  if (!v.valid()) return;
  to.coordinates.insert(to.coordinates.end(), v.coordinates.begin(), v.coordinates.end());
  to.scores.insert(to.scores.end(), v.scores.begin(), v.scores.end());
  // Pads with zeros when v had fewer scores than coordinates, so scores and coordinates stay the
  // same length.
  to.scores.resize(to.coordinates.size(), 0);
  to.length = static_cast<int32_t>(to.coordinates.size());
}

void AppendSpan(HitVector& to, const HitSpan& v) {
  to.coordinates.insert(to.coordinates.end(), v.coordinates.begin(), v.coordinates.end());
  if (v.scores) {
    to.scores.insert(to.scores.end(), v.scores, v.scores + v.coordinates.size());
  } else {
    to.scores.resize(to.coordinates.size(), 0);
  }
  to.length = static_cast<int32_t>(to.coordinates.size());
}

void AppendMarker(HitVector& to, uint32_t value) {
  to.coordinates.push_back(value);
  to.scores.push_back(0);
  to.length = static_cast<int32_t>(to.coordinates.size());
}

void Truncate(HitVector& v, size_t n) {
  // When n is at or past the size, v stays as it is, including its length.
  if (n >= v.coordinates.size()) return;
  v.coordinates.resize(n);
  v.scores.resize(n);
  v.length = static_cast<int32_t>(n);
}

// Examples: d=0 gives 255, d=1 gives (400 x 255 / 20) / 20 = 255, d=10 gives 77, d=19 gives 2, and
// d of 20 or more gives 1.
uint8_t ProximityScore(uint64_t d) {
  if (d >= 20) return 1;
  if (d == 0) return 255;
  const uint64_t near = 21 - d;
  return static_cast<uint8_t>((near * near * 255 / 20) / 20);
}

HitSpan SpanOf(const HitVector& v) {
  HitSpan s;
  s.coordinates = v.coordinates;
  // A scores array shorter than the coordinates counts as absent, so every score reads 0.
  s.scores = v.scores.size() >= v.coordinates.size() ? v.scores.data() : nullptr;
  s.distance = v.distance;
  // Scans every coordinate once; the flag picks the walking or the ascending path in AndLists and
  // OrLists.
  s.may_escape = std::find(v.coordinates.begin(), v.coordinates.end(), kEscapeWord) != v.coordinates.end();
  return s;
}

HitList::HitList(HitVector v) : own_(std::move(v)) {
  own_may_escape_ = SpanOf(own_).may_escape;
}

// The flag is taken as given; false must only be passed for vectors without escape words, since it
// selects the ascending paths.
HitList HitList::Own(HitVector v, bool may_escape) {
  HitList list;
  list.own_ = std::move(v);
  list.own_may_escape_ = may_escape;
  return list;
}

HitList HitList::View(const HitSpan& span) {
  HitList list;
  list.view_ = span;
  return list;
}

HitList HitList::Invalid() {
  HitList list;
  // No view is set, so valid() answers own_.valid() for a vector of length -1.
  list.own_.length = -1;
  return list;
}

void HitList::set_distance(int32_t d) {
  // On a view only the held span changes; the entries kept elsewhere are untouched.
  if (view_) {
    view_->distance = d;
  } else {
    own_.distance = d;
  }
}

void HitList::ClearScores() {
  if (view_) {
    // Dropping the pointer makes every score read 0 without writing to storage the list does not
    // own.
    view_->scores = nullptr;
  } else {
    std::fill(own_.scores.begin(), own_.scores.end(), 0);
  }
}

HitSpan HitList::span() const {
  if (view_) return *view_;
  HitSpan s;
  s.coordinates = own_.coordinates;
  s.scores = own_.scores.size() >= own_.coordinates.size() ? own_.scores.data() : nullptr;
  s.distance = own_.distance;
  s.may_escape = own_may_escape_;
  return s;
}

HitVector HitList::Take() && {
  // An owned vector is moved out, leaving this list's vector moved-from.
  if (!view_) return std::move(own_);
  HitVector v;
  v.distance = view_->distance;
  v.coordinates.assign(view_->coordinates.begin(), view_->coordinates.end());
  if (view_->scores) {
    v.scores.assign(view_->scores, view_->scores + view_->coordinates.size());
  } else {
    v.scores.assign(v.coordinates.size(), 0);
  }
  v.length = static_cast<int32_t>(v.coordinates.size());
  return v;
}

HitList AndLists(const HitSpan& x, const HitSpan& y) {
  // Walking results are marked as possibly escaping; ascending results come from operands without
  // escape words and hold none.
  if (x.may_escape || y.may_escape) return HitList::Own(JoinWalking(x, y), true);
  return HitList::Own(JoinAscending(x, y), false);
}

HitList OrLists(const HitSpan& x, const HitSpan& y) {
  if (x.may_escape || y.may_escape) return HitList::Own(UniteWalking(x, y), true);
  return HitList::Own(UniteAscending(x, y), false);
}

HitVector And(const HitVector& x, const HitVector& y) { return AndLists(SpanOf(x), SpanOf(y)).Take(); }

HitVector Or(const HitVector& x, const HitVector& y) { return OrLists(SpanOf(x), SpanOf(y)).Take(); }

// Part k lies between the k-th and the (k+1)-th separator: for [5,S,7,8,S,9] and k=1 the answer is
// [7,8]. A k past the last separator answers an empty vector.
HitVector DatabasePart(const HitVector& combined, uint32_t k) {
  HitVector part = EmptyVector(combined.distance);
  uint32_t current = 0;
  for (size_t i = 0; i < combined.coordinates.size(); ++i) {
    const uint32_t value = combined.coordinates[i];
    if (value == kDatabaseSeparator) {
      if (++current > k) break;
      continue;
    }
    if (current == k) {
      part.coordinates.push_back(value);
      // An entry without a score gets 0.
      part.scores.push_back(i < combined.scores.size() ? combined.scores[i] : 0);
    }
  }
  part.length = static_cast<int32_t>(part.coordinates.size());
  return part;
}

}  // namespace qelix::search
