// The matcher: runs a query tree (query.h) over one database and answers
// the accumulator's hit list.
//
// A token becomes lists read from the database's index (words.h): a word
// the union of its norms' lists or the join of its chunks, a slot the
// saved result's part of this database, "##p" the first chunk group of
// the picture marks, a condition the value's list joined to its field's
// markers at distance -1. A word or condition in the stop list of a
// database of index::kStopWordPages pages or more contributes nothing, as
// does a condition on a field the database lacks; a word stopped with
// nothing found is left out. Terms that contribute nothing neither join
// nor become the accumulator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/index/hit_vector.h"
#include "engine/search/hits.h"
#include "engine/search/query.h"
#include "engine/search/words.h"
#include "engine/vocab/voc_table.h"

namespace qelix::search {

struct SearchDatabase {
  WordContext words;
  const vocab::VocTable* fields = nullptr;  // the field table, or null
  bool skipped = false;                      // unreadable or busy
};

// The saved result in slot n, or null.
using SlotLookup = std::function<const index::HitVector*(uint32_t n)>;

// The lists whose union is what text token `token` finds in database `k`
// (`db`): nullopt when it contributes nothing, else at least one list (one
// invalid list for a word stopped with nothing found). With `windows`, a
// word the vocabulary lacks may be read only within them
// (ChunkJoinWithin); `read_within` then tells whether it was.
std::optional<std::vector<HitList>> TokenLists(const QueryToken& token, const SearchDatabase& db, uint32_t k,
                                               const SlotLookup& slots,
                                               const std::vector<ValueRange>* windows = nullptr,
                                               bool* read_within = nullptr);

// The accumulator of `query` over database `k`, starting empty with
// `distance` (the distance of terms that "##d" did not change).
HitList MatchQuery(const Query& query, int32_t distance, const SearchDatabase& db, uint32_t k,
                   const SlotLookup& slots);

}  // namespace qelix::search
