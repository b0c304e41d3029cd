// RecentForms: what one encoding thread recently found in (or missed from)
// the vocabulary, kept from record to record. The text of a collection
// repeats its frequent words, and the vocabulary is far too large for the
// processor's caches; this memo mostly is not. Direct-mapped by the form's
// hash; tied to one Vocabulary by its serial number, so that answers of an
// unloaded vocabulary are never used for another.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/vocab/voc_entry.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::vocab {

// A lower-case word, NUL-padded to 24 bytes, as the vocabulary is asked.
struct FormKey {
  uint64_t lanes[kWordBytes / 8];

  bool operator==(const FormKey& other) const {
    return ((lanes[0] ^ other.lanes[0]) | (lanes[1] ^ other.lanes[1]) | (lanes[2] ^ other.lanes[2])) == 0;
  }
  const char* bytes() const { return reinterpret_cast<const char*>(lanes); }
};

class RecentForms {
 public:
  void UseFor(const Vocabulary& vocabulary) {
    if (slots_.empty()) slots_.resize(kSlots);
    if (vocabulary.serial() != serial_) {
      serial_ = vocabulary.serial();
      Forget();
    }
  }
  void Forget() {
    if (++stamp_ == 0) {  // stamps wrapped: old ones could look current
      for (Slot& s : slots_) s.stamp = 0;
      stamp_ = 1;
    }
  }
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[SlotOf(hash)]); }
  bool Find(const FormKey& key, uint64_t hash, int32_t* index) const {
    const Slot& s = slots_[SlotOf(hash)];
    if (s.stamp != stamp_ || !(s.key == key)) return false;
    *index = s.index;
    return true;
  }
  void Store(const FormKey& key, uint64_t hash, int32_t index) {
    Slot& s = slots_[SlotOf(hash)];
    s.key = key;
    s.index = index;
    s.stamp = stamp_;
  }

 private:
  static constexpr size_t kSlots = size_t{1} << 16;
  struct Slot {
    FormKey key;
    int32_t index;
    uint32_t stamp = 0;
  };
  static size_t SlotOf(uint64_t hash) { return (hash >> 40) & (kSlots - 1); }

  std::vector<Slot> slots_;
  uint64_t serial_ = 0;
  uint32_t stamp_ = 1;
};

}  // namespace qelix::vocab
