#include "engine/vocab/vocabulary.h"

#include <algorithm>

namespace qelix::vocab {

namespace {

// Hash of a word in word order: bytes up to the first NUL with bit 0x20
// cleared, so that words that compare equal hash equal.
uint64_t FoldedHash(const char* word) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < kWordBytes && word[i] != 0; ++i) {
    h = (h ^ (static_cast<uint8_t>(word[i]) & 0xDF)) * 0x100000001B3ull;
  }
  return h ^ (h >> 29);
}

}  // namespace

Vocabulary::Vocabulary(std::vector<VocEntry> entries) {
  words_.Assign(std::move(entries));
  BuildNormIndex();
  BuildFormIndex();
}

void Vocabulary::BuildFormIndex() {
  size_t capacity = 16;
  while (capacity < 2 * words_.size()) capacity <<= 1;
  form_slots_.assign(capacity, 0);
  form_mask_ = capacity - 1;
  for (size_t i = 0; i < words_.size(); ++i) {
    if (i > 0 && CompareWords(words_[i - 1].word, words_[i].word) == 0) continue;  // not the first of its run
    for (size_t slot = FoldedHash(words_[i].word) & form_mask_;; slot = (slot + 1) & form_mask_) {
      if (form_slots_[slot] == 0) {
        form_slots_[slot] = static_cast<uint32_t>(i + 1);
        break;
      }
    }
  }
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
    std::vector<uint32_t> count(size_t{max_norm} + 2, 0);
    for (size_t i = 0; i < n; ++i) ++count[words_[i].norm_plus_one() + 1];
    for (size_t k = 1; k < count.size(); ++k) count[k] += count[k - 1];
    for (size_t i = 0; i < n; ++i) by_norm_[count[words_[i].norm_plus_one()]++] = static_cast<uint32_t>(i);
  } else {
    for (size_t i = 0; i < n; ++i) by_norm_[i] = static_cast<uint32_t>(i);
    std::stable_sort(by_norm_.begin(), by_norm_.end(), [this](uint32_t a, uint32_t b) {
      return words_[a].norm_plus_one() < words_[b].norm_plus_one();
    });
  }
  // Both orders keep the entries of one norm in vocabulary order.
  for (size_t k = 0; k < n; ++k) {
    const uint32_t norm = words_[by_norm_[k]].norm_plus_one();
    if (norm_keys_.empty() || norm_keys_.back() != norm) {
      norm_keys_.push_back(norm);
      norm_starts_.push_back(static_cast<uint32_t>(k));
    }
  }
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
