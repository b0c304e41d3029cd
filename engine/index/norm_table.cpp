#include "engine/index/norm_table.h"

#include "engine/vocab/huge_pages.h"

namespace qelix::index {

namespace {

uint32_t Slot(const vocab::VocEntry& e) {
  return ((e.norm_plus_one() - 1) & NormTable::kNormMask) | (e.has_flag(vocab::kStopWord) ? NormTable::kStopWord : 0);
}

}  // namespace

NormTable::NormTable(const vocab::Vocabulary* vocabulary) {
  if (!vocabulary || vocabulary->size() == 0) return;
  const size_t n = vocabulary->size();
  if (n >= kRunReference || !slots_.Resize(n)) {
    ok_ = false;
    return;
  }
  // Text pages jump all over the table.
  vocab::AdviseHugePages(slots_.data(), n * sizeof(uint32_t));
  const vocab::VocTable& words = vocabulary->words();
  // An entry's run reaches down while entries are marked same-as-previous
  // and up while they are marked same-as-next, so its ends follow from
  // its neighbours' ends: one scan down for the upper ends (kept in the
  // slots for now), one scan up for the lower ends. Entries with equal
  // ends are adjacent and share one norm list.
  slots_[n - 1] = static_cast<uint32_t>(n - 1);
  for (size_t e = n - 1; e-- > 0;)
    slots_[e] = words[e].has_flag(vocab::kSameAsNext) ? slots_[e + 1] : static_cast<uint32_t>(e);
  uint32_t first = 0;
  uint32_t shared_first = 1, shared_last = 0;
  uint32_t reference = 0;
  for (uint32_t e = 0; e < n; ++e) {
    if (e == 0 || !words[e].has_flag(vocab::kSameAsPrevious)) first = e;
    const uint32_t last = slots_[e];
    if (first == last) {
      slots_[e] = Slot(words[e]);
      continue;
    }
    if (first != shared_first || last != shared_last) {
      if (runs_.size() + (last - first) + 2 >= kRunReference) {
        ok_ = false;
        return;
      }
      shared_first = first;
      shared_last = last;
      reference = kRunReference | static_cast<uint32_t>(runs_.size());
      runs_.push_back(last - first + 1);
      for (uint32_t k = first; k <= last; ++k) runs_.push_back(Slot(words[k]));
    }
    slots_[e] = reference;
  }
}

}  // namespace qelix::index
