#include "engine/vocab/page_words.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/text/text.h"

namespace qelix::vocab {
namespace {

// kKeep[n][k]: the bytes of lane k that belong to a word of n bytes.
struct KeepMasks {
  uint64_t lanes[kWordBytes + 1][kWordBytes / 8];
  constexpr KeepMasks() : lanes() {
    for (size_t n = 0; n <= kWordBytes; ++n) {
      for (size_t k = 0; k < kWordBytes / 8; ++k) {
        const size_t bytes = n > 8 * k ? std::min<size_t>(n - 8 * k, 8) : 0;
        lanes[n][k] = bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
      }
    }
  }
};
constexpr KeepMasks kKeep;

}  // namespace

// For a word character the lower case is the byte with bit 0x20 set,
// except that Ё (0xA8) becomes ё (0xB8); so a changed byte differs from the
// original in bit 0x20 or 0x10 only.
uint32_t LowerWordKey(const uint8_t* word, size_t length, FormKey* key) {
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
  uint32_t differing = 0;
  uint64_t first_lane_diff = 0;
  for (size_t k = 0; k < kWordBytes / 8; ++k) {
    const uint64_t keep = kKeep.lanes[length][k];
    uint64_t original;
    std::memcpy(&original, word + 8 * k, 8);
    original &= keep;
    const uint64_t t = original ^ 0xA8A8A8A8A8A8A8A8ull;
    const uint64_t yo = ~(((t & kLow) + kLow) | t | kLow) & keep;  // 0x80 in each byte that is 0xA8
    const uint64_t lower = (original | (0x2020202020202020ull & keep)) + (yo >> 3);
    const uint64_t diff = lower ^ original;
    // One flag per changed byte, summed by a multiplication (no
    // population-count instruction on the baseline processor).
    const uint64_t changed = ((diff >> 4) | (diff >> 5)) & 0x0101010101010101ull;
    differing += static_cast<uint32_t>((changed * 0x0101010101010101ull) >> 56);
    if (k == 0) first_lane_diff = diff;
    key->lanes[k] = lower;
  }
  if ((first_lane_diff & 0xFF) != 0) return differing == 1 ? kCaseFirstUpper : kCaseAllUpper;
  return differing > 0 ? kCaseAllUpper : kCaseAsStored;
}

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
#ifdef __SSE2__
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
#else
  for (size_t k = 0; k < kBitWords; ++k) {
    uint64_t word = 0, zeros = 0;
    for (size_t b = 0; b < 64; ++b) {
      const uint8_t c = copy_[64 * k + b];
      word |= uint64_t{qelix::text::IsWordChar1251(c)} << b;
      zeros |= uint64_t{c == 0} << b;
    }
    word_bits_[k] = word;
    zero_bits[k] = zeros;
  }
#endif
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

size_t PageWords::NextWordByte(size_t p) const {
  if (p >= kPageBytes) return kPageBytes;
  size_t k = p / 64;
  uint64_t x = word_bits_[k] & (~uint64_t{0} << (p % 64));
  while (x == 0) {
    if (++k == kBitWords) return kPageBytes;
    x = word_bits_[k];
  }
  return 64 * k + static_cast<size_t>(std::countr_zero(x));
}

size_t PageWords::NextOtherByte(size_t p) const {
  size_t k = p / 64;
  uint64_t x = ~word_bits_[k] & (~uint64_t{0} << (p % 64));
  while (x == 0) {
    if (++k == kBitWords) return kPageBytes;
    x = ~word_bits_[k];
  }
  return 64 * k + static_cast<size_t>(std::countr_zero(x));
}

void PageWords::FindWords(RecentForms& recent) {
  count_ = 0;
  for (size_t p = NextWordByte(0); p < kPageBytes;) {
    const size_t q = NextOtherByte(p);
    PageWord& w = words_[count_];
    w.start = static_cast<uint16_t>(p);
    w.end = static_cast<uint16_t>(q);
    w.case_code = static_cast<uint16_t>(LowerWordKey(copy_ + p, std::min(q - p, kWordBytes), &keys_[count_]));
    hashes_[count_] = Vocabulary::FormHashOfLanes(keys_[count_].lanes);
    recent.Prefetch(hashes_[count_]);
    ++count_;
    p = NextWordByte(q);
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
