#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "common/text/text.h"
#include "engine/vocab/contents_codec.h"
#include "engine/vocab/contents_format.h"

namespace qelix::vocab {
namespace {

using qelix::text::IsWordChar1251;
using qelix::text::ToLower1251;

// Windows-1251 byte classes, built once.
struct ByteTables {
  bool word[256];
  uint8_t lower[256];
  uint8_t separator[256];

  ByteTables() {
    for (int c = 0; c < 256; ++c) {
      word[c] = IsWordChar1251(static_cast<uint8_t>(c));
      lower[c] = ToLower1251(static_cast<uint8_t>(c));
      separator[c] = kSepNone;
    }
    separator[' '] = kSepSpace;
    separator[','] = kSepComma;
    separator['.'] = kSepPeriod;
    separator[':'] = kSepColon;
    separator['?'] = kSepQuestion;
    separator['\r'] = kSepLineBreak;
    separator['\n'] = kSepLineBreak;
    separator['-'] = kSepHyphen;
  }
};

const ByteTables& Tables() {
  static const ByteTables tables;
  return tables;
}

bool IsLineBreak(uint8_t c) { return c == '\r' || c == '\n'; }

// The case code of a word whose first letter does or does not change when
// lower-cased, with `differing` letters changing in all.
uint32_t CaseCode(bool first_differs, int differing) {
  if (first_differs) return differing == 1 ? kCaseFirstUpper : kCaseAllUpper;
  return differing > 0 ? kCaseAllUpper : kCaseAsStored;
}

// A lower-case word, NUL-padded to 24 bytes, as the vocabulary is asked.
struct FormKey {
  alignas(8) char bytes[kWordBytes];

  bool operator==(const FormKey& other) const { return std::memcmp(bytes, other.bytes, kWordBytes) == 0; }
};

// What this thread's encoder recently found in (or missed from) the
// vocabulary, kept from record to record: the text of a collection repeats
// its frequent words, and the vocabulary is far too large for the
// processor's caches. Tied to one Vocabulary by its serial number.
class RecentForms {
 public:
  void UseFor(const Vocabulary& vocabulary) {
    if (slots_.empty()) slots_.resize(kSlots);
    if (vocabulary.serial() != serial_) {
      serial_ = vocabulary.serial();
      Forget();
    }
  }
  void Forget() {
    if (++stamp_ == 0) {  // stamps wrapped: old ones could look current
      for (Slot& s : slots_) s.stamp = 0;
      stamp_ = 1;
    }
  }
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[SlotOf(hash)]); }
  bool Find(const FormKey& key, uint64_t hash, int32_t* index) const {
    const Slot& s = slots_[SlotOf(hash)];
    if (s.stamp != stamp_ || !(s.key == key)) return false;
    *index = s.index;
    return true;
  }
  void Store(const FormKey& key, uint64_t hash, int32_t index) {
    Slot& s = slots_[SlotOf(hash)];
    s.key = key;
    s.index = index;
    s.stamp = stamp_;
  }

 private:
  static constexpr size_t kSlots = size_t{1} << 16;
  struct Slot {
    FormKey key;
    int32_t index;
    uint32_t stamp = 0;
  };
  static size_t SlotOf(uint64_t hash) { return (hash >> 40) & (kSlots - 1); }

  std::vector<Slot> slots_;
  uint64_t serial_ = 0;
  uint32_t stamp_ = 1;
};


