/*
 * Turns a query word into hit lists for one database. Group sources hand out index group lists,
 * either read from an open index file or viewed in place from a mapped one, and each refuses lists
 * longer than the stop limit. WordListsOf looks the word up in the vocabulary and gathers the
 * lists of its norms. For an unknown word it joins the lists of its chunk codes so that each chunk
 * directly follows the previous one, and WordVector unions what comes back. ChunkJoinWithin
 * computes that chunk join only inside given value windows, widening them first so that no chain
 * is cut.
 */
#include "engine/search/words.h"

#include <algorithm>
#include <string>

#include "engine/base/log.h"
#include "engine/index/vocabulary_pass.h"
#include "engine/index/word_codes.h"
#include "engine/search/hits.h"

namespace qelix::search {

namespace {

constexpr double kMinStopLimit = 2000000;

}  // namespace

// The group's byte range holds 32-bit words, so a range of 4096 bytes gives 1024 words.
uint64_t IndexGroups::GroupWords(uint32_t g) const {
  const auto [start, end] = handle_.GroupRange(g);
  return (end - start) / 4;
}

index::HitVector IndexGroups::ReadGroup(uint32_t g) const { return handle_.ReadGroup(g, pages_, threshold_); }

// The stop limit is worked out once here. Each storage page takes 512 hit values, so 2^22 pages
// reach 2^31 values, the first value that needs an escape word.
MappedGroups::MappedGroups(const index::MappedIndex& index, uint32_t pages, uint32_t vector_stop_threshold)
    : index_(index), limit_(StopLimit(pages, vector_stop_threshold)), may_escape_(pages >= (uint32_t{1} << 22)) {}

uint64_t MappedGroups::GroupWords(uint32_t g) const { return index_.List(g).size(); }

// Goes through Group, so the stop limit and size checks apply here too.
index::HitVector MappedGroups::ReadGroup(uint32_t g) const { return Group(g).Take(); }

HitList MappedGroups::Group(uint32_t g) const {
  const std::span<const uint32_t> list = index_.List(g);
  // Refused when longer than the stop limit or than INT32_MAX words; otherwise the mapped list is
  // viewed in place.
  if (static_cast<double>(list.size()) > limit_ || list.size() > INT32_MAX) return HitList::Invalid();
  HitSpan span;
  span.coordinates = list;
  span.may_escape = may_escape_;
  return HitList::View(span);
}

// Example: 100000 pages at threshold 65535 give 65535000 words, while 1000 pages give 655350,
// which the floor raises to 2000000.
double StopLimit(uint32_t pages, uint32_t vector_stop_threshold) {
  return std::max(kMinStopLimit, static_cast<double>(pages) * vector_stop_threshold / 100.0);
}

bool StopWordsApply(uint32_t pages) { return pages >= index::kStopWordPages; }

// A null vocabulary or an unknown word is never a stop word. A known word is one when any entry of
// its run carries the flag, whatever the database size; unlike WordListsOf, this does not ask
// StopWordsApply.
bool IsStopWord(const vocab::Vocabulary* vocabulary, std::string_view word) {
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
    // Entries are taken in run order and the loop ends at the first stop, so lists read before it
    // are kept and later norms are skipped.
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
  // For an unknown word, its chunk lists are joined in order. With no chunks (m is 0), no list is
  // added and the word is not stopped.
  uint32_t codes[index::kMaxChunks];
  const uint32_t m = index::ChunkCodes(word, codes);
  HitList result;
  bool have_result = false;
  for (uint32_t i = 0; i < m; ++i) {
    HitList v = db.groups->Group(codes[i]);
    // A chunk over the limit stops the word and ends the join; the join of the chunks before it is
    // still added below.
    if (!v.valid()) {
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
  // A finished join larger than the limit is still returned, only marked stopped.
  if (have_result && static_cast<double>(result.size()) > limit) out.stopped = true;
  if (have_result) out.lists.push_back(std::move(result));
  return out;
}

HitList WordVector(const WordContext& db, std::string_view word) {
  WordLists w = WordListsOf(db, word);
  HitList result;
  // Folds the lists pairwise with OrLists; with no lists, the result stays a default HitList.
  for (size_t i = 0; i < w.lists.size(); ++i) result = i == 0 ? std::move(w.lists[0]) : OrLists(result.span(), w.lists[i].span());
  // A stopped word that still found something keeps the union of the lists read before the stop;
  // only a stopped word with nothing found is left out.
  if (w.stopped && result.size() == 0) return HitList::Invalid();
  return result;
}

namespace {

// The nearest values of any of `lists` below `x` and at or above it.
struct Neighbours {
  std::optional<uint64_t> below, at_or_above;
};

// SkipTo gives the index of the first value not below x in each list, so the entry before that
// index is the list's nearest value below x.
Neighbours NeighboursOf(std::span<const HitSpan> lists, uint64_t x) {
  Neighbours n;
  for (const HitSpan& l : lists) {
    const size_t i = SkipTo(l.coordinates, 0, x);
    if (i > 0 && (!n.below || l.coordinates[i - 1] > *n.below)) n.below = l.coordinates[i - 1];
    if (i < l.coordinates.size() && (!n.at_or_above || l.coordinates[i] < *n.at_or_above))
      n.at_or_above = l.coordinates[i];
  }
  return n;
}

}  // namespace

std::optional<HitList> ChunkJoinWithin(const WordContext& db, std::string_view word,
                                       std::span<const ValueRange> windows) {
  // Each refusal sends the caller back to reading the word whole.
  if (db.vocabulary && db.vocabulary->Lookup(word) >= 0) return std::nullopt;
  uint32_t codes[index::kMaxChunks];
  const uint32_t m = index::ChunkCodes(word, codes);
  if (m < 2) return std::nullopt;
  std::vector<HitList> chunks;
  std::vector<HitSpan> spans;
  for (uint32_t i = 0; i < m; ++i) {
    chunks.push_back(db.groups->Group(codes[i]));
    if (!chunks.back().valid()) return std::nullopt;
  }
  for (const HitList& c : chunks) {
    spans.push_back(c.span());
    if (spans.back().may_escape) return std::nullopt;
  }

  // A chain of the join only links values at most 1 apart, and all its
  // values are chunk values. A window widened until no two chunk values
  // within 1 of each other lie on both sides of its edges therefore cuts
  // no chain, and the join of the chunks read within it is the whole
  // join's part there.
  constexpr uint64_t kLink = 1;
  std::vector<ValueRange> widened;
  for (const ValueRange& w : windows) {
    // Empty or inverted windows are dropped.
    if (w.low >= w.high) continue;
    ValueRange r = w;
    // Example: chunk values 99 and 100 around low 100 are 1 apart, so low moves to 99. The loop
    // repeats until the values straddling low lie more than 1 apart, and each step lowers low, so
    // the loop ends.
    for (Neighbours n = NeighboursOf(spans, r.low); n.below && n.at_or_above && *n.at_or_above - *n.below <= kLink;
         n = NeighboursOf(spans, r.low)) {
      r.low = *n.below;
    }
    // Symmetrically, values 50 and 51 around high 51 make high 52, which takes in 51; each step
    // raises high.
    for (Neighbours n = NeighboursOf(spans, r.high); n.below && n.at_or_above && *n.at_or_above - *n.below <= kLink;
         n = NeighboursOf(spans, r.high)) {
      r.high = *n.at_or_above + 1;
    }
    widened.push_back(r);
  }
  // Widened windows may meet: merge them.
  std::sort(widened.begin(), widened.end(), [](const ValueRange& a, const ValueRange& b) { return a.low < b.low; });
  size_t kept = 0;
  for (const ValueRange& r : widened) {
    // Touching windows merge too: [10, 20) and [20, 30) become [10, 30).
    if (kept > 0 && r.low <= widened[kept - 1].high) {
      widened[kept - 1].high = std::max(widened[kept - 1].high, r.high);
    } else {
      widened[kept++] = r;
    }
  }
  widened.resize(kept);

  HitVector out = EmptyVector(-1);
  for (const ValueRange& r : widened) {
    // Each merged window cuts every chunk down to its values in [low, high) and joins those parts.
    // The windows are ascending and disjoint, so the appended pieces keep the output ascending.
    std::vector<HitSpan> parts = spans;
    for (HitSpan& p : parts) {
      const size_t from = SkipTo(p.coordinates, 0, r.low);
      p.coordinates = p.coordinates.subspan(from, SkipTo(p.coordinates, from, r.high) - from);
    }
    HitList joined = HitList::View(parts[0]);
    for (uint32_t i = 1; i < m; ++i) {
      // Each chunk must directly follow the one before.
      joined.set_distance(-1);
      joined = AndLists(joined.span(), parts[i]);
    }
    AppendSpan(out, joined.span());
  }
  return HitList::Own(std::move(out), false);
}

}  // namespace qelix::search
