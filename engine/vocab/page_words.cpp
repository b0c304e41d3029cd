#include "engine/vocab/page_words.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/text/text.h"

namespace qelix::vocab {
namespace {

// The lower case of the `length` (at most kWordBytes) word characters at
// `word`, eight bytes at a time. For a word character the lower case is the
// byte with bit 0x20 set, except that Ё (0xA8) becomes ё (0xB8). The case
// code comes from the set of changed bytes alone: none, only the first, or
// any other set.
inline uint32_t LowerKey(const uint8_t* word, size_t length, FormKey* key) {
  const __m128i byte_index_low = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i byte_index_high = _mm_setr_epi8(16, 17, 18, 19, 20, 21, 22, 23, 24, 24, 24, 24, 24, 24, 24, 24);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i yo_step = _mm_set1_epi8(0x10);
  const __m128i capital_yo = _mm_set1_epi8(static_cast<char>(0xA8));
  const __m128i n = _mm_set1_epi8(static_cast<char>(length));
  const __m128i keep_low = _mm_cmpgt_epi8(n, byte_index_low);
  const __m128i keep_high = _mm_cmpgt_epi8(n, byte_index_high);
  const __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(word)), keep_low);
  const __m128i high = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(word + 16)), keep_high);
  const __m128i lower_low = _mm_add_epi8(_mm_or_si128(low, _mm_and_si128(keep_low, case_bit)),
                                         _mm_and_si128(_mm_cmpeq_epi8(low, capital_yo), yo_step));
  const __m128i lower_high = _mm_add_epi8(_mm_or_si128(high, _mm_and_si128(keep_high, case_bit)),
                                          _mm_and_si128(_mm_cmpeq_epi8(high, capital_yo), yo_step));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(key->lanes), lower_low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(key->lanes + 2), lower_high);
  const uint32_t same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lower_low, low))) |
                        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lower_high, high))) << 16;
  const uint32_t changed = ~same & 0x00FFFFFFu;
  if (changed == 0) return kCaseAsStored;
  return changed == 1 ? kCaseFirstUpper : kCaseAllUpper;
}

}  // namespace

uint32_t LowerWordKey(const uint8_t* word, size_t length, FormKey* key) { return LowerKey(word, length, key); }

int32_t ReferableIndex(const Vocabulary& vocabulary, const FormKey& key) {
  const int64_t index = vocabulary.FindForm(key.bytes());
  return index >= 0 && static_cast<uint64_t>(index) + 1 <= kMaxReference ? static_cast<int32_t>(index) : -1;
}

void PageWords::Prepare(const Vocabulary& vocabulary, RecentForms& recent, const uint8_t* page) {
  std::memcpy(copy_, page, kPageBytes);
  ClassifyBytes();
  FindWords(recent);
  LookUp(vocabulary, recent);
}