// The words of one page, looked up before the page is walked, so that
// the lookups missing every cache wait for memory side by side rather
// than one after the other.
class PageWords {
 public:
  void Prepare(const Vocabulary& vocabulary, RecentForms& recent, const uint8_t* page) {
    count_ = 0;
    cursor_ = 0;
    const void* zero = std::memchr(page, 0, kPageBytes);
    const size_t end = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - page) : kPageBytes;
    // A copy with zero bytes behind the page, so that words are read eight
    // bytes at a time without running off the text.
    std::memcpy(copy_, page, kPageBytes);
    MarkWordBytes(copy_, end, word_bits_);
    for (size_t p = NextWordByte(0); p < end;) {
      const size_t q = NextOtherByte(p);
      Word& w = words_[count_++];
      w.start = static_cast<int32_t>(p);
      w.end = static_cast<int32_t>(q);
      uint64_t lanes[3];
      w.case_code = LowerKey(copy_ + p, std::min(q - p, kWordBytes), lanes);
      std::memcpy(w.key.bytes, lanes, kWordBytes);
      w.hash = Vocabulary::FormHashOfLanes(lanes);
      recent.Prefetch(w.hash);
      p = NextWordByte(q);
    }
    pending_.clear();
    pending_keys_.clear();
    pending_hashes_.clear();
    for (size_t i = 0; i < count_; ++i) {
      Word& w = words_[i];
      if (!recent.Find(w.key, w.hash, &w.index)) {
        pending_.push_back(i);
        pending_keys_.push_back(w.key.bytes);
        pending_hashes_.push_back(w.hash);
      }
    }
    results_.resize(pending_.size());
    vocabulary.FindForms(pending_keys_, pending_hashes_, results_);
    for (size_t i = 0; i < pending_.size(); ++i) {
      Word& w = words_[pending_[i]];
      w.index = results_[i];
      recent.Store(w.key, w.hash, w.index);
    }
  }

  struct Word {
    FormKey key;
    uint64_t hash;
    int32_t start;  // the word's bytes are [start, end) of the page
    int32_t end;
    int32_t index;  // FindForm's answer for key
    uint32_t case_code;
  };

  // The prepared word that starts at `start`, or null. Words are taken in
  // page order, each at most once.
  const Word* Take(int64_t start) {
    Skip(start);
    if (cursor_ == count_ || words_[cursor_].start != start) return nullptr;
    return &words_[cursor_++];
  }
  // Drops the prepared words that start before `position`: the walk wrote
  // a page mark over bytes up to there.
  void Skip(int64_t position) {
    while (cursor_ < count_ && words_[cursor_].start < position) ++cursor_;
  }

 private:
  static constexpr size_t kBitWords = kPageBytes / 64;

  // Bit p of `bits` := byte p is a word character and p < end.
  static void MarkWordBytes(const uint8_t* page, size_t end, uint64_t* bits) {
#ifdef __SSE2__
    const __m128i ones_a = _mm_set1_epi8('a');
    const __m128i ones_0 = _mm_set1_epi8('0');
    const __m128i blank = _mm_set1_epi8(0x20);
    const __m128i yo_bit = _mm_set1_epi8(0x10);
    const __m128i z25 = _mm_set1_epi8(25);
    const __m128i z9 = _mm_set1_epi8(9);
    const __m128i apostrophe = _mm_set1_epi8('\'');
    const __m128i yo = _mm_set1_epi8(static_cast<char>(0xB8));
    const __m128i cyrillic = _mm_set1_epi8(static_cast<char>(0xC0));
    for (size_t k = 0; k < kBitWords; ++k) {
      uint64_t word = 0;
      for (size_t part = 0; part < 4; ++part) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page + 64 * k + 16 * part));
        const __m128i letter = _mm_sub_epi8(_mm_or_si128(x, blank), ones_a);
        const __m128i digit = _mm_sub_epi8(x, ones_0);
        __m128i is_word = _mm_cmpeq_epi8(_mm_min_epu8(letter, z25), letter);
        is_word = _mm_or_si128(is_word, _mm_cmpeq_epi8(_mm_min_epu8(digit, z9), digit));
        is_word = _mm_or_si128(is_word, _mm_cmpeq_epi8(x, apostrophe));
        is_word = _mm_or_si128(is_word, _mm_cmpeq_epi8(_mm_or_si128(x, yo_bit), yo));
        is_word = _mm_or_si128(is_word, _mm_cmpeq_epi8(_mm_max_epu8(x, cyrillic), x));
        word |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(is_word))} << (16 * part);
      }
      bits[k] = word;
    }
#else
    const ByteTables& t = Tables();
    for (size_t k = 0; k < kBitWords; ++k) {
      uint64_t word = 0;
      for (size_t b = 0; b < 64; ++b) word |= uint64_t{t.word[page[64 * k + b]]} << b;
      bits[k] = word;
    }
