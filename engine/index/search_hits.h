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
#pragma once

#include <cstddef>
#include <cstdint>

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

// The proximity join of x and y under x's distance D: every element of
// every maximal chain (consecutive gaps at most |D|) holding elements of
// both operands; with D < 0 elements of y before the chain's first x
// element are left out but still link the chain.
HitVector And(const HitVector& x, const HitVector& y);
// The union; an element in both keeps the larger score.
HitVector Or(const HitVector& x, const HitVector& y);

}  // namespace qelix::search
