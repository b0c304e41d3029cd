// PageIndexer: turns the pages of a database, in page order, into
// occurrence items and the side tables of the vocabulary pass.
//
// A header page (a record's first page, member markup) adds, for every
// member word, the member's FieldMarker and the word's norm or chunk codes
// at a running token counter; it also starts the record's real pages and
// adds its date key. A text page (contents encoding) adds every vocabulary
// word's norms (all entries of its form's run) at the word's dword
// position, and the chunk codes of every literal word with its last chunk
// at the dword that ended it. A literal word may run over into the next
// page; "PG'R" page marks start new real pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/field_table.h"
#include "engine/index/index_format.h"
#include "engine/index/norm_table.h"
#include "engine/index/word_codes.h"
#include "engine/memory/physical_memory.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::index {

// The in-memory run of one chunk (the pass's `AssocBuilder`): occurrence
// items, grown in steps of 65535. When it cannot grow, further items are
// dropped and overflowed() turns true.
class OccurrenceRun {
 public:
  OccurrenceRun() = default;
  ~OccurrenceRun();
  OccurrenceRun(const OccurrenceRun&) = delete;
  OccurrenceRun& operator=(const OccurrenceRun&) = delete;

  // Empties the run and makes room for `items`; false when memory fails.
  bool Reserve(size_t items);
  void Add(uint32_t word_code, uint64_t position) {
    if (count_ == capacity_ && !Grow()) return;
    items_[count_++] = MakeItem(word_code & 0xFFFFFF, position);
  }
  void Free();
  uint64_t* data() { return items_; }
  size_t size() const { return count_; }
  bool overflowed() const { return overflowed_; }

 private:
  bool Grow();

  uint64_t* items_ = nullptr;  // from the engine's memory manager
  size_t capacity_ = 0;
  size_t count_ = 0;
  bool overflowed_ = false;
};

// What the pass builds besides the runs.
struct SideTables {
  std::vector<uint32_t> record_starts;  // per record: its first real page
  std::vector<uint32_t> page_offsets;   // per real page: offset in its record
  std::vector<uint32_t> dates;          // per record: date key
  FieldTree fields;
};

class PageIndexer {
 public:
  // `vocabulary` may be null (every word is then unknown).
  PageIndexer(const vocab::Vocabulary* vocabulary, bool skip_stop_words, SideTables* tables)
      : vocabulary_(vocabulary), norms_(vocabulary), skip_stop_words_(skip_stop_words), tables_(tables) {}
  // False when the vocabulary's norm table could not be allocated.
  bool ok() const { return norms_.ok(); }
  size_t table_bytes() const { return vocabulary_ ? vocabulary_->size() * 4 : 0; }

  // `page` holds 2048 bytes; `g` is the page number.
  void HeaderPage(const uint8_t* page, uint32_t g, OccurrenceRun* run);
  void TextPage(const uint8_t* page, uint32_t g, OccurrenceRun* run);

 private:
  void AddMemberWords(const std::string& value, uint32_t field, uint64_t base, uint32_t* counter,
                      OccurrenceRun* run);
  void FlushWord(uint32_t g, uint32_t j, OccurrenceRun* run);

  const vocab::Vocabulary* vocabulary_;
  NormTable norms_;
  bool skip_stop_words_;
  SideTables* tables_;
  // The literal word being read: its first 24 characters (all that chunk
  // codes and the page-mark test look at) and its full length.
  char pending_[kMaxChunks * 3] = {};
  size_t pending_length_ = 0;
  uint32_t last_offset_ = 0;
  uint64_t record_start_ = 0;
};

}  // namespace qelix::index
