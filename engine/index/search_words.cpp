/*
 * Finds the hit lists of one word for a search. A word the vocabulary knows gives one list per
 * entry of its run, read from the group of the entry's norm; any other word is cut into chunk
 * codes whose group lists are joined in order. IndexGroups reads groups through an index handle,
 * and MappedGroups views lists of a mapped index. WordListsOf marks a word as stopped, and
 * WordVector unites its lists.
 */
#include "engine/index/search_words.h"

#include <algorithm>
#include <string>

#include "engine/base/log.h"
#include "engine/index/search_hits.h"
#include "engine/index/vocabulary_pass.h"
#include "engine/index/word_codes.h"

namespace qelix::search {

namespace {

constexpr double kMinStopLimit = 2000000;

}  // namespace

uint64_t IndexGroups::GroupWords(uint32_t g) const {
  const auto [start, end] = handle_.GroupRange(g);
  // The range's extent divided by 4 is the count: start 100 and end 140 give 10.
  return (end - start) / 4;
}

index::HitVector IndexGroups::ReadGroup(uint32_t g) const { return handle_.ReadGroup(g, pages_, threshold_); }

MappedGroups::MappedGroups(const MappedIndex& index, uint32_t pages, uint32_t vector_stop_threshold)
    : index_(index), limit_(StopLimit(pages, vector_stop_threshold)), may_escape_(pages >= (uint32_t{1} << 22)) {}

uint64_t MappedGroups::GroupWords(uint32_t g) const { return index_.List(g).size(); }

index::HitVector MappedGroups::ReadGroup(uint32_t g) const { return Group(g).Take(); }

HitList MappedGroups::Group(uint32_t g) const {
  const std::span<const uint32_t> list = index_.List(g);
  // A list over the stop limit, or too long for an int32 length, answers an invalid list that
  // callers treat as stopped.
  if (static_cast<double>(list.size()) > limit_ || list.size() > INT32_MAX) return HitList::Invalid();
  HitSpan span;
  span.coordinates = list;
  span.may_escape = may_escape_;
  return HitList::View(span);
}

double StopLimit(uint32_t pages, uint32_t vector_stop_threshold) {
  // Example: 10000000 pages at threshold 50 give 5000000; 1000000 pages give 500000, raised to the
  // 2000000 floor.
  return std::max(kMinStopLimit, static_cast<double>(pages) * vector_stop_threshold / 100.0);
}

bool StopWordsApply(uint32_t pages) { return pages >= index::kStopWordPages; }

bool IsStopWord(const vocab::Vocabulary* vocabulary, std::string_view word) {
  // Every entry of the word's run is checked, whatever the page count.
  if (!vocabulary) return false;
  const int64_t x = vocabulary->Lookup(word);
  if (x < 0) return false;
  const auto [s, t] = vocabulary->words().RunOf(static_cast<size_t>(x));
  for (size_t k = s; k <= t; ++k)
    if ((*vocabulary)[k].has_flag(vocab::kStopWord)) return true;
  return false;
}

WordLists WordListsOf(const WordContext& db, std::string_view word) {
  const double limit = StopLimit(db.pages, db.vector_stop_threshold);
  WordLists out;
  const int64_t x = db.vocabulary ? db.vocabulary->Lookup(word) : -1;
  if (x >= 0) {
    const auto [s, t] = db.vocabulary->words().RunOf(static_cast<size_t>(x));
    // The loop ends at the first stopped entry; lists of earlier entries are kept.
    for (size_t k = s; k <= t && !out.stopped; ++k) {
      const vocab::VocEntry& entry = (*db.vocabulary)[k];
      const uint32_t norm = entry.norm_plus_one() - 1;  // no norm wraps to an unknown group
      if (StopWordsApply(db.pages) && entry.has_flag(vocab::kStopWord)) {
        base::EngineLog("The word '%s' is a stop-word\n", std::string(word).c_str());
        out.stopped = true;
      } else if (static_cast<double>(db.groups->GroupWords(norm)) > limit) {
        out.stopped = true;
      } else {
        HitList v = db.groups->Group(norm);
        if (!v.valid()) {
          out.stopped = true;
        } else {
          out.lists.push_back(std::move(v));
        }
      }
    }
    return out;
  }
  uint32_t codes[index::kMaxChunks];
  const uint32_t m = index::ChunkCodes(word, codes);
  HitList result;
  bool have_result = false;
  for (uint32_t i = 0; i < m; ++i) {
    HitList v = db.groups->Group(codes[i]);
    if (!v.valid()) {
      // A chunk without a valid list stops the word; the join of the chunks before it is still
      // kept.
      out.stopped = true;
      break;
    }
    if (!have_result) {
      result = std::move(v);
      have_result = true;
    } else {
      // Each chunk must directly follow the one before.
      result.set_distance(-1);
      result = AndLists(result.span(), v.span());
    }
  }
  // A join over the limit is marked stopped but still returned.
  if (have_result && static_cast<double>(result.size()) > limit) out.stopped = true;
  if (have_result) out.lists.push_back(std::move(result));
  return out;
}

HitList WordVector(const WordContext& db, std::string_view word) {
  WordLists w = WordListsOf(db, word);
  HitList result;
  for (size_t i = 0; i < w.lists.size(); ++i) result = i == 0 ? std::move(w.lists[0]) : OrLists(result.span(), w.lists[i].span());
  // A stopped word is invalid only when nothing was found; a partial result is returned as found.
  if (w.stopped && result.size() == 0) return HitList::Invalid();
  return result;
}

}  // namespace qelix::search
