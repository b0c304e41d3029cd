#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "engine/vocab/contents_codec.h"
#include "engine/vocab/contents_format.h"
#include "engine/vocab/page_words.h"
#include "engine/vocab/recent_forms.h"

namespace qelix::vocab {
namespace {

// Separator code of each byte that can end a known word.
struct SeparatorTable {
  uint8_t code[256] = {};
  constexpr SeparatorTable() {
    code[' '] = kSepSpace;
    code[','] = kSepComma;
    code['.'] = kSepPeriod;
    code[':'] = kSepColon;
    code['?'] = kSepQuestion;
    code['\r'] = kSepLineBreak;
    code['\n'] = kSepLineBreak;
    code['-'] = kSepHyphen;
  }
};
constexpr SeparatorTable kSeparators;

// The word of the automatic mark, between its two blanks.
constexpr std::string_view kMarkWord = kAutoMark.substr(1, kAutoMark.size() - 2);

// The most values one page can add: every value holds at least one byte of
// the walk of its own (a reference its word), and the walk covers the
// page's bytes, a blank for its end and the bytes of two marks; one more
// may hold the characters carried over from the page before.
constexpr size_t kMaxValuesPerPage = kPageBytes + 1 + 2 * kAutoMark.size() + 16;

// Where the values go: the next free value and the literal packer. The
// encoder keeps a copy of it in local variables while it walks a page, so
// that the stores of values cannot be taken to change it.
struct Output {
  uint32_t* next = nullptr;
  uint32_t literal = kLiteralBit;
  uint32_t literal_count = 0;

  void Put(uint32_t value) { *next++ = value; }

  void PackLiteral(uint8_t c) {
    literal |= uint32_t{c} << (16 - 8 * literal_count);
    if (++literal_count == 3) {
      *next++ = literal;
      literal = kLiteralBit;
      literal_count = 0;
    }
  }

  void PackLiterals(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) PackLiteral(bytes[i]);
  }

  // Emits the literal when it holds one or two characters.
  void FlushLiteral() {
    *next = literal;
    next += literal_count != 0;
    literal = kLiteralBit;
    literal_count = 0;
  }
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

// Walks the pages word by word, over the words PageWords prepared. The
// encoding is defined as a walk byte by byte that writes each mark over the
// ten bytes it has just encoded and steps back onto it (the tests keep that
// walk, tests/plain_encoder.h); here the mark's encoding is emitted
// directly, which is the same, since the text from the walk's position on
// is untouched and the mark's own bytes are known.
class Encoder {
 public:
  Encoder(const Vocabulary& vocabulary, std::span<const uint8_t> pages, bool auto_marks,
          std::vector<uint32_t>& values)
      : recent_(ThreadScratch().recent),
        page_words_(ThreadScratch().page_words),
        vocabulary_(vocabulary),
        pages_(pages),
        page_count_((pages.size() + kPageBytes - 1) / kPageBytes),
        auto_marks_(auto_marks),
        values_(values) {
    recent_.UseFor(vocabulary);
    if (auto_marks_) {
      uint8_t bytes[kWordBytes] = {};
      std::memcpy(bytes, kMarkWord.data(), kMarkWord.size());
      FormKey key;
      mark_case_ = LowerWordKey(bytes, kMarkWord.size(), &key);
      mark_index_ = ReferableIndex(vocabulary, key);
    }
  }

  void Run() {
    // Enough for any ordinary text from the start; dense text (one-letter
    // words and commas) grows the output rather than lose its rest.
    values_.resize(page_count_ * kReservedValuesPerPage + kMaxValuesPerPage);
    out_.next = values_.data();
    for (size_t page = 0; page < page_count_; ++page) {
      if (static_cast<size_t>(values_.data() + values_.size() - out_.next) < kMaxValuesPerPage) Grow();
      EncodePage(page);
    }
    out_.FlushLiteral();
    values_.resize(static_cast<size_t>(out_.next - values_.data()));
  }

 private:
  void Grow() {
    const size_t used = static_cast<size_t>(out_.next - values_.data());
    values_.resize(std::max(2 * values_.size(), used + kMaxValuesPerPage));
    out_.next = values_.data() + used;
  }

  void EncodePage(size_t page) {
    const size_t offset = page * kPageBytes;
    const uint8_t* text = pages_.data() + offset;
    uint8_t last_page_copy[kPageBytes];
    if (offset + kPageBytes > pages_.size()) {  // a partial last page reads as zero-filled
      std::memset(last_page_copy, 0, kPageBytes);
      std::memcpy(last_page_copy, text, pages_.size() - offset);
      text = last_page_copy;
    }
    page_words_.Prepare(vocabulary_, recent_, text);
    const size_t end = page_words_.text_end();
    const int64_t base = static_cast<int64_t>(offset);
    Output out = out_;
    size_t pos = 0;
    const PageWord* at_end = nullptr;  // a word the page end ends
    for (const PageWord& w : page_words_.words()) {
      out.PackLiterals(text + pos, w.start - pos);
      if (w.end == end) {
        at_end = &w;
        break;
      }
      pos = EndWord(w, text, out);
      if (auto_marks_ && base + static_cast<int64_t>(pos) - last_mark_ > static_cast<int64_t>(kAutoMarkInterval)) {
        pos = PlaceMark(text, base, pos, out);
      }
    }
    if (!at_end) out.PackLiterals(text + pos, end - pos);
    EndPage(at_end, text, end, page, page + 1 == page_count_, out);
    out_ = out;
  }

