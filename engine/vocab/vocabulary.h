// Vocabulary: a loaded global vocabulary, and the engine's one slot for it.
//
// A Vocabulary is immutable once built: its entries in word order, an index
// from norm to entries (for paradigms), a hash index from form to the first
// entry of its run (for the contents encoder, which looks up every word of
// every record), and the stop list it implies (the entries flagged
// kStopWord, in vocabulary order). It is shared through
// shared_ptr, so a reader that holds one keeps it valid across an unload.
//
// GlobalVocabulary is the engine-wide slot. Load logs as the engine does:
// the file loader's lines, "Stopvoc has %d records\n" and
// "Voc '%s' loaded and have %d words\n". Unload logs
// "Unloading global vocs.\n" and drops the words; the stop list stays, as
// the engine has always kept it. All members are thread-safe.
#pragma once

#include <cstdint>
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
  // word order, or -1. Equal to Lookup up to the member of the run.
  int64_t FindForm(const char* word) const;
  // A hint that FindForm(word) follows soon: starts loading its slot.
  void PrefetchForm(const char* word) const;

  // Indexes of the entries whose norm is `norm_plus_one`, ascending.
  std::span<const uint32_t> EntriesOfNorm(uint32_t norm_plus_one) const;

  // The entries flagged as stop words, in vocabulary order.
  VocTable BuildStopList() const;

 private:
  void BuildNormIndex();
  void BuildFormIndex();

  VocTable words_;
  // Entry indexes grouped by norm; norm_starts_[k] .. norm_starts_[k + 1]
  // holds the entries of norm_keys_[k].
  std::vector<uint32_t> norm_keys_;
  std::vector<uint32_t> norm_starts_;
  std::vector<uint32_t> by_norm_;
  // Open addressing: entry index + 1 per slot, 0 for a free slot.
  std::vector<uint32_t> form_slots_;
  size_t form_mask_ = 0;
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