// Bit p of word_bits_ := byte p is a word character; then the bits from
// the first zero byte on are cleared.
void PageWords::ClassifyBytes() {
  uint64_t zero_bits[kBitWords];
  const __m128i letter_a = _mm_set1_epi8('a');
  const __m128i digit_0 = _mm_set1_epi8('0');
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i yo_bit = _mm_set1_epi8(0x10);
  const __m128i z25 = _mm_set1_epi8(25);
  const __m128i z9 = _mm_set1_epi8(9);
  const __m128i apostrophe = _mm_set1_epi8('\'');
  const __m128i yo = _mm_set1_epi8(static_cast<char>(0xB8));
  const __m128i cyrillic = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i zero = _mm_setzero_si128();
  for (size_t k = 0; k < kBitWords; ++k) {
    uint64_t word = 0, zeros = 0;
    for (size_t part = 0; part < 4; ++part) {
      const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(copy_ + 64 * k + 16 * part));
      // Unsigned range tests: v - low <= span.
      const __m128i letter = _mm_sub_epi8(_mm_or_si128(x, case_bit), letter_a);
      const __m128i digit = _mm_sub_epi8(x, digit_0);
      __m128i is_word = _mm_cmpeq_epi8(_mm_min_epu8(letter, z25), letter);
      is_word = _mm_or_si128(is_word, _mm_cmpeq_epi8(_mm_min_epu8(digit, z9), digit));
      is_word = _mm_or_si128(is_word, _mm_cmpeq_epi8(x, apostrophe));
      is_word = _mm_or_si128(is_word, _mm_cmpeq_epi8(_mm_or_si128(x, yo_bit), yo));
      is_word = _mm_or_si128(is_word, _mm_cmpeq_epi8(_mm_max_epu8(x, cyrillic), x));
      word |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(is_word))} << (16 * part);
      zeros |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, zero)))} << (16 * part);
    }
    word_bits_[k] = word;
    zero_bits[k] = zeros;
  }
  text_end_ = kPageBytes;
  for (size_t k = 0; k < kBitWords; ++k) {
    if (zero_bits[k] != 0) {
      text_end_ = 64 * k + static_cast<size_t>(std::countr_zero(zero_bits[k]));
      word_bits_[k] &= (uint64_t{1} << (text_end_ % 64)) - 1;
      for (++k; k < kBitWords; ++k) word_bits_[k] = 0;
      break;
    }
  }
}

// Words start where a word byte follows another byte and end where another
// byte follows a word byte: both found from the bit map, 64 bytes at a time.
void PageWords::FindWords(RecentForms& recent) {
  uint16_t starts[kMaxWords];
  uint16_t ends[kMaxWords];
  size_t start_count = 0, end_count = 0;
  uint64_t carry = 0;  // the previous byte was a word byte
  for (size_t k = 0; k < kBitWords; ++k) {
    const uint64_t bits = word_bits_[k];
    const uint64_t before = bits << 1 | carry;
    carry = bits >> 63;
    for (uint64_t s = bits & ~before; s != 0; s &= s - 1) {
      starts[start_count++] = static_cast<uint16_t>(64 * k + static_cast<size_t>(std::countr_zero(s)));
    }
    for (uint64_t e = ~bits & before; e != 0; e &= e - 1) {
      ends[end_count++] = static_cast<uint16_t>(64 * k + static_cast<size_t>(std::countr_zero(e)));
    }
  }
  if (carry != 0) ends[end_count++] = static_cast<uint16_t>(kPageBytes);  // a word runs to the page end
  count_ = start_count;
  for (size_t i = 0; i < count_; ++i) {
    PageWord& w = words_[i];
    w.start = starts[i];
    w.end = ends[i];
    w.case_code = static_cast<uint16_t>(LowerKey(copy_ + w.start, std::min<size_t>(w.end - w.start, kWordBytes), &keys_[i]));
    hashes_[i] = Vocabulary::FormHashOfLanes(keys_[i].lanes);
    recent.Prefetch(hashes_[i]);
  }
}

void PageWords::LookUp(const Vocabulary& vocabulary, RecentForms& recent) {
  size_t missing = 0;
  for (size_t i = 0; i < count_; ++i) {
    if (!recent.Find(keys_[i], hashes_[i], &words_[i].index)) {
      missing_[missing] = static_cast<uint32_t>(i);
      missing_keys_[missing] = keys_[i].bytes();
      missing_hashes_[missing] = hashes_[i];
      ++missing;
    }
  }
  if (missing == 0) return;
  vocabulary.FindForms(std::span(missing_keys_, missing), std::span(missing_hashes_, missing),
                       std::span(found_, missing));
  for (size_t m = 0; m < missing; ++m) {
    const size_t i = missing_[m];
    const int32_t index = found_[m] >= 0 && static_cast<uint64_t>(found_[m]) + 1 <= kMaxReference ? found_[m] : -1;
    words_[i].index = index;
    recent.Store(keys_[i], hashes_[i], index);
  }
}

}  // namespace qelix::vocab
