#include <algorithm>
#include <cstring>
#include <new>

#include "common/text/text.h"
#include "engine/vocab/contents_codec.h"
#include "engine/vocab/contents_format.h"

namespace qelix::vocab {
namespace {

using qelix::text::IsWordChar1251;
using qelix::text::ToLower1251;

uint32_t SeparatorOf(uint8_t c) {
  switch (c) {
    case ' ': return kSepSpace;
    case ',': return kSepComma;
    case '.': return kSepPeriod;
    case ':': return kSepColon;
    case '?': return kSepQuestion;
    case '\r':
    case '\n': return kSepLineBreak;
    case '-': return kSepHyphen;
    default: return kSepNone;
  }
}

bool IsLineBreak(uint8_t c) { return c == '\r' || c == '\n'; }

// Walks the text pages once. Positions are signed offsets from the start of
// the current page: a mark inserted near a page start may step back into the
// previous page's bytes, which the flat buffer makes addressable.
class Encoder {
 public:
  Encoder(const Vocabulary& vocabulary, std::vector<uint8_t>& text, size_t page_count, bool auto_marks,
          std::vector<uint32_t>& out)
      : vocabulary_(vocabulary), text_(text), page_count_(page_count), auto_marks_(auto_marks), out_(out) {
    recent_.resize(page_count > 64 ? 4096 : 512);
    for (int c = 0; c < 256; ++c) lower_[c] = ToLower1251(static_cast<uint8_t>(c));
  }

  void Run() {
    for (size_t page = 0; page < page_count_; ++page) WalkPage(page);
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
      if (IsWordChar1251(c)) {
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
    std::memcpy(&text_[base + pos - kAutoMark.size()], kAutoMark.data(), kAutoMark.size());
    last_mark_ = base + pos;
    return pos - static_cast<int64_t>(kAutoMark.size());
  }

  int64_t PlaceFinalMark(size_t page, int64_t pos) {
    const int64_t base = static_cast<int64_t>(page * kPageBytes);
    if (page > 1 || pos >= static_cast<int64_t>(kAutoMark.size())) return PlaceMark(base, pos);
    // Too close to the start of the text: the mark goes over the start of
    // this page, whose text up to `pos` is already encoded.
    std::memcpy(&text_[base], kAutoMark.data(), kAutoMark.size());
    const int64_t end = base + static_cast<int64_t>(kAutoMark.size());
    if (end < static_cast<int64_t>(text_.size())) text_[end] = 0;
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
    PrefetchNextWord(base, pos + 1);
    const int64_t index = LookupWord();
    if (index < 0) {
      PackWordAsLiteral();
      PackLiteral(c);
      return pos + 1;
    }
    FlushLiteral();
    const uint32_t separator = SeparatorOf(c);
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

  // Lookups mostly miss the processor's caches; starting the load of the
  // next word's slot now overlaps that wait with the work on this word.
  // Only a hint: a wrong guess costs nothing.
  void PrefetchNextWord(int64_t base, int64_t pos) {
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(kPageBytes), pos + 32);
    while (pos < end && !IsWordChar1251(text_[base + pos])) {
      if (text_[base + pos] == 0) return;
      ++pos;
    }
    char next[kWordBytes] = {};
    for (size_t n = 0; pos < end && n < kWordBytes && IsWordChar1251(text_[base + pos]); ++pos, ++n) {
      next[n] = static_cast<char>(lower_[text_[base + pos]]);
    }
    if (next[0] != 0) vocabulary_.PrefetchForm(next);
  }

  // Sets the case code of the buffered word and looks up its lower case.
  int64_t LookupWord() {
    char lower[kWordBytes] = {};
    int differing = 0;
    for (size_t i = 0; i < word_length_; ++i) {
      lower[i] = static_cast<char>(lower_[static_cast<uint8_t>(word_[i])]);
      if (lower[i] != word_[i]) ++differing;
    }
    if (lower[0] != word_[0]) {
      case_code_ = differing == 1 ? kCaseFirstUpper : kCaseAllUpper;
    } else {
      case_code_ = differing > 0 ? kCaseAllUpper : kCaseAsStored;
    }
    const int64_t index = Find(lower);
    if (index < 0 || static_cast<uint64_t>(index) + 1 > kMaxReference) return -1;
    return index;
  }

  // Looks a lower-case padded word up, through a small cache of recent
  // words: a text repeats its frequent words, and the vocabulary is too
  // large to stay in the processor's caches.
  int64_t Find(const char* word) {
    uint64_t key[3];
    std::memcpy(key, word, kWordBytes);
    const uint64_t h = (key[0] * 0x9E3779B97F4A7C15ull) ^ (key[1] * 0xC2B2AE3D27D4EB4Full) ^ key[2];
    RecentWord& slot = recent_[(h >> 40) & (recent_.size() - 1)];
    if (slot.valid && std::memcmp(slot.key, key, sizeof key) == 0) return slot.index;
    std::memcpy(slot.key, key, sizeof key);
    slot.index = vocabulary_.FindForm(word);
    slot.valid = true;
    return slot.index;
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

  struct RecentWord {
    uint64_t key[3];
    int64_t index;
    bool valid = false;
  };
  const Vocabulary& vocabulary_;
  std::vector<RecentWord> recent_;  // a power of two in size
  uint8_t lower_[256];
  std::vector<uint8_t>& text_;
  const size_t page_count_;
  const bool auto_marks_;
  std::vector<uint32_t>& out_;

  char word_[kWordBytes] = {};
  size_t word_length_ = 0;
  uint32_t case_code_ = kCaseAsStored;
  uint32_t literal_ = kLiteralBit;
  int literal_count_ = 0;
  int64_t last_mark_ = 0;
};

}  // namespace

bool EncodeContents(const Vocabulary& vocabulary, std::span<const uint8_t> pages, bool auto_marks,
                    std::vector<uint32_t>& values) {
  values.clear();
  const size_t page_count = (pages.size() + kPageBytes - 1) / kPageBytes;
  try {
    // The walk writes marks into the text, so it works on a copy.
    std::vector<uint8_t> text(pages.begin(), pages.end());
    text.resize(page_count * kPageBytes, 0);
    // Enough for any ordinary text; a text of one-letter words and commas
    // needs more, and the vector grows rather than drop the rest.
    values.reserve(page_count * kReservedValuesPerPage);
    Encoder(vocabulary, text, page_count, auto_marks, values).Run();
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
  for (size_t i = 0; i < values.size(); ++i) {
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(values[i] >> (8 * b));
  }
  return bytes;
}

}  // namespace qelix::vocab
