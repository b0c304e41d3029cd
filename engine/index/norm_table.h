// NormTable: what a vocabulary dword of stored text adds to the index,
// precomputed for every entry of the global vocabulary.
//
// A dword naming entry e stands for e's word form, and adds the norm of
// every entry of that form's run (the adjacent entries joined by the
// same-as-previous / same-as-next flags), each marked when it is a stop
// word. The table keeps one 32-bit slot per entry: the norm itself when
// the form has one entry, otherwise a reference to the run's norm list.
// Four bytes per entry instead of the 28 of the vocabulary keep the
// lookups of a text page in cache. Immutable once built.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/memory/physical_memory.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::index {

class NormTable {
 public:
  // Norm codes are 24 bits; the bits above mark the slot's kind.
  static constexpr uint32_t kStopWord = 0x80000000;
  static constexpr uint32_t kRunReference = 0x40000000;
  static constexpr uint32_t kNormMask = 0xFFFFFF;

  // An empty table when `vocabulary` is null; false from ok() when the
  // slots could not be allocated.
  explicit NormTable(const vocab::Vocabulary* vocabulary);
  bool ok() const { return ok_; }
  uint32_t size() const { return static_cast<uint32_t>(slots_.size()); }

  // Starts loading the slot of entry `entry` (0-based; any value).
  void Prefetch(uint32_t entry) const {
    if (entry < slots_.size()) __builtin_prefetch(slots_.data() + entry);
  }

  // Calls add(norm code) for every norm entry `entry` (0-based, below
  // size()) stands for, in vocabulary order, leaving out stop words when
  // `skip_stop_words`.
  template <class Add>
  void ForEachNorm(uint32_t entry, bool skip_stop_words, Add add) const {
    const uint32_t slot = slots_[entry];
    if (!(slot & kRunReference)) {
      if (!(skip_stop_words && (slot & kStopWord))) add(slot & kNormMask);
      return;
    }
    const uint32_t* run = runs_.data() + (slot & ~kRunReference);
    for (uint32_t k = 1; k <= run[0]; ++k)
      if (!(skip_stop_words && (run[k] & kStopWord))) add(run[k] & kNormMask);
  }

 private:
  memory::Array<uint32_t> slots_;
  // Per run of several entries: their count, then each norm with its
  // stop-word mark.
  std::vector<uint32_t> runs_;
  bool ok_ = true;
};

}  // namespace qelix::index
