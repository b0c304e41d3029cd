/*
 * Turns (form, norm, stop) triples into the sorted entry array that a VocTable bisects. Forms that
 * are empty or longer than kWordBytes are dropped, entries sort by word and then by norm, and
 * repeats of one form and norm collapse. Each run of one form then gets run flags and a shared
 * stop flag. EntryBytes copies raw entries for paging.
 */
#include "engine/vocab/voc_builder.h"

#include <algorithm>
#include <cstring>

namespace qelix::vocab {

std::vector<VocEntry> BuildEntries(std::vector<FormNorm> forms) {
  std::erase_if(forms, [](const FormNorm& f) { return f.form.empty() || f.form.size() > kWordBytes; });
  std::vector<VocEntry> entries;
  entries.reserve(forms.size());
  for (const FormNorm& f : forms) entries.push_back(MakeEntry(f.form, MakeCode(f.norm_plus_one, f.stop ? kStopWord : 0)));
  std::sort(entries.begin(), entries.end(), [](const VocEntry& a, const VocEntry& b) {
    const int cmp = CompareWords(a.word, b.word);
    if (cmp != 0) return cmp < 0;
    if (a.norm_plus_one() != b.norm_plus_one()) return a.norm_plus_one() < b.norm_plus_one();
    return a.has_flag(kStopWord) && !b.has_flag(kStopWord);  // unique keeps the stop flag
  });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const VocEntry& a, const VocEntry& b) {
                              return CompareWords(a.word, b.word) == 0 && a.norm_plus_one() == b.norm_plus_one();
                            }),
                entries.end());
  for (size_t first = 0; first < entries.size();) {
    size_t last = first;
    while (last + 1 < entries.size() && CompareWords(entries[last + 1].word, entries[first].word) == 0) ++last;
    bool stop = false;
    for (size_t k = first; k <= last; ++k) stop = stop || entries[k].has_flag(kStopWord);
    for (size_t k = first; k <= last; ++k) {
      int32_t flags = stop ? kStopWord : 0;
      // For стали with norms 3 and 4, the first entry gets kSameAsNext and the second
      // kSameAsPrevious; the middle member of a run of three gets both.
      if (k > first) flags |= kSameAsPrevious;
      if (k < last) flags |= kSameAsNext;
      entries[k].code = MakeCode(entries[k].norm_plus_one(), flags);
    }
    first = last + 1;
  }
  return entries;
}

std::vector<uint8_t> EntryBytes(const VocTable& table, size_t start, size_t number) {
  if (start >= table.size()) return {};
  std::vector<uint8_t> bytes(number * kEntryBytes, 0);
  // The result is always number entries long. Starting two before the end with number 5 copies 2
  // entries and leaves 3 zeroed.
  const size_t copied = std::min(number, table.size() - start);
  std::memcpy(bytes.data(), &table[start], copied * kEntryBytes);
  return bytes;
}

}  // namespace qelix::vocab
