// Vocabulary: a loaded global vocabulary, and the engine's one slot for it.
//
// A Vocabulary is immutable once built: its entries in word order, an index
// from norm to entries (for paradigms), a hash index from form to the first
// entry of its run (for the contents encoder, which looks up every word of
// every record), and the stop list it implies (the entries flagged
// kStopWord, in vocabulary order). It is shared through
// shared_ptr, so a reader that holds one keeps it valid across an unload.
//
// The form index is a table of 32-bit slots, open addressing with linear
// probing, about twice as many slots as distinct forms: each slot holds the
// entry index + 1 in bits 0-23 and eight further bits of the form's hash in
// bits 24-31, so that a probe reads a vocabulary entry only when those bits
// match. It knows the entries whose index + 1 fits in 24 bits, the largest
// reference the contents encoding can store.
//
// GlobalVocabulary is the engine-wide slot. Load logs as the engine does:
// the file loader's lines, "Stopvoc has %d records\n" and
// "Voc '%s' loaded and have %d words\n". Unload logs
// "Unloading global vocs.\n" and drops the words; the stop list stays, as
// the engine has always kept it. All members are thread-safe.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/vocab/voc_file.h"
#include "engine/vocab/voc_table.h"

namespace qelix::vocab {

class Vocabulary {
 public:
  // `entries` must be in word order (files are; nothing is sorted here).
  explicit Vocabulary(std::vector<VocEntry> entries);

  const VocTable& words() const { return words_; }
  size_t size() const { return words_.size(); }
  const VocEntry& operator[](size_t i) const { return words_[i]; }
  int64_t Lookup(std::string_view word) const { return words_.Lookup(word); }
  // The first entry of the run equal to `word` (24 bytes, NUL-padded) in
  // word order, or -1. Equal to Lookup up to the member of the run, for
  // entries below kMaxFormIndex.
  int64_t FindForm(const char* word) const { return FindForm(word, FormHash(word)); }
  // The same with FormHash(word) already at hand.
  int64_t FindForm(const char* word, uint64_t hash) const;
  // FindForm for many words at once: results[i] := FindForm(words[i]).
  // Overlaps the memory waits of the lookups, which mostly miss the
  // processor's caches on a vocabulary of millions of forms.
  void FindForms(std::span<const char* const> words, std::span<const uint64_t> hashes,
                 std::span<int32_t> results) const;
  // Hash of a 24-byte NUL-padded word; words equal in word order hash
  // equal.
  static uint64_t FormHash(const char* word);
  // FormHash of a word whose bytes after its end are all NUL.
  static uint64_t FormHashOfPadded(const char* word) {
    uint64_t lanes[3];
    std::memcpy(lanes, word, kWordBytes);
    return MixLanes(lanes);
  }
  // The same for such a word held as three little-endian 8-byte lanes.
  static uint64_t FormHashOfLanes(const uint64_t lanes[3]) { return MixLanes(lanes); }
  // Entries from this index on are not in the form index (index + 1 must
  // fit in 24 bits).
  static constexpr size_t kMaxFormIndex = 0x00FFFFFF;

  // Different for every Vocabulary built in this process, so that caches
  // of lookups can tell whose answers they hold.
  uint64_t serial() const { return serial_; }

  // Indexes of the entries whose norm is `norm_plus_one`, ascending.
  std::span<const uint32_t> EntriesOfNorm(uint32_t norm_plus_one) const;

  // The entries flagged as stop words, in vocabulary order.
  VocTable BuildStopList() const;

 private:
  static uint64_t MixLanes(const uint64_t lanes[3]) {
    uint64_t h = 0;
    for (int i = 0; i < 3; ++i) {
      h = (h ^ (lanes[i] & 0xDFDFDFDFDFDFDFDFull)) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 32;
    }
    return h;
  }

  void BuildNormIndex();
  void BuildFormIndex();

  VocTable words_;
  // Entry indexes grouped by norm; norm_starts_[k] .. norm_starts_[k + 1]
  // holds the entries of norm_keys_[k].
  std::vector<uint32_t> norm_keys_;
  std::vector<uint32_t> norm_starts_;
  std::vector<uint32_t> by_norm_;
  // Open addressing: (hash bits << 24) | (entry index + 1) per slot, 0 for
  // a free slot.
  std::vector<uint32_t> form_slots_;
  size_t form_mask_ = 0;
  uint64_t serial_;
};

class GlobalVocabulary {
 public:
  bool HasWords() const;
  // Loads the file `path` registered under `name`. On failure the slot
  // keeps what it held.
  bool Load(const std::string& name, const std::string& path, const LogFn& log);
  void Unload(const LogFn& log);

  // The loaded vocabulary, or null when none holds words.
  std::shared_ptr<const Vocabulary> Current() const;
  // The stop list of the last load (empty before the first).
  std::shared_ptr<const VocTable> StopList() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const Vocabulary> current_;
  std::shared_ptr<const VocTable> stop_list_ = std::make_shared<VocTable>();
};

}  // namespace qelix::vocab