  // Ends word `w` at the byte after it, which is not the page end; answers
  // where the walk goes on.
  size_t EndWord(const PageWord& w, const uint8_t* text, Output& out) {
    const uint8_t c = text[w.end];
    if (w.index < 0) {
      out.PackLiterals(text + w.start, std::min<size_t>(w.end - w.start, kWordBytes));
      out.PackLiteral(c);
      return w.end + size_t{1};
    }
    out.FlushLiteral();
    const uint32_t separator = kSeparators.code[c];
    size_t next = w.end + size_t{1};
    if (separator >= kSepSpace && separator <= kSepQuestion) {
      while (next < kPageBytes && text[next] == ' ') ++next;  // the blanks it stands for
    } else if (separator == kSepLineBreak) {
      // All but the last break of a run; that one follows as a literal.
      size_t last = w.end;
      while (last + 1 < kPageBytes && (text[last + 1] == '\r' || text[last + 1] == '\n')) ++last;
      if (last > w.end) next = last;
    }
    out.Put(MakeReference(static_cast<uint32_t>(w.index) + 1, separator, w.case_code));
    if (separator == kSepNone) out.PackLiteral(c);
    return next;
  }

  // The page end stands for a blank without separator code. On the last
  // page a final mark comes first when text follows the last mark; its
  // leading blank then ends the word. (Near the start of the first two
  // pages the walk writes that mark over the page start and ends it with a
  // zero byte: the values are the same.)
  void EndPage(const PageWord* w, const uint8_t* text, size_t end, size_t page, bool last_page,
               Output& out) {
    if (auto_marks_ && last_page && static_cast<int64_t>(page * kPageBytes + end) > last_mark_) {
      EndWordAtBlank(w, text, kSepSpace, out);
      MarkWord(text, end, out);
      out.PackLiteral(' ');
      return;
    }
    EndWordAtBlank(w, text, kSepNone, out);
  }

  // Ends the word `w` (if any) at a blank that has no blanks after it.
  void EndWordAtBlank(const PageWord* w, const uint8_t* text, uint32_t separator, Output& out) {
    if (w && w->index >= 0) {
      out.FlushLiteral();
      out.Put(MakeReference(static_cast<uint32_t>(w->index) + 1, separator, w->case_code));
      if (separator == kSepSpace) return;
    } else if (w) {
      out.PackLiterals(text + w->start, std::min<size_t>(w->end - w->start, kWordBytes));
    }
    out.PackLiteral(' ');
  }

  // A mark over the ten bytes before `pos`, after which the walk goes on
  // at `pos`.
  size_t PlaceMark(const uint8_t* text, int64_t base, size_t pos, Output& out) {
    last_mark_ = base + static_cast<int64_t>(pos);
    out.PackLiteral(' ');
    return MarkWord(text, pos, out);
  }

  // The mark's word and the blank that ends it, with the text going on at
  // `pos` (at the page end, none of it blanks); answers where the walk goes
  // on.
  size_t MarkWord(const uint8_t* text, size_t pos, Output& out) {
    if (mark_index_ < 0) {
      out.PackLiterals(reinterpret_cast<const uint8_t*>(kMarkWord.data()), kMarkWord.size());
      out.PackLiteral(' ');
      return pos;
    }
    out.FlushLiteral();
    while (pos < kPageBytes && text[pos] == ' ') ++pos;
    out.Put(MakeReference(static_cast<uint32_t>(mark_index_) + 1, kSepSpace, mark_case_));
    return pos;
  }

  RecentForms& recent_;
  PageWords& page_words_;
  const Vocabulary& vocabulary_;
  const std::span<const uint8_t> pages_;
  const size_t page_count_;
  const bool auto_marks_;
  std::vector<uint32_t>& values_;
  Output out_;  // kMaxValuesPerPage values free at a page start
  int64_t last_mark_ = 0;
  int32_t mark_index_ = -1;
  uint32_t mark_case_ = kCaseAsStored;
};

}  // namespace

void ForgetRecentForms() { ThreadScratch().recent.Forget(); }

bool EncodeContents(const Vocabulary& vocabulary, std::span<const uint8_t> pages, bool auto_marks,
                    std::vector<uint32_t>& values) {
  values.clear();
  try {
    Encoder(vocabulary, pages, auto_marks, values).Run();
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
