#include "engine/vocab/vocabulary.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/vocab/huge_pages.h"

namespace qelix::vocab {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint32_t kSlotIndexMask = 0x00FFFFFF;

uint32_t SlotTag(uint64_t hash) { return static_cast<uint32_t>(hash >> 56) << 24; }

std::atomic<uint64_t> next_serial{1};

// `lanes` with every byte from the first NUL on cleared.
void ClearAfterEnd(uint64_t lanes[3]) {
  bool ended = false;
  for (int i = 0; i < 3; ++i) {
    if (ended) {
      lanes[i] = 0;
    } else if (const uint64_t zero = (lanes[i] - kOnes) & ~lanes[i] & kHighBits; zero != 0) {
      // The lowest flagged byte is the first NUL; keep the bytes before it.
      lanes[i] &= ((zero & (~zero + 1)) >> 7) - 1;
      ended = true;
    }
  }
}

// CompareWords(a, b) == 0, eight bytes at a time.
bool SameForm(const char* a, const char* b) {
  uint64_t la[3], lb[3];
  std::memcpy(la, a, kWordBytes);
  std::memcpy(lb, b, kWordBytes);
  ClearAfterEnd(la);
  ClearAfterEnd(lb);
  constexpr uint64_t kFold = 0xDFDFDFDFDFDFDFDFull;
  return ((la[0] ^ lb[0]) & kFold) == 0 && ((la[1] ^ lb[1]) & kFold) == 0 && ((la[2] ^ lb[2]) & kFold) == 0;
}

}  // namespace

// The bytes up to the first NUL with bit 0x20 cleared, so that words that
// compare equal hash equal; read eight at a time.
uint64_t Vocabulary::FormHash(const char* word) {
  uint64_t lanes[3];
  std::memcpy(lanes, word, kWordBytes);
  ClearAfterEnd(lanes);
  return MixLanes(lanes);
}

Vocabulary::Vocabulary(std::vector<VocEntry> entries) : serial_(next_serial.fetch_add(1)) {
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

  std::vector<uint64_t> keyed;  // home slot << 32 | tag | entry index
  const size_t indexed = std::min<size_t>(words_.size(), kMaxFormIndex);
  keyed.reserve(indexed);
  for (size_t i = 0; i < indexed; ++i) {
    if (i > 0 && CompareWords(words_[i - 1].word, words_[i].word) == 0) continue;  // not the first of its run
    const uint64_t hash = FormHash(words_[i].word);
    keyed.push_back((hash & form_mask_) << 32 | SlotTag(hash) | i);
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
    const uint32_t value = static_cast<uint32_t>(k) + 1;  // tag | index + 1
    if (slot > form_mask_) {
      wrapped.push_back(value);
      continue;
    }
    form_slots_[slot] = value;
    next_free = slot + 1;
  }
  for (uint32_t value : wrapped) {
    for (size_t slot = 0;; ++slot) {
      if (form_slots_[slot] == 0) {
        form_slots_[slot] = value;
        break;
      }
    }
  }
}

int64_t Vocabulary::FindForm(const char* word, uint64_t hash) const {
  const uint32_t tag = SlotTag(hash);
  for (size_t slot = hash & form_mask_;; slot = (slot + 1) & form_mask_) {
    const uint32_t at = form_slots_[slot];
    if (at == 0) return -1;
    if ((at & ~kSlotIndexMask) != tag) continue;
    const size_t index = (at & kSlotIndexMask) - 1;
    if (SameForm(words_[index].word, word)) return static_cast<int64_t>(index);
  }
}

// In groups: first start loading every home slot, then every entry a home
// slot points at, and only then look up each word, by which time most of
// what it reads has arrived.
void Vocabulary::FindForms(std::span<const char* const> words, std::span<const uint64_t> hashes,
                           std::span<int32_t> results) const {
  constexpr size_t kGroup = 32;
  for (size_t begin = 0; begin < words.size(); begin += kGroup) {
    const size_t end = std::min(words.size(), begin + kGroup);
    for (size_t i = begin; i < end; ++i) __builtin_prefetch(&form_slots_[hashes[i] & form_mask_]);
    for (size_t i = begin; i < end; ++i) {
      const uint32_t at = form_slots_[hashes[i] & form_mask_];
      if (at == 0 || (at & ~kSlotIndexMask) != SlotTag(hashes[i])) continue;
      const char* entry = words_[(at & kSlotIndexMask) - 1].word;
      __builtin_prefetch(entry);
      __builtin_prefetch(entry + kWordBytes - 1);
    }
    for (size_t i = begin; i < end; ++i) results[i] = static_cast<int32_t>(FindForm(words[i], hashes[i]));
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
