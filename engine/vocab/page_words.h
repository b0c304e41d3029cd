// PageWords: the words of one text page, found and looked up before the
// contents encoder walks the page.
//
// The page's bytes are classified sixteen at a time into a bit map of word
// characters; the text ends at the page's first zero byte or after its
// last byte. Each word gets its lower-case key and case code, eight bytes
// at a time, and then its vocabulary index: first from the thread's memo of
// recent forms, the rest asked of the vocabulary in one group, so that the
// lookups that miss the processor's caches wait for memory side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/vocab/contents_format.h"
#include "engine/vocab/recent_forms.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::vocab {

// A word of a page: its bytes are [start, end) (only the first kWordBytes
// count), and `index` is the vocabulary index of its lower case, or -1
// when the vocabulary lacks it or a reference could not hold it.
struct PageWord {
  uint16_t start;
  uint16_t end;
  uint16_t case_code;
  int32_t index;
};

// The lower case of the `length` (at most kWordBytes) word characters at
// `word` into `key`, NUL-padded; answers the case code. Reads kWordBytes
// bytes from `word` whatever `length` is.
uint32_t LowerWordKey(const uint8_t* word, size_t length, FormKey* key);

// The vocabulary index a reference to the lower-case `key` would carry,
// or -1.
int32_t ReferableIndex(const Vocabulary& vocabulary, const FormKey& key);

class PageWords {
 public:
  // Finds and looks up the words of the kPageBytes bytes at `page`.
  void Prepare(const Vocabulary& vocabulary, RecentForms& recent, const uint8_t* page);

  // Where the page's text ends: its first zero byte, or kPageBytes.
  size_t text_end() const { return text_end_; }
  // The words in page order.
  std::span<const PageWord> words() const { return {words_, count_}; }

 private:
  static constexpr size_t kBitWords = kPageBytes / 64;
  // A page holds at most one word per two bytes.
  static constexpr size_t kMaxWords = kPageBytes / 2 + 1;

  void ClassifyBytes();
  void FindWords(RecentForms& recent);
  void LookUp(const Vocabulary& vocabulary, RecentForms& recent);

  // The page with zero bytes behind it, so that keys read whole lanes.
  alignas(16) uint8_t copy_[kPageBytes + 32] = {};
  uint64_t word_bits_[kBitWords];  // bit p: byte p is a word character before text_end_
  size_t text_end_ = 0;
  size_t count_ = 0;
  PageWord words_[kMaxWords];
  FormKey keys_[kMaxWords];
  uint64_t hashes_[kMaxWords];
  // The words the memo did not know, as FindForms takes them.
  uint32_t missing_[kMaxWords];
  const char* missing_keys_[kMaxWords];
  uint64_t missing_hashes_[kMaxWords];
  int32_t found_[kMaxWords];
};

}  // namespace qelix::vocab
