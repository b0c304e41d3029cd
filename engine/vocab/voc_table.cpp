/*
 * Keeps the entries behind a spare empty slot and rebuilds the bisection step table after every
 * change, so Lookup always walks steps for the current count.
 */
#include "engine/vocab/voc_table.h"

#include <bit>

#include "engine/vocab/huge_pages.h"

namespace qelix::vocab {

VocTable::VocTable() : slots_(1) { RebuildSteps(); }

void VocTable::Assign(std::vector<VocEntry> entries) {
  std::vector<VocEntry> slots;
  slots.reserve(entries.size() + 1);
  // The advice covers the reserved buffer, which the move below hands to slots_.
  AdviseHugePages(slots.data(), slots.capacity() * sizeof(VocEntry));
  slots.push_back(VocEntry{});
  slots.insert(slots.end(), entries.begin(), entries.end());
  slots_ = std::move(slots);
  RebuildSteps();
}

void VocTable::Append(const VocEntry& entry) {
  // Lookup assumes word order, so callers must append in it.
  slots_.push_back(entry);
  RebuildSteps();
}

void VocTable::Clear() {
  // The spare entry stays, so size() becomes 0.
  slots_.assign(1, VocEntry{});
  slots_.shrink_to_fit();
  RebuildSteps();
}

// Uniform bisection: steps[i-1] = floor((n + 2^(i-1)) / 2^i) for
// i = 1 .. floor(log2 n) + 2; the last step is always 0.
void VocTable::RebuildSteps() {
  const size_t n = size();
  steps_.clear();
  const int k = std::bit_width(n) - 1;
  // E.g. n = 5: k = 2 and the steps are 3, 1, 1, 0, so a lookup probes position 3, then 2 or 4,
  // then one step further.
  for (int i = 1; i <= k + 2; ++i) {
    steps_.push_back(static_cast<uint32_t>((n + (size_t{1} << (i - 1))) >> i));
  }
}

int64_t VocTable::Lookup(std::string_view word) const {
  if (word.size() > kWordBytes) return -1;
  char padded[kWordBytes] = {};
  std::memcpy(padded, word.data(), word.size());
  return LookupPadded(padded);
}

int64_t VocTable::LookupPadded(const char* word) const {
  const size_t n = size();
  if (n == 0) return -1;
  size_t a = steps_[0];  // position 1..n; 0 reads the spare empty entry
  for (size_t j = 1;; ++j) {
    if (a > n) return -1;  // cannot happen with a correct step table
    const int cmp = CompareWords(slots_[a].word, word);
    // Position a holds index a - 1 because of the spare slot.
    if (cmp == 0) return static_cast<int64_t>(a) - 1;
    const uint32_t step = j < steps_.size() ? steps_[j] : 0;
    if (step == 0) return -1;
    if (cmp > 0) {
      if (step > a) return -1;  // likewise
      a -= step;
    } else {
      a += step;
    }
  }
}

std::pair<size_t, size_t> VocTable::RunOf(size_t i) const {
  size_t first = i;
  size_t last = i;
  while (first > 0 && (*this)[first].has_flag(kSameAsPrevious)) --first;
  while (last + 1 < size() && (*this)[last].has_flag(kSameAsNext)) ++last;
  return {first, last};
}

}  // namespace qelix::vocab
