/*
 * Copies, concatenates and cuts hit vectors, and computes the proximity join and union of two
 * vectors by merge walks. Cursor turns stored 31-bit values and escape words into full 64-bit
 * coordinates, so both walks compare plain numbers. Writer turns the chosen coordinates back into
 * stored form, writing escape words only as the high part grows. And also tracks where each chain
 * starts in the Writer, so a chain that ends without hits of both operands can be cut back out.
 */
#include "engine/index/search_hits.h"

#include <algorithm>

namespace qelix::search {

namespace {

// Walks one vector's values in full-coordinate order, consuming escapes.
class Cursor {
 public:
  explicit Cursor(const HitVector& v) : v_(v) { SkipEscapes(); }
  bool done() const { return i_ >= v_.coordinates.size(); }
  uint64_t coordinate() const { return (epoch_ << 31) + v_.coordinates[i_]; }
  // A vector with fewer scores than coordinates reads 0 for the missing ones.
  uint8_t score() const { return i_ < v_.scores.size() ? v_.scores[i_] : 0; }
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
  const HitVector& v_;
  size_t i_ = 0;
  uint64_t epoch_ = 0;
};

// Builds an output vector, writing escape words as coordinates need them.
class Writer {
 public:
  explicit Writer(int32_t distance) { out_.distance = distance; }
  void Write(uint64_t coordinate, uint8_t score) {
    // Example: coordinate 2^31 + 5 with no escapes written yet pushes one escape word and then 5;
    // a later coordinate of the same epoch pushes no escape.
    while (escapes_ < (coordinate >> 31)) {
      Push(kEscapeWord, 0);
      ++escapes_;
    }
    Push(static_cast<uint32_t>(coordinate & 0x7FFFFFFF), score);
  }
  size_t size() const { return out_.coordinates.size(); }
  uint64_t escapes() const { return escapes_; }
  // Cuts the output back to `size` entries, then writes the escape words
  // written since (they still count for later values).
  void CutBack(size_t size, uint64_t escapes_then) {
    out_.coordinates.resize(size);
    out_.scores.resize(size);
    // escapes_ is never lowered, so without pushing these words again, later values would be
    // stored under too small an epoch.
    for (uint64_t e = escapes_then; e < escapes_; ++e) Push(kEscapeWord, 0);
  }
  HitVector Finish() {
    // CutBack and cut chains can leave escape words at the end, where they raise no value.
    while (!out_.coordinates.empty() && out_.coordinates.back() == kEscapeWord) {
      out_.coordinates.pop_back();
      out_.scores.pop_back();
    }
    out_.length = static_cast<int32_t>(out_.coordinates.size());
    return std::move(out_);
  }

 private:
  void Push(uint32_t value, uint8_t score) {
    out_.coordinates.push_back(value);
    out_.scores.push_back(score);
  }
  HitVector out_;
  uint64_t escapes_ = 0;
};

}  // namespace

HitVector Assign(const HitVector& v) {
  HitVector out;
  out.distance = v.distance;
  out.length = v.length;
  out.coordinates = v.coordinates;
  out.scores.assign(v.coordinates.size(), 0);
  return out;
}

HitVector EmptyVector(int32_t distance) {
  HitVector out;
  out.distance = distance;
  return out;
}

void Append(HitVector& to, const HitVector& v) {
  if (!v.valid()) return;
  to.coordinates.insert(to.coordinates.end(), v.coordinates.begin(), v.coordinates.end());
  to.scores.insert(to.scores.end(), v.scores.begin(), v.scores.end());
  // Pads with 0 when v had fewer scores than coordinates, keeping both arrays the same length.
  to.scores.resize(to.coordinates.size(), 0);
  to.length = static_cast<int32_t>(to.coordinates.size());
}

void AppendMarker(HitVector& to, uint32_t value) {
  to.coordinates.push_back(value);
  to.scores.push_back(0);
  to.length = static_cast<int32_t>(to.coordinates.size());
}

void Truncate(HitVector& v, size_t n) {
  if (n >= v.coordinates.size()) return;
  v.coordinates.resize(n);
  v.scores.resize(n);
  v.length = static_cast<int32_t>(n);
}

uint8_t ProximityScore(uint64_t d) {
  if (d >= 20) return 1;
  if (d == 0) return 255;
  const uint64_t near = 21 - d;
  // Example: d = 10 gives near = 11, 121 x 255 div 20 = 1542, div 20 = 77; d = 1 gives 255 like d
  // = 0, and d = 19 gives 2.
  return static_cast<uint8_t>((near * near * 255 / 20) / 20);
}

HitVector And(const HitVector& x, const HitVector& y) {
  // A negative distance makes the join ordered; its absolute value is the largest gap inside a
  // chain.
  const bool ordered = x.distance < 0;
  const uint64_t limit = static_cast<uint64_t>(x.distance < 0 ? -int64_t{x.distance} : int64_t{x.distance});
  enum class Side { kNone, kX, kY };

  Cursor cx(x), cy(y);
  Writer out(x.distance);
  uint64_t prev = 0;
  Side last = Side::kNone;
  size_t cluster_start = 0;
  uint64_t escapes_at_cluster_start = 0;
  bool seen_x = false, seen_y = false;

  while (!cx.done() || !cy.done()) {
    const bool tail = cx.done() || cy.done();
    bool from_x = !cx.done(), from_y = !cy.done();
    if (from_x && from_y) {
      from_x = cx.coordinate() <= cy.coordinate();
      from_y = cy.coordinate() <= cx.coordinate();
    }
    const uint64_t coordinate = from_x ? cx.coordinate() : cy.coordinate();
    const uint64_t d = coordinate - prev;
    if (d > limit) {
      // A closed chain lacking either operand is removed from the output.
      if (!(seen_x && seen_y)) out.CutBack(cluster_start, escapes_at_cluster_start);
      // With one operand used up, no later cluster can hold both.
      if (tail) break;
      cluster_start = out.size();
      escapes_at_cluster_start = out.escapes();
      last = Side::kNone;
      // The chain's first element decides the flags: an x element clears seen_y, a y element
      // clears both, and a shared one sets both below.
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
      // A switch of operand raises the score to the proximity score of the gap: y at 5 then x at 7
      // gives d = 2, (19^2 x 255 div 20) div 20 = 230.
      if (last == Side::kY) score = std::max(score, ProximityScore(d));
      out.Write(coordinate, score);
      seen_x = true;
      last = Side::kX;
      cx.Next();
    } else {
      // In an ordered join a y element before the chain's first x is not written, but it still
      // sets last and prev, so it links the chain and scores the next x.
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
  if (!(seen_x && seen_y)) out.CutBack(cluster_start, escapes_at_cluster_start);
  return out.Finish();
}

HitVector Or(const HitVector& x, const HitVector& y) {
  Cursor cx(x), cy(y);
  Writer out(x.distance);
  while (!cx.done() || !cy.done()) {
    // Strictly smaller coordinates are written alone; equal ones fall to the last branch and are
    // written once with the larger score.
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

}  // namespace qelix::search