#endif
    for (size_t k = end / 64; k < kBitWords; ++k) {
      bits[k] &= k == end / 64 ? (uint64_t{1} << (end % 64)) - 1 : 0;
    }
  }

  // The first position from `p` on whose bit is `set`; kPageBytes if none.
  size_t NextBit(size_t p, bool set) const {
    if (p >= kPageBytes) return kPageBytes;
    size_t k = p / 64;
    uint64_t x = (set ? word_bits_[k] : ~word_bits_[k]) & (~uint64_t{0} << (p % 64));
    while (x == 0) {
      if (++k == kBitWords) return kPageBytes;
      x = set ? word_bits_[k] : ~word_bits_[k];
    }
    return 64 * k + static_cast<size_t>(std::countr_zero(x));
  }
  size_t NextWordByte(size_t p) const { return NextBit(p, true); }
  size_t NextOtherByte(size_t p) const { return NextBit(p, false); }

  // The lower case of the `length` (at most 24) word characters at `word`
  // as three NUL-padded lanes; answers the case code. For a word character
  // the lower case is the byte with bit 0x20 set, except that Ё (0xA8)
  // becomes ё (0xB8); so a changed byte differs from the original in
  // exactly one bit.
  static uint32_t LowerKey(const uint8_t* word, size_t length, uint64_t lanes[3]) {
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
    int differing = 0;
    bool first_differs = false;
    for (size_t k = 0; k < 3; ++k) {
      const size_t bytes = length > 8 * k ? std::min<size_t>(length - 8 * k, 8) : 0;
      const uint64_t keep = bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
      uint64_t original;
      std::memcpy(&original, word + 8 * k, 8);
      original &= keep;
      uint64_t lower = original | (0x2020202020202020ull & keep);
      const uint64_t t = original ^ 0xA8A8A8A8A8A8A8A8ull;
      const uint64_t yo = ~(((t & kLow) + kLow) | t | kLow) & keep;  // 0x80 in each byte that is 0xA8
      lower += yo >> 3;
      const uint64_t diff = lower ^ original;
      // One flag per changed byte, summed by a multiplication (no
      // population-count instruction on the baseline processor).
      const uint64_t changed = ((diff >> 4) | (diff >> 5)) & 0x0101010101010101ull;
      differing += static_cast<int>((changed * 0x0101010101010101ull) >> 56);
      if (k == 0) first_differs = (diff & 0xFF) != 0;
      lanes[k] = lower;
    }
    return CaseCode(first_differs, differing);
  }

  uint8_t copy_[kPageBytes + 32] = {};
  uint64_t word_bits_[kBitWords];
  // A page holds at most one word per two bytes.
  Word words_[kPageBytes / 2 + 1];
  size_t count_ = 0;
  size_t cursor_ = 0;
  std::vector<size_t> pending_;
  std::vector<const char*> pending_keys_;
  std::vector<uint64_t> pending_hashes_;
  std::vector<int32_t> results_;
};

// What an encoding thread keeps between records.
struct EncoderScratch {
  RecentForms recent;
  PageWords page_words;
};

EncoderScratch& ThreadScratch() {
  thread_local std::unique_ptr<EncoderScratch> scratch = std::make_unique<EncoderScratch>();
  return *scratch;
}

// Walks the text pages once. Positions are signed offsets from the start of
// the current page: a mark inserted near a page start may step back into the
// previous page's bytes, which the flat buffer makes addressable. The text
// is written to only when marks are made.
class Encoder {
 public:
  Encoder(const Vocabulary& vocabulary, const uint8_t* text, uint8_t* writable, size_t page_count,
          bool auto_marks, std::vector<uint32_t>& out)
      : vocabulary_(vocabulary),
        tables_(Tables()),
        recent_(ThreadScratch().recent),
        page_words_(ThreadScratch().page_words),
        text_(text),
        writable_(writable),
        page_count_(page_count),
        auto_marks_(auto_marks),
        out_(out) {
    recent_.UseFor(vocabulary);
  }

  void Run() {
    for (size_t page = 0; page < page_count_; ++page) {
      page_words_.Prepare(vocabulary_, recent_, text_ + page * kPageBytes);
      WalkPage(page);
    }
    FlushLiteral();
  }

