#include "engine/vocab/vocabulary.h"

#include <algorithm>
#include <cstring>

#include "engine/vocab/huge_pages.h"

namespace qelix::vocab {

namespace {

// Hash of a word in word order: the bytes up to the first NUL with bit
// 0x20 cleared, so that words that compare equal hash equal.
uint64_t FoldedHash(const char* word) {
  uint64_t lanes[3] = {};
  const size_t length = strnlen(word, kWordBytes);
  std::memcpy(lanes, word, length);
  uint64_t h = 0;
  for (uint64_t lane : lanes) {
    h = (h ^ (lane & 0xDFDFDFDFDFDFDFDFull)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
  }
  return h;
}

}  // namespace

Vocabulary::Vocabulary(std::vector<VocEntry> entries) {
  words_.Assign(std::move(entries));
  BuildNormIndex();
  BuildFormIndex();
}

// Inserting millions of words at random slots is slow for the memory
// system, so the words are first sorted by home slot (radix sort) and then
// placed in slot order: each at its home slot or the next free one, which
// is where linear probing looks for it.
void Vocabulary::BuildFormIndex() {
  size_t capacity = 16;
  int slot_bits = 4;
  while (capacity < 2 * words_.size()) {
    capacity <<= 1;
    ++slot_bits;
  }
  form_slots_ = std::vector<uint32_t>();
  form_slots_.reserve(capacity);
  AdviseHugePages(form_slots_.data(), capacity * sizeof(uint32_t));
  form_slots_.resize(capacity, 0);
  form_mask_ = capacity - 1;

  std::vector<uint64_t> keyed;  // home slot << 32 | entry index
  keyed.reserve(words_.size());
  for (size_t i = 0; i < words_.size(); ++i) {
    if (i > 0 && CompareWords(words_[i - 1].word, words_[i].word) == 0) continue;  // not the first of its run
    keyed.push_back((FoldedHash(words_[i].word) & form_mask_) << 32 | i);
  }
  std::vector<uint64_t> sorted(keyed.size());
  constexpr int kRadixBits = 12;
  for (int shift = 32; shift < 32 + slot_bits; shift += kRadixBits) {
    std::vector<size_t> count((1u << kRadixBits) + 1, 0);
    for (uint64_t k : keyed) ++count[((k >> shift) & ((1u << kRadixBits) - 1)) + 1];
    for (size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
    for (uint64_t k : keyed) sorted[count[(k >> shift) & ((1u << kRadixBits) - 1)]++] = k;
    keyed.swap(sorted);
  }

  std::vector<uint32_t> wrapped;  // words pushed past the last slot
  size_t next_free = 0;
  for (uint64_t k : keyed) {
    const size_t slot = std::max<size_t>(k >> 32, next_free);
    const uint32_t index = static_cast<uint32_t>(k);
    if (slot > form_mask_) {
      wrapped.push_back(index);
      continue;
    }
    form_slots_[slot] = index + 1;
    next_free = slot + 1;
  }
  for (uint32_t index : wrapped) {
    for (size_t slot = 0;; ++slot) {
      if (form_slots_[slot] == 0) {
        form_slots_[slot] = index + 1;
        break;
      }
    }
  }
}

void Vocabulary::PrefetchForm(const char* word) const {
  __builtin_prefetch(&form_slots_[FoldedHash(word) & form_mask_]);
}

int64_t Vocabulary::FindForm(const char* word) const {
  for (size_t slot = FoldedHash(word) & form_mask_;; slot = (slot + 1) & form_mask_) {
    const uint32_t at = form_slots_[slot];
    if (at == 0) return -1;
    if (CompareWords(words_[at - 1].word, word) == 0) return at - 1;
  }
}

void Vocabulary::BuildNormIndex() {
  const size_t n = words_.size();
  uint32_t max_norm = 0;
  for (size_t i = 0; i < n; ++i) max_norm = std::max(max_norm, words_[i].norm_plus_one());
  by_norm_.resize(n);
  norm_keys_.clear();
  norm_starts_.clear();
  if (max_norm <= 4 * n + 16) {
    // Counting sort: norms of a real vocabulary are dense.
    std::vector<uint32_t> start(size_t{max_norm} + 2, 0);
    for (size_t i = 0; i < n; ++i) ++start[words_[i].norm_plus_one() + 1];
    for (uint32_t norm = 0; norm <= max_norm; ++norm) {
      if (start[norm + 1] == 0) continue;
      norm_keys_.push_back(norm);
    }
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    for (uint32_t norm : norm_keys_) norm_starts_.push_back(start[norm]);
    for (size_t i = 0; i < n; ++i) by_norm_[start[words_[i].norm_plus_one()]++] = static_cast<uint32_t>(i);
  } else {
    for (size_t i = 0; i < n; ++i) by_norm_[i] = static_cast<uint32_t>(i);
    std::stable_sort(by_norm_.begin(), by_norm_.end(), [this](uint32_t a, uint32_t b) {
      return words_[a].norm_plus_one() < words_[b].norm_plus_one();
    });
    for (size_t k = 0; k < n; ++k) {
      const uint32_t norm = words_[by_norm_[k]].norm_plus_one();
      if (norm_keys_.empty() || norm_keys_.back() != norm) {
        norm_keys_.push_back(norm);
        norm_starts_.push_back(static_cast<uint32_t>(k));
      }
    }
  }
  // Both orders keep the entries of one norm in vocabulary order.
  norm_starts_.push_back(static_cast<uint32_t>(n));
}

std::span<const uint32_t> Vocabulary::EntriesOfNorm(uint32_t norm_plus_one) const {
  const auto it = std::lower_bound(norm_keys_.begin(), norm_keys_.end(), norm_plus_one);
  if (it == norm_keys_.end() || *it != norm_plus_one) return {};
  const size_t k = static_cast<size_t>(it - norm_keys_.begin());
  return std::span<const uint32_t>(by_norm_).subspan(norm_starts_[k], norm_starts_[k + 1] - norm_starts_[k]);
}

VocTable Vocabulary::BuildStopList() const {
  std::vector<VocEntry> stops;
  for (size_t i = 0; i < words_.size(); ++i) {
    if (words_[i].has_flag(kStopWord)) stops.push_back(words_[i]);
  }
  VocTable table;
  table.Assign(std::move(stops));
  return table;
}

bool GlobalVocabulary::HasWords() const { return Current() != nullptr; }

bool GlobalVocabulary::Load(const std::string& name, const std::string& path, const LogFn& log) {
  std::vector<VocEntry> entries;
  if (!LoadVocabularyFile(path, entries, log)) return false;
  auto vocabulary = std::make_shared<const Vocabulary>(std::move(entries));
  auto stop_list = std::make_shared<const VocTable>(vocabulary->BuildStopList());
  if (log) {
    log("Stopvoc has " + std::to_string(stop_list->size()) + " records\n");
    log("Voc '" + name + "' loaded and have " + std::to_string(vocabulary->size()) + " words\n");
  }
  std::lock_guard lock(mu_);
  stop_list_ = std::move(stop_list);
  current_ = vocabulary->size() > 0 ? std::move(vocabulary) : nullptr;
  return true;
}

void GlobalVocabulary::Unload(const LogFn& log) {
  if (log) log("Unloading global vocs.\n");
  std::lock_guard lock(mu_);
  current_.reset();
}

std::shared_ptr<const Vocabulary> GlobalVocabulary::Current() const {
  std::lock_guard lock(mu_);
  return current_;
}

std::shared_ptr<const VocTable> GlobalVocabulary::StopList() const {
  std::lock_guard lock(mu_);
  return stop_list_;
}

}  // namespace qelix::vocab
