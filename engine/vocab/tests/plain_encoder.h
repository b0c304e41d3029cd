// The contents encoder written the plain way: one byte at a time, the
// word buffer, the literal packer and the page marks exactly as the walk is
// described in contents_codec.h, every word asked of the vocabulary. The
// tests hold the fast encoder to its output byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "common/text/text.h"
#include "engine/vocab/contents_format.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::vocab::testing {

// Walks zero-padded pages of cp1251 text byte by byte, buffering word bytes. It emits a reference
// word for each vocabulary form and literal words for everything else. The literal packer and the
// mark position carry over from page to page.
class PlainEncoder {
 public:
  PlainEncoder(const Vocabulary& vocabulary, std::span<const uint8_t> pages, bool auto_marks)
      : vocabulary_(vocabulary),
        page_count_((pages.size() + kPageBytes - 1) / kPageBytes),
        text_(pages.begin(), pages.end()),
        auto_marks_(auto_marks) {
    // Pads the last page with zeros, so a zero marks where the text stops and reads up to a page
    // end stay inside text_. Empty input gives no pages, and Run then returns nothing.
    text_.resize(page_count_ * kPageBytes, 0);
  }

  std::vector<uint32_t> Run() {
    for (size_t page = 0; page < page_count_; ++page) WalkPage(page);
    FlushLiteral();
    return out_;
  }

 private:
  void WalkPage(size_t page) {
    const int64_t base = static_cast<int64_t>(page * kPageBytes);
    const int64_t page_end = static_cast<int64_t>(kPageBytes);
    const bool last_page = page + 1 == page_count_;
    int64_t pos = 0;
    for (;;) {
      const int64_t abs = base + pos;
      if (pos >= page_end || text_[abs] == 0) {
        // On the last page a mark is placed once at the text end. After PlaceMark the walk rereads
        // the mark and reaches this end again at last_mark_, so it falls through and ends the
        // word.
        if (auto_marks_ && last_page && abs > last_mark_) {
          if (page > 1 || pos >= static_cast<int64_t>(kAutoMark.size())) {
            pos = PlaceMark(base, pos);
          } else {
            // When there is too little text before the end for the mark, the mark is written at
            // the page start with a zero after it, and the page is walked again from 0.
            std::memcpy(&text_[base], kAutoMark.data(), kAutoMark.size());
            text_[base + kAutoMark.size()] = 0;
            last_mark_ = base + static_cast<int64_t>(kAutoMark.size());
            pos = 0;
          }
          continue;
        }
        EndWord(' ', base, pos, /*at_page_end=*/true);
        return;
      }
      const uint8_t c = text_[abs];
      if (qelix::text::IsWordChar1251(c)) {
        if (word_.size() < kWordBytes) word_.push_back(c);
        ++pos;
        continue;
      }
      if (word_.empty()) {
        PackLiteral(c);
        ++pos;
        continue;
      }
      pos = EndWord(c, base, pos, false);
      // Once more than kAutoMarkInterval bytes have passed since the last mark, a mark overwrites
      // the bytes just before the new position and the walk steps back to encode it.
      if (auto_marks_ && base + pos - last_mark_ > static_cast<int64_t>(kAutoMarkInterval)) pos = PlaceMark(base, pos);
    }
  }

  int64_t PlaceMark(int64_t base, int64_t pos) {
    std::memcpy(&text_[base + pos - kAutoMark.size()], kAutoMark.data(), kAutoMark.size());
    last_mark_ = base + pos;
    return pos - static_cast<int64_t>(kAutoMark.size());
  }

  // Ends the buffered word (if any) at byte `c` at `pos`; at the page end
  // `c` is the blank that stands for it, without separator code.
  int64_t EndWord(uint8_t c, int64_t base, int64_t pos, bool at_page_end) {
    if (word_.empty()) {
      PackLiteral(c);
      return pos + 1;
    }
    char key[kWordBytes] = {};
    int differing = 0;
    for (size_t i = 0; i < word_.size(); ++i) {
      key[i] = static_cast<char>(qelix::text::ToLower1251(word_[i]));
      differing += static_cast<uint8_t>(key[i]) != word_[i];
    }
    const bool first_differs = static_cast<uint8_t>(key[0]) != word_[0];
    // The case code comes from lowering each byte. "Went" differs only at its first byte, giving
    // kCaseFirstUpper. "HOME" and "wENT" differ elsewhere too, giving kCaseAllUpper. An unchanged
    // word gives kCaseAsStored.
    const uint32_t case_code = first_differs ? (differing == 1 ? kCaseFirstUpper : kCaseAllUpper)
                                             : (differing > 0 ? kCaseAllUpper : kCaseAsStored);
    const int64_t index = vocabulary_.FindForm(key);
    // References carry the index plus one. A missing word, or one whose reference would pass
    // kMaxReference, goes out as literals: its bytes, then c.
    if (index < 0 || static_cast<uint64_t>(index) + 1 > kMaxReference) {
      for (uint8_t w : word_) PackLiteral(w);
      word_.clear();
      PackLiteral(c);
      return pos + 1;
    }
    word_.clear();
    FlushLiteral();
    uint32_t separator = kSepNone;
    switch (at_page_end ? 0 : c) {
      case ' ': separator = kSepSpace; break;
      case ',': separator = kSepComma; break;
      case '.': separator = kSepPeriod; break;
      case ':': separator = kSepColon; break;
      case '?': separator = kSepQuestion; break;
      case '\r':
      case '\n': separator = kSepLineBreak; break;
      case '-': separator = kSepHyphen; break;
    }
    const int64_t page_end = static_cast<int64_t>(kPageBytes);
    int64_t next = pos + 1;
    // After a separator coded from kSepSpace through kSepQuestion, the blanks that follow it, up
    // to the page end, are absorbed into that separator.
    if (separator >= kSepSpace && separator <= kSepQuestion) {
      while (next < page_end && text_[base + next] == ' ') ++next;
    } else if (separator == kSepLineBreak) {
      int64_t last = pos;
      while (last + 1 < page_end && (text_[base + last + 1] == '\r' || text_[base + last + 1] == '\n')) ++last;
      // A run of \r and \n counts as one line-break separator, but next stops on the run's last
      // byte. For "\r\n", the \n is walked again and packed as a literal.
      if (last > pos) next = last;
    }
    out_.push_back(MakeReference(static_cast<uint32_t>(index + 1), separator, case_code));
    if (separator == kSepNone) PackLiteral(c);
    return next;
  }

  void PackLiteral(uint8_t c) {
    // Three bytes fill one literal word over kLiteralBit, the first byte in bits 16 to 23. For
    // example, 'a' and 'b' followed by a flush give kLiteralBit | 'a'<<16 | 'b'<<8.
    literal_ |= uint32_t{c} << (16 - 8 * literal_count_);
    if (++literal_count_ == 3) FlushLiteral();
  }

  void FlushLiteral() {
    if (literal_count_ > 0) out_.push_back(literal_);
    literal_ = kLiteralBit;
    literal_count_ = 0;
  }

  const Vocabulary& vocabulary_;
  const size_t page_count_;
  std::vector<uint8_t> text_;
  const bool auto_marks_;
  std::vector<uint32_t> out_;
  std::vector<uint8_t> word_;
  uint32_t literal_ = kLiteralBit;
  int literal_count_ = 0;
  int64_t last_mark_ = 0;
};

inline std::vector<uint32_t> PlainEncode(const Vocabulary& vocabulary, std::span<const uint8_t> pages,
                                         bool auto_marks) {
  return PlainEncoder(vocabulary, pages, auto_marks).Run();
}

}  // namespace qelix::vocab::testing
