// One database as the query side sees it, and the hit vector of one word.
//
// WordVector looks the word up in the global vocabulary: a known form
// gives the union of the lists of all its norms (every entry of its run);
// an unknown word gives the positions where its chunk codes stand one
// after another in order. A list above the stop limit, or a stop word in a
// database of kStopWordPages pages or more, stops the word; a stopped word
// with nothing found is invalid (left out of the query).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/index/hit_vector.h"
#include "engine/index/index_handle.h"
#include "engine/index/mapped_index.h"
#include "engine/search/hits.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::search {

// The lists of one database's index groups.
class GroupSource {
 public:
  virtual ~GroupSource() = default;
  // Number of 32-bit words in group g's list (0 for an unknown group).
  virtual uint64_t GroupWords(uint32_t g) const = 0;
  // Group g's list, scores 0, distance 1; invalid above the stop limit.
  virtual index::HitVector ReadGroup(uint32_t g) const = 0;
  // Group g's list read in place (scores 0, distance 1, invalid above the
  // stop limit); a source that keeps no lists in memory reads a copy.
  virtual HitList Group(uint32_t g) const { return HitList(ReadGroup(g)); }
};

// A GroupSource over an open index file.
class IndexGroups : public GroupSource {
 public:
  IndexGroups(const index::IndexHandle& handle, uint32_t pages, uint32_t vector_stop_threshold)
      : handle_(handle), pages_(pages), threshold_(vector_stop_threshold) {}
  uint64_t GroupWords(uint32_t g) const override;
  index::HitVector ReadGroup(uint32_t g) const override;

 private:
  const index::IndexHandle& handle_;
  uint32_t pages_;
  uint32_t threshold_;
};

// A GroupSource over a mapped index file. Lists of a database under 2^22
// pages hold no escape words (every position is below 2^31).
class MappedGroups : public GroupSource {
 public:
  MappedGroups(const index::MappedIndex& index, uint32_t pages, uint32_t vector_stop_threshold);
  uint64_t GroupWords(uint32_t g) const override;
  index::HitVector ReadGroup(uint32_t g) const override;
  HitList Group(uint32_t g) const override;

 private:
  const index::MappedIndex& index_;
  double limit_;
  bool may_escape_;
};

// What WordVector needs of a database.
struct WordContext {
  const GroupSource* groups = nullptr;
  const vocab::Vocabulary* vocabulary = nullptr;  // null: every word is unknown
  uint32_t pages = 0;                             // the database's page count
  uint32_t vector_stop_threshold = 65535;
};

// max(2000000, pages x threshold / 100), in list words.
double StopLimit(uint32_t pages, uint32_t vector_stop_threshold);
// Stop-list filtering applies from this many pages on.
bool StopWordsApply(uint32_t pages);
// Whether `word` is a stop word of `vocabulary`.
bool IsStopWord(const vocab::Vocabulary* vocabulary, std::string_view word);

// The lists whose union is the hit list of one word (Windows-1251): the
// lists of its norms read before any stop, or the join of its chunks.
struct WordLists {
  std::vector<HitList> lists;
  bool stopped = false;
};
WordLists WordListsOf(const WordContext& db, std::string_view word);

// The hit list of one word: the union of its lists; invalid when the word
// was stopped with nothing found.
HitList WordVector(const WordContext& db, std::string_view word);

// A range [low, high) of coordinate values.
struct ValueRange {
  uint64_t low = 0, high = 0;
};

// The join of the chunks of a word the vocabulary lacks, read only within
// `windows` (ascending, disjoint): it holds every value of WordListsOf's
// join that lies in a window, and possibly more of that join. Nullopt
// when that shortcut does not apply (a known word, a single chunk, a
// chunk stopped or one whose list may hold escape words); the word is
// then read whole.
std::optional<HitList> ChunkJoinWithin(const WordContext& db, std::string_view word,
                                       std::span<const ValueRange> windows);

}  // namespace qelix::search