 private:
  void WalkPage(size_t page) {
    const int64_t base = static_cast<int64_t>(page * kPageBytes);
    const bool last_page = page + 1 == page_count_;
    int64_t pos = 0;
    for (;;) {
      const int64_t abs = base + pos;
      // The page ends at its zero byte, or after its last byte: a page that
      // fills all 2048 bytes lost the blank it was split at, and ending it
      // here gives that blank back.
      if (pos >= static_cast<int64_t>(kPageBytes) || text_[abs] == 0) {
        if (auto_marks_ && last_page && abs > last_mark_) {
          pos = PlaceFinalMark(page, pos);
          continue;
        }
        EndAtPageEnd();
        return;
      }
      const uint8_t c = text_[abs];
      if (tables_.word[c]) {
        if (word_length_ == 0) {
          if (const PageWords::Word* w = page_words_.Take(pos)) {
            // Prepared with the page: take the whole word at once.
            word_length_ = std::min<size_t>(w->end - w->start, kWordBytes);
            std::memcpy(word_, &text_[abs], word_length_);
            prepared_ = w;
            pos = w->end;
            continue;
          }
        }
        if (word_length_ < kWordBytes) word_[word_length_++] = static_cast<char>(c);
        ++pos;
        continue;
      }
      if (word_length_ == 0) {
        PackLiteral(c);
        ++pos;
        continue;
      }
      pos = EndWord(c, base, pos);
      if (auto_marks_ && base + pos - last_mark_ > static_cast<int64_t>(kAutoMarkInterval)) {
        pos = PlaceMark(base, pos);
      }
    }
  }

  // Writes the mark over the ten bytes before `pos` (already encoded) and
  // answers where the walk goes on: at the mark, then `pos` again.
  int64_t PlaceMark(int64_t base, int64_t pos) {
    std::memcpy(&writable_[base + pos - kAutoMark.size()], kAutoMark.data(), kAutoMark.size());
    page_words_.Skip(pos);
    last_mark_ = base + pos;
    return pos - static_cast<int64_t>(kAutoMark.size());
  }

  int64_t PlaceFinalMark(size_t page, int64_t pos) {
    const int64_t base = static_cast<int64_t>(page * kPageBytes);
    if (page > 1 || pos >= static_cast<int64_t>(kAutoMark.size())) return PlaceMark(base, pos);
    // Too close to the start of the text: the mark goes over the start of
    // this page, whose text up to `pos` is already encoded.
    std::memcpy(&writable_[base], kAutoMark.data(), kAutoMark.size());
    page_words_.Skip(static_cast<int64_t>(kAutoMark.size()) + 1);
    const int64_t end = base + static_cast<int64_t>(kAutoMark.size());
    if (end < static_cast<int64_t>(page_count_ * kPageBytes)) writable_[end] = 0;
    last_mark_ = end;
    return 0;
  }

  // The page end closes a word as a blank would, without separator code.
  void EndAtPageEnd() {
    if (word_length_ == 0) {
      PackLiteral(' ');
      return;
    }
    const int64_t index = LookupWord();
    if (index < 0) {
      PackWordAsLiteral();
      PackLiteral(' ');
      return;
    }
    FlushLiteral();
    out_.push_back(MakeReference(static_cast<uint32_t>(index + 1), kSepNone, case_code_));
    PackLiteral(' ');
    word_length_ = 0;
  }

  // Ends the word in the buffer at byte `c` (at `pos`); answers the next
  // position to walk.
  int64_t EndWord(uint8_t c, int64_t base, int64_t pos) {
    const int64_t index = LookupWord();
    if (index < 0) {
      PackWordAsLiteral();
      PackLiteral(c);
      return pos + 1;
    }
    FlushLiteral();
    const uint32_t separator = tables_.separator[c];
    int64_t next = pos + 1;
    const int64_t page_end = static_cast<int64_t>(kPageBytes);
    if (separator >= kSepSpace && separator <= kSepQuestion) {
      while (next < page_end && text_[base + next] == ' ') ++next;
    } else if (separator == kSepLineBreak) {
      int64_t last = pos;
      while (last + 1 < page_end && IsLineBreak(text_[base + last + 1])) ++last;
      if (last > pos) next = last;  // the run's last break follows as a literal
    }
    out_.push_back(MakeReference(static_cast<uint32_t>(index + 1), separator, case_code_));
    if (separator == kSepNone) PackLiteral(c);
    word_length_ = 0;
    return next;
  }

