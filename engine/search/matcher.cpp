/*
 * Builds one database's hit list for a parsed query by turning each token into hit lists and
 * combining them. Conditions become an ordered join of a field-marker list with the value's list.
 * Slots, pictures, nothing-tokens and words each yield lists, and TokenList unites a token's
 * lists. MatchQuery then joins the terms left to right into an accumulator, uniting the tokens of
 * a group first. A token that yields nothing valid is skipped, while an empty valid list empties
 * the join.
 */
#include "engine/search/matcher.h"

#include <utility>

#include "engine/index/word_codes.h"

namespace qelix::search {

namespace {

// Picture marks ("HLNK" and eight hex digits) share their first chunk.
constexpr char kPictureMark[] = "HLNK00000000";

// Answers nullopt when the database has no field table, the field is unknown, the value is a stop
// word, or either list is invalid.
std::optional<HitList> ConditionList(const QueryToken& condition, const SearchDatabase& db) {
  if (!db.fields) return std::nullopt;
  const int64_t f = db.fields->Lookup(condition.field);
  if (f < 0) return std::nullopt;
  if (StopWordsApply(db.words.pages) && IsStopWord(db.words.vocabulary, condition.text)) return std::nullopt;
  const uint32_t number = static_cast<uint32_t>((*db.fields)[static_cast<size_t>(f)].code);
  // The marker's group number is kFieldMarkerBase minus the field's code.
  HitList marker = db.words.groups->Group(index::kFieldMarkerBase - number);
  HitList word = WordVector(db.words, condition.text);
  if (!marker.valid() || !word.valid()) return std::nullopt;
  marker.ClearScores();
  word.ClearScores();
  // The value follows its field marker directly.
  marker.set_distance(-1);
  // With D = -1 the chains are ordered with gaps of at most 1, so a word hit is kept only right
  // after a marker of that field, and the marker's position is kept too.
  return AndLists(marker.span(), word.span());
}

// What one token contributes: nullopt or an invalid list for nothing.
std::optional<HitList> TokenList(const QueryToken& token, const SearchDatabase& db, uint32_t k,
                                 const SlotLookup& slots) {
  // Conditions go to ConditionList; any other token's lists are united into one list with every
  // score 0.
  if (token.kind == QueryToken::Kind::kCondition) return ConditionList(token, db);
  std::optional<std::vector<HitList>> lists = TokenLists(token, db, k, slots);
  if (!lists) return std::nullopt;
  HitList v = std::move((*lists)[0]);
  for (size_t i = 1; i < lists->size(); ++i) v = OrLists(v.span(), (*lists)[i].span());
  v.ClearScores();
  return v;
}

}  // namespace

std::optional<std::vector<HitList>> TokenLists(const QueryToken& token, const SearchDatabase& db, uint32_t k,
                                               const SlotLookup& slots, const std::vector<ValueRange>* windows,
                                               bool* read_within) {
  // Conditions are not read here; a stop word contributes no list.
  if (token.kind == QueryToken::Kind::kCondition) return std::nullopt;
  if (StopWordsApply(db.words.pages) && IsStopWord(db.words.vocabulary, token.text)) return std::nullopt;
  std::vector<HitList> lists;
  switch (token.kind) {
    case QueryToken::Kind::kSlot: {
      const index::HitVector* saved = slots ? slots(token.slot) : nullptr;
      // Assign zeroes the scores; a missing slot or lookup yields an empty valid list, which
      // empties any join it enters.
      lists.push_back(saved ? HitList(Assign(DatabasePart(*saved, k))) : HitList(EmptyVector(1)));
      break;
    }
    case QueryToken::Kind::kPictures: {
      uint32_t codes[index::kMaxChunks];
      index::ChunkCodes(kPictureMark, codes);
      // Only the first chunk's group is read, since every picture mark shares it.
      lists.push_back(db.words.groups->Group(codes[0]));
      break;
    }
    case QueryToken::Kind::kNothing:
      lists.push_back(HitList(EmptyVector(1)));
      break;
    case QueryToken::Kind::kWord:
      // The windowed read is used only when windows are given and ChunkJoinWithin answers a list;
      // read_within tells the caller which path was taken.
      if (std::optional<HitList> within = windows ? ChunkJoinWithin(db.words, token.text, *windows) : std::nullopt) {
        lists.push_back(std::move(*within));
        if (read_within) *read_within = true;
        break;
      }
      {
        WordLists w = WordListsOf(db.words, token.text);
        bool found = false;
        for (const HitList& l : w.lists) found = found || l.size() > 0;
        // A stopped word with no hits yields an invalid list, so MatchQuery skips it; a word with
        // no lists at all yields an empty one, which empties the join.
        if (w.stopped && !found) {
          lists.push_back(HitList::Invalid());
        } else if (w.lists.empty()) {
          lists.push_back(HitList(EmptyVector(1)));
        } else {
          lists = std::move(w.lists);
        }
      }
      break;
    case QueryToken::Kind::kCondition:
      break;
  }
  return lists;
}

HitList MatchQuery(const Query& query, int32_t distance, const SearchDatabase& db, uint32_t k,
                   const SlotLookup& slots) {
  // With no contributing term, the answer is this empty vector under `distance`.
  HitList accumulator = EmptyVector(distance);
  bool has_value = false;
  // The first term with a list becomes the accumulator, with its distance.
  auto become = [&](HitList v, int32_t d) {
    accumulator = std::move(v);
    accumulator.ClearScores();
    accumulator.set_distance(d);
    has_value = true;
  };
  for (const QueryTerm& term : query.terms) {
    // A term's own distance overrides the query's.
    const int32_t d = term.distance.value_or(distance);
    if (!term.group) {
      std::optional<HitList> v = TokenList(term.tokens[0], db, k, slots);
      if (!v || !v->valid()) continue;
      if (!has_value) {
        become(std::move(*v), d);
      } else {
        // AndLists joins under its first operand's distance, so the term's distance is set on the
        // accumulator first.
        accumulator.set_distance(d);
        accumulator = AndLists(accumulator.span(), v->span());
      }
      continue;
    }
    // A group joins as one term, under the accumulator's distance.
    HitList group = EmptyVector(d);
    for (const QueryToken& token : term.tokens) {
      std::optional<HitList> v = TokenList(token, db, k, slots);
      if (!v || !v->valid()) continue;
      if (group.size() == 0 && !v->span().may_escape) {
        // The union with an empty group is the token itself, scores included.
        group = std::move(*v);
        group.set_distance(d);
      } else {
        group = OrLists(group.span(), v->span());
      }
    }
    if (!has_value) {
      become(std::move(group), d);
    } else {
      accumulator = AndLists(accumulator.span(), group.span());
    }
  }
  return accumulator;
}

}  // namespace qelix::search
