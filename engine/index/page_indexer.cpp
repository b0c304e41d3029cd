/*
 * Turns pages, taken in page order, into occurrence items held in a growing OccurrenceRun. Header
 * pages are parsed as records: each member word is added after its field marker, as a norm if the
 * vocabulary knows it and as chunk codes if not. Text pages expand vocabulary dwords through the
 * NormTable and gather literal characters in pending_ until a non-word character flushes them as
 * chunk codes. The pending word and the real-page offset carry over from page to page, so pages
 * must arrive in order; a header page resets the pending word.
 */
#include "engine/index/page_indexer.h"

#include <algorithm>
#include <cstring>

#include "engine/index/index_format.h"
#include "engine/index/word_codes.h"
#include "engine/storage/page_format.h"
#include "engine/storage/record_object.h"

namespace qelix::index {

namespace {

constexpr size_t kDwordsPerPage = storage::kPageSize / 4;
constexpr size_t kMaxHeaderWord = 250;
// Chunk codes look at no more than kMaxChunks x 3 characters, so longer literal words are counted
// in full but stored only that far.
constexpr size_t kKeptWordChars = kMaxChunks * 3;
// How many dwords ahead a text page starts loading norm-table slots.
constexpr uint32_t kPrefetchDistance = 8;

uint32_t NormCode(const vocab::VocEntry& e) { return (e.norm_plus_one() - 1) & 0xFFFFFF; }

// Built at compile time, so TextPage tests each character with a table lookup instead of a call.
struct WordCharTable {
  bool is[256];
  constexpr WordCharTable() : is() {
    for (int c = 0; c < 256; ++c) is[c] = IsWordChar(static_cast<uint8_t>(c));
  }
};
constexpr WordCharTable kWordChars;

}  // namespace

OccurrenceRun::~OccurrenceRun() { Free(); }

// The existing buffer is kept when it is large enough. Otherwise it is freed first, so when
// allocation fails the run has no buffer and capacity 0.
bool OccurrenceRun::Reserve(size_t items) {
  count_ = 0;
  overflowed_ = false;
  if (items <= capacity_) return true;
  Free();
  items_ = static_cast<uint64_t*>(memory::Allocate(items * sizeof(uint64_t)));
  capacity_ = items_ ? items : 0;
  return items_ != nullptr;
}

bool OccurrenceRun::Grow() {
  // Once growing has failed, overflowed_ stays set until Reserve. Add then drops every later item
  // instead of retrying the allocation.
  if (overflowed_) return false;
  const size_t capacity = capacity_ + 65535;
  void* grown = items_ ? memory::Resize(items_, capacity * sizeof(uint64_t))
                       : memory::Allocate(capacity * sizeof(uint64_t));
  if (!grown) {
    overflowed_ = true;
    return false;
  }
  items_ = static_cast<uint64_t*>(grown);
  capacity_ = capacity;
  return true;
}

void OccurrenceRun::Free() {
  if (items_) memory::Release(items_);
  items_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

void PageIndexer::HeaderPage(const uint8_t* page, uint32_t g, OccurrenceRun* run) {
  pending_length_ = 0;
  // The record's real pages start at the next index of page_offsets, and its first real page lies
  // at offset 0. Later "PG'R" marks found by FlushWord append more offsets.
  tables_->record_starts.push_back(static_cast<uint32_t>(tables_->page_offsets.size()));
  tables_->page_offsets.push_back(0);
  last_offset_ = storage::kPageSize;
  record_start_ = uint64_t{g} * storage::kPageSize;

  storage::RecordObject record;
  record.Parse(std::string_view(reinterpret_cast<const char*>(page), storage::kPageSize));
  const uint64_t base = uint64_t{g} * kDwordsPerPage;
  uint32_t counter = 0;
  bool dated = false;
  for (size_t i = 0; i < record.member_count(); ++i) {
    const storage::RecordMember& m = record.member(i);
    if (m.name == "WriteTime") {
      tables_->dates.push_back(DateKey(m.ValueText().c_str()));
      dated = true;
    }
    const uint32_t field = tables_->fields.Insert(m.name);
    AddMemberWords(m.ValueText(), field, base, &counter, run);
  }
  if (!dated) tables_->dates.push_back(0);
}

void PageIndexer::AddMemberWords(const std::string& value, uint32_t field, uint64_t base,
                                 uint32_t* counter, OccurrenceRun* run) {
  const uint32_t marker = kFieldMarkerBase - field;
  uint32_t& j = *counter;
  size_t at = 0;
  while (at < value.size()) {
    if (!IsWordChar(static_cast<uint8_t>(value[at]))) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < value.size() && IsWordChar(static_cast<uint8_t>(value[end]))) ++end;
    const std::string_view word(value.data() + at, std::min(end - at, kMaxHeaderWord));
    at = end;

    const int64_t x = vocabulary_ ? vocabulary_->Lookup(word) : -1;
    if (x >= 0) {
      // Token positions are dword slots of this header page (base + j), so j must stay below 511.
      // A known word at j = 508 takes 508 and 509; the next word, at j = 510, ends this member's
      // words. Later members keep the same counter.
      if (j > 509) return;
      run->Add(marker, base + j);
      run->Add(NormCode((*vocabulary_)[static_cast<size_t>(x)]), base + j + 1);
      j += 2;
    } else {
      uint32_t chunks[kMaxChunks];
      const uint32_t m = ChunkCodes(word, chunks);
      if (j + m >= 511) return;
      run->Add(marker, base + j);
      for (uint32_t k = 0; k < m; ++k) run->Add(chunks[k], base + j + 1 + k);
      j += m + 1;
    }
  }
}

void PageIndexer::TextPage(const uint8_t* page, uint32_t g, OccurrenceRun* run) {
  const uint64_t base = uint64_t{g} * kDwordsPerPage;
  const uint32_t entries = norms_.size();
  for (uint32_t j = 0; j < kDwordsPerPage; ++j) {
    // A dword with the high bit clear names entry (low 24 bits) - 1, and loading its slot eight
    // dwords early hides the table's cache misses. A zero entry wraps to 0xFFFFFFFF, which
    // Prefetch ignores.
    if (j + kPrefetchDistance < kDwordsPerPage) {
      const uint32_t ahead = storage::GetU32(page + 4 * (j + kPrefetchDistance));
      if (!(ahead & 0x80000000)) norms_.Prefetch((ahead & 0xFFFFFF) - 1);
    }
    uint32_t d = storage::GetU32(page + 4 * j);
    // Zero low bits end the page's text. The dword is read as a character dword holding only NUL,
    // which flushes the pending word, and then the page ends.
    const bool end_of_text = (d & 0xFFFFFF) == 0;
    if (end_of_text) d = 0x80000000;
    if (d & 0x80000000) {
      // Three characters per dword, highest byte first, and a NUL stops the dword. Word characters
      // extend a pending word, which may have started in an earlier dword or page; any other
      // character flushes it.
      for (int shift = 16; shift >= 0; shift -= 8) {
        const uint8_t c = static_cast<uint8_t>(d >> shift);
        if (kWordChars.is[c]) {
          if (pending_length_ < kKeptWordChars) pending_[pending_length_] = static_cast<char>(c);
          ++pending_length_;
          continue;
        }
        FlushWord(g, j, run);
        if (c == 0) break;
      }
      if (end_of_text) return;
      continue;
    }
    FlushWord(g, j, run);
    const uint32_t i = d & 0xFFFFFF;
    // Entry numbers are 1-based (0 ended the text above), and a number beyond the table adds
    // nothing.
    if (i > entries) continue;
    norms_.ForEachNorm(i - 1, skip_stop_words_, [&](uint32_t norm) { run->Add(norm, base + j); });
  }
}

void PageIndexer::FlushWord(uint32_t g, uint32_t j, OccurrenceRun* run) {
  // Single characters are not indexed. The last chunk sits at the dword where the word ended and
  // the earlier chunks just before it, so m = 3 chunks take positions at - 2, at - 1 and at.
  if (pending_length_ >= 2) {
    const size_t kept = std::min(pending_length_, kKeptWordChars);
    if (kept >= 4 && std::memcmp(pending_, "PG'R", 4) == 0) {
      tables_->page_offsets.push_back(last_offset_);
      // Each mark appends the offset held since the previous mark (2048 for the first one) and
      // holds the byte offset just after this mark's dword. For example, a record starting on page
      // 10 with a mark ending at page 12, dword 5 holds 2 x 2048 + 24 = 4120.
      last_offset_ = static_cast<uint32_t>(uint64_t{g} * storage::kPageSize - record_start_ + (j + 1) * 4);
    }
    uint32_t chunks[kMaxChunks];
    const uint32_t m = ChunkCodes(std::string_view(pending_, kept), chunks);
    const uint64_t at = uint64_t{g} * kDwordsPerPage + j;
    for (uint32_t k = 0; k < m; ++k) run->Add(chunks[k], at - (m - 1 - k));
  }
  pending_length_ = 0;
}

}  // namespace qelix::index