  // Sets the case code of the buffered word and looks up its lower case.
  int64_t LookupWord() {
    int64_t index;
    if (prepared_) {
      case_code_ = prepared_->case_code;
      index = prepared_->index;
      prepared_ = nullptr;
    } else {
      FormKey lower = {};
      int differing = 0;
      for (size_t i = 0; i < word_length_; ++i) {
        lower.bytes[i] = static_cast<char>(tables_.lower[static_cast<uint8_t>(word_[i])]);
        differing += lower.bytes[i] != word_[i];
      }
      case_code_ = CaseCode(lower.bytes[0] != word_[0], differing);
      index = Find(lower);
    }
    if (index < 0 || static_cast<uint64_t>(index) + 1 > kMaxReference) return -1;
    return index;
  }

  // The vocabulary's answer for `key`, remembered from earlier words or
  // asked now.
  int64_t Find(const FormKey& key) {
    int32_t index;
    const uint64_t hash = Vocabulary::FormHashOfPadded(key.bytes);
    if (recent_.Find(key, hash, &index)) return index;
    index = static_cast<int32_t>(vocabulary_.FindForm(key.bytes, hash));
    recent_.Store(key, hash, index);
    return index;
  }

  void PackWordAsLiteral() {
    for (size_t i = 0; i < word_length_; ++i) PackLiteral(static_cast<uint8_t>(word_[i]));
    word_length_ = 0;
  }

  void PackLiteral(uint8_t c) {
    literal_ |= uint32_t{c} << (16 - 8 * literal_count_);
    if (++literal_count_ == 3) {
      out_.push_back(literal_);
      literal_ = kLiteralBit;
      literal_count_ = 0;
    }
  }

  void FlushLiteral() {
    if (literal_count_ > 0) out_.push_back(literal_);
    literal_ = kLiteralBit;
    literal_count_ = 0;
  }

  const Vocabulary& vocabulary_;
  const ByteTables& tables_;
  RecentForms& recent_;
  PageWords& page_words_;
  const uint8_t* text_;
  uint8_t* writable_;  // the same bytes as text_; null without marks
  const size_t page_count_;
  const bool auto_marks_;
  std::vector<uint32_t>& out_;

  char word_[kWordBytes] = {};
  size_t word_length_ = 0;
  // The prepared word in word_, when it was taken whole.
  const PageWords::Word* prepared_ = nullptr;
  uint32_t case_code_ = kCaseAsStored;
  uint32_t literal_ = kLiteralBit;
  int literal_count_ = 0;
  int64_t last_mark_ = 0;
};

}  // namespace

void ForgetRecentForms() { ThreadScratch().recent.Forget(); }

bool EncodeContents(const Vocabulary& vocabulary, std::span<const uint8_t> pages, bool auto_marks,
                    std::vector<uint32_t>& values) {
  values.clear();
  const size_t page_count = (pages.size() + kPageBytes - 1) / kPageBytes;
  try {
    // The walk reads whole pages and writes marks into the text: it works on
    // a copy unless the pages are whole and no marks are asked for.
    std::vector<uint8_t> copy;
    const uint8_t* text = pages.data();
    if (auto_marks || pages.size() != page_count * kPageBytes) {
      copy.assign(pages.begin(), pages.end());
      copy.resize(page_count * kPageBytes, 0);
      text = copy.data();
    }
    // Enough for any ordinary text; a text of one-letter words and commas
    // needs more, and the vector grows rather than drop the rest.
    values.reserve(page_count * kReservedValuesPerPage);
    Encoder(vocabulary, text, auto_marks ? copy.data() : nullptr, page_count, auto_marks, values).Run();
  } catch (const std::bad_alloc&) {
    values.clear();
    values.shrink_to_fit();
    return false;
  }
  return true;
}

std::vector<uint8_t> ContentsBytes(std::span<const uint32_t> values) {
  const size_t pages = (values.size() + kValuesPerPage - 1) / kValuesPerPage;
  std::vector<uint8_t> bytes(pages * kPageBytes, 0);
  static_assert(std::endian::native == std::endian::little, "values are stored as they lie in memory");
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), values.size() * sizeof(uint32_t));
  return bytes;
}

}  // namespace qelix::vocab
