/*
 * Converts raw single-byte Word text in one forward pass. Run maps each character and hands field
 * begins to Field, which skips the code and copies the result. Picture characters go to Picture,
 * which asks the marker for an ordinal. All output goes through Put, which drops bytes once out_
 * is full, while the scan goes on to the end of the raw text.
 */
#include "retrieval/word/word_text.h"

#include <cstdio>
#include <string>

#include "retrieval/word/picture_ref.h"

namespace qelix::word {
namespace {

constexpr uint8_t kCellEnd = 7;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineBreak = 11;
constexpr uint8_t kPageBreak = 12;
constexpr uint8_t kParagraphEnd = 13;
constexpr uint8_t kFieldBegin = 19;
constexpr uint8_t kFieldSeparator = 20;
constexpr uint8_t kFieldEnd = 21;
constexpr uint8_t kNonBreakingHyphen = 30;
constexpr uint8_t kNonBreakingSpace = 0xA0;

class Writer {
 public:
  Writer(std::string_view raw, const PictureMarker& marker, std::span<char> out)
      : raw_(raw), marker_(marker), out_(out) {}

  size_t Run() {
    size_t i = 0;
    while (i < raw_.size()) {
      uint8_t c = static_cast<uint8_t>(raw_[i]);
      if (c == kFieldBegin) {
        i = Field(i);
        continue;
      }
      if (c == kCellEnd) {
        Put('\t');
        // Two cell ends in a row close the row: c followed by two cell ends gives TAB then LF, and
        // the second cell end is skipped.
        if (i + 1 < raw_.size() && raw_[i + 1] == kCellEnd) {
          Put('\n');
          ++i;
        }
      } else if (c == kInlinePictureChar || c == kDrawingChar) {
        Picture(i);
      } else if (c == kTab) {
        Put('\t');
      } else if (c == kLineBreak || c == kPageBreak || c == kParagraphEnd) {
        Put('\n');
      } else if (c == kNonBreakingHyphen) {
        Put('-');
      } else if (c == kNonBreakingSpace) {
        Put(' ');
      } else if (c >= 32) {
        Put(c);
      }
      ++i;
    }
    return written_;
  }

 private:
  // From the field begin at `begin`: drops the code, writes the result and
  // returns where to go on. A field begin inside the field ends this one; the
  // inner field is then handled from its own begin.
  size_t Field(size_t begin) {
    size_t i = begin + 1;
    while (i < raw_.size() && raw_[i] != kFieldSeparator && raw_[i] != kFieldEnd && raw_[i] != kFieldBegin) ++i;
    std::string_view code = raw_.substr(begin + 1, i - begin - 1);
    if (i < raw_.size() && raw_[i] == kFieldSeparator) {
      // Inside the result, characters are copied as they are, so breaks and cell ends stay raw;
      // only pictures and NUL are changed.
      for (++i; i < raw_.size() && raw_[i] != kFieldEnd && raw_[i] != kFieldBegin; ++i) {
        uint8_t c = static_cast<uint8_t>(raw_[i]);
        if (c == kInlinePictureChar || c == kDrawingChar) {
          Picture(i);
        } else {
          Put(c == 0 ? ' ' : c);  // a NUL would end the text early
        }
      }
    }
    // Without a field end no blank is written. At an inner begin, returning its index lets Run
    // start the inner field there.
    if (i >= raw_.size() || raw_[i] == kFieldBegin) return i;
    Put(' ');
    // The counter lives in the Writer, so AUTONUM numbers run 1, 2 and so on per call, and a
    // code-only AUTONUM field writes a blank then 1.
    if (code.find("AUTONUM") != std::string_view::npos) Put(std::to_string(++autoNumber_));
    return i + 1;
  }

  void Picture(size_t index) {
    std::optional<uint32_t> ordinal = marker_ ? marker_(index) : std::nullopt;
    if (!ordinal) return;
    // A blank, HLNK, eight hex digits and a blank make 14 characters, which fit in 16 together
    // with the NUL.
    char text[16];
    std::snprintf(text, sizeof text, " HLNK%08x ", *ordinal);
    Put(text);
  }

  void Put(uint8_t c) {
    if (written_ < out_.size()) out_[written_++] = static_cast<char>(c);
  }
  void Put(std::string_view s) {
    for (char c : s) Put(static_cast<uint8_t>(c));
  }

  std::string_view raw_;
  const PictureMarker& marker_;
  std::span<char> out_;
  size_t written_ = 0;
  uint32_t autoNumber_ = 0;
};

}  // namespace

size_t WriteWordText(std::string_view raw, const PictureMarker& marker, std::span<char> out) {
  return Writer(raw, marker, out).Run();
}

}  // namespace qelix::word
