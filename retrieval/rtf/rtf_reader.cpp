#include "retrieval/rtf/rtf_reader.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/draxil/doc_types.h"
#include "common/draxil/le_bytes.h"
#include "common/text/text.h"
#include "retrieval/rtf/control_words.h"
#include "retrieval/rtf/metafile_bitmap.h"

namespace qelix::rtf {

using draxil::Le16;
using draxil::Le32;

namespace {

constexpr std::string_view kRtfSignature = "{\\rtf";
constexpr size_t kEndSearchWindow = 100;   // the last "}" is looked for this far back
constexpr size_t kMinBitmapMetafile = 4000;
constexpr uint16_t kWmfHeaderWords = 9;
constexpr uint16_t kWmfMinVersion = 0x300;
constexpr size_t kWmfHeaderBytes = 18;
constexpr int64_t kMaxParameter = 0x7FFFFFFF;

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

int HexValue(uint8_t c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One token that starts with a backslash: a control word (letters, an
// optional signed number, and one blank or ";" eaten as its delimiter) or a
// control symbol (the single character after the backslash).
struct Token {
  std::string_view word;  // empty for a control symbol
  uint8_t symbol = 0;     // the character after the backslash; 0 at the end of data
  bool hasParameter = false;
  int64_t parameter = 0;
  size_t next = 0;  // position after the token
};

// The mapping mode and size words of a picture only matter for turning
// metafiles into enhanced metafiles, which this platform does not do.
struct Picture {
  PictureKind kind = PictureKind::kNone;
  bool binary = false;
  int64_t binaryLength = 0;
  std::optional<size_t> dataStart;
};

// The single forward pass. Text is written into the same bytes it reads,
// never ahead of the read position.
class Parser {
 public:
  Parser(std::span<uint8_t> data, draxil::ReaderHost& host) : data_(data), host_(host) {}

  // Parses [start, end) and returns the length of the text written at the
  // front of the data.
  size_t Run(size_t start, size_t end) {
    read_ = start;
    end_ = end;
    while (read_ < end_) {
      uint8_t c = data_[read_];
      if (fallbackLeft_ > 0 && skipDepth_ < 0 && c != '{' && c != '}') {
        SkipFallback();
      } else if (c == '{') {
        OpenGroup();
      } else if (c == '}') {
        CloseGroup();
      } else if (skipDepth_ >= 0) {
        SkipIgnored();
      } else if (c == '\\') {
        ControlWord();
      } else if (InPictureGroup()) {
        if (picture_.kind >= PictureKind::kEmf && !picture_.dataStart) picture_.dataStart = read_;
        ++read_;
      } else {
        ++read_;
        if (c != '\r' && c != '\n') Put(c);
      }
    }
    return write_;
  }

 private:
  bool InPictureGroup() const { return pictureDepth_ >= 0 && depth_ == pictureDepth_ + 1; }

  Token ReadToken(size_t at) const {
    Token t;
    size_t q = at + 1;
    if (q >= end_) {
      t.next = q;
      return t;
    }
    if (!IsLetter(data_[q])) {
      t.symbol = data_[q];
      t.next = q + 1;
      return t;
    }
    size_t wordStart = q;
    while (q < end_ && IsLetter(data_[q])) ++q;
    t.word = std::string_view(reinterpret_cast<const char*>(&data_[wordStart]), q - wordStart);
    bool negative = q + 1 < end_ && data_[q] == '-' && IsDigit(data_[q + 1]);
    if (negative) ++q;
    while (q < end_ && IsDigit(data_[q])) {
      t.hasParameter = true;
      t.parameter = std::min(t.parameter * 10 + (data_[q] - '0'), kMaxParameter);
      ++q;
    }
    if (negative) t.parameter = -t.parameter;
    if (q < end_ && (data_[q] == ' ' || data_[q] == ';')) ++q;
    t.next = q;
    return t;
  }

  bool TokenIsPict(size_t at) const {
    if (at >= end_ || data_[at] != '\\') return false;
    Token t = ReadToken(at);
    return t.word == "pict" && !t.hasParameter;
  }

  void OpenGroup() {
    ++read_;
    fallbackLeft_ = 0;
    savedFallbackCounts_.push_back(fallbackCount_);
    if (skipDepth_ < 0) {
      if (read_ + 1 < end_ && data_[read_] == '\\' && data_[read_ + 1] == '*') {
        skipDepth_ = depth_;
      } else if (TokenIsPict(read_)) {
        picture_ = Picture{};
        pictureDepth_ = depth_;
        read_ = ReadToken(read_).next;
      }
    }
    ++depth_;
  }

  void CloseGroup() {
    size_t closing = read_++;
    fallbackLeft_ = 0;
    if (!savedFallbackCounts_.empty()) {
      fallbackCount_ = savedFallbackCounts_.back();
      savedFallbackCounts_.pop_back();
    }
    if (depth_ > 0) --depth_;
    if (depth_ == pictureDepth_) {
      if (host_.CanStorePictures()) FinishPicture(closing);
      picture_ = Picture{};
      pictureDepth_ = -1;
    }
    if (skipDepth_ >= depth_) skipDepth_ = -1;
  }

  // Inside an ignored group only the group structure matters; escaped braces
  // and binary data must not count as braces.
  void SkipIgnored() {
    if (data_[read_] != '\\') {
      ++read_;
      return;
    }
    Token t = ReadToken(read_);
    read_ = t.next;
    if (t.word == "bin" && t.parameter > 0) SkipBinary(t);
  }

  void SkipBinary(const Token& t) {
    read_ = static_cast<uint64_t>(t.parameter) > end_ - t.next ? end_ : t.next + t.parameter;
  }

  void ControlWord() {
    size_t at = read_;
    Token t = ReadToken(at);
    if (t.word.empty()) {
      ControlSymbol(at, t);
      return;
    }
    read_ = t.next;
    if (t.hasParameter && t.word == "u") {
      UnicodeCharacter(t.parameter);
    } else if (t.hasParameter && t.word == "uc") {
      fallbackCount_ = std::max<int64_t>(t.parameter, 0);
    } else if (t.hasParameter && t.word == "ansicpg") {
      codePage_ = t.parameter == 866     ? text::CodePage::kCp866
                  : t.parameter == 20866 ? text::CodePage::kKoi8r
                                         : text::CodePage::kCp1251;
    }
    if (!t.hasParameter) {
      if (std::optional<std::string_view> text = TextOfWord(t.word)) Put(*text);
      if (IsIgnoredDestination(t.word)) skipDepth_ = depth_ - 1;
    }
    if (InPictureGroup()) SetPictureProperty(t);
    if (t.word == "bin" && t.parameter > 0) SkipBinary(t);
  }

  // A Unicode character is written as its Windows-1251 byte, and the
  // fallback characters that follow it for older readers are then skipped.
  // A character the page lacks writes nothing and keeps its fallback.
  void UnicodeCharacter(int64_t parameter) {
    char32_t cp = static_cast<char32_t>(parameter < 0 ? parameter + 0x10000 : parameter);
    int byte = text::UnicodeToByte(text::CodePage::kCp1251, cp);
    if (byte < 0) return;
    Put(static_cast<uint8_t>(byte));
    fallbackLeft_ = fallbackCount_;
  }

  // A "\'xx" byte of a DOS 866 or KOI8-R document, as Windows-1251.
  uint8_t ByteIn1251(uint8_t byte) const {
    if (codePage_ == text::CodePage::kCp1251 || byte < 0x80) return byte;
    int converted = text::UnicodeToByte(text::CodePage::kCp1251, text::ByteToUnicode(codePage_, byte));
    return converted < 0 ? '?' : static_cast<uint8_t>(converted);
  }

  // One fallback character: a plain byte, a "\'xx" pair or any other
  // control word or symbol. Line breaks in the source are not characters.
  void SkipFallback() {
    uint8_t c = data_[read_];
    if (c == '\r' || c == '\n') {
      ++read_;
      return;
    }
    --fallbackLeft_;
    if (c != '\\') {
      ++read_;
      return;
    }
    Token t = ReadToken(read_);
    if (t.word.empty() && t.symbol == '\'' && read_ + 3 < end_ && HexValue(data_[read_ + 2]) >= 0 &&
        HexValue(data_[read_ + 3]) >= 0) {
      read_ += 4;
    } else {
      read_ = t.next;
      if (t.word == "bin" && t.parameter > 0) SkipBinary(t);
    }
  }

  void ControlSymbol(size_t at, const Token& t) {
    switch (t.symbol) {
      case '\'': {
        int high = at + 2 < end_ ? HexValue(data_[at + 2]) : -1;
        int low = at + 3 < end_ ? HexValue(data_[at + 3]) : -1;
        if (high < 0 || low < 0) {
          read_ = t.next;
          return;
        }
        read_ = at + 4;
        Put(ByteIn1251(static_cast<uint8_t>(high * 16 + low)));
        return;
      }
      case '\\':
      case '{':
      case '}':
        read_ = t.next;
        Put(t.symbol);
        return;
      case '~':
        read_ = t.next;
        Put(' ');
        return;
      case '_':
        read_ = t.next;
        Put('-');
        return;
      case '\r':
      case '\n':
      case 0:
        read_ = at + 1;  // the line break is handled on its own
        return;
      default:
        read_ = t.next;  // "\ ", "\;", "\-", "\*" and other symbols write nothing
        return;
    }
  }

  void SetPictureProperty(const Token& t) {
    if (std::optional<PictureKind> kind = PictureKindOfWord(t.word)) {
      picture_.kind = *kind;
    } else if (t.word == "bin" && t.parameter > 0) {
      picture_.binary = true;
      picture_.binaryLength = t.parameter;
      if (picture_.kind >= PictureKind::kEmf && !picture_.dataStart) picture_.dataStart = t.next;
    }
  }

  // Hexadecimal pairs from the data start to the closing brace, decoded over
  // themselves; white space between them is skipped.
  std::span<const uint8_t> DecodeHexInPlace(size_t from, size_t to) {
    size_t out = from;
    int high = -1;
    for (size_t i = from; i < to; ++i) {
      uint8_t c = data_[i];
      if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
      int v = HexValue(c);
      if (v < 0) break;
      if (high < 0) {
        high = v;
      } else {
        data_[out++] = static_cast<uint8_t>(high * 16 + v);
        high = -1;
      }
    }
    return std::span<const uint8_t>(&data_[from], out - from);
  }

  void FinishPicture(size_t closing) {
    if (picture_.kind == PictureKind::kNone || !picture_.dataStart) return;
    size_t start = *picture_.dataStart;
    std::span<const uint8_t> bytes;
    if (picture_.binary) {
      if (static_cast<uint64_t>(picture_.binaryLength) > data_.size() - start) return;
      bytes = std::span<const uint8_t>(&data_[start], picture_.binaryLength);
    } else {
      bytes = DecodeHexInPlace(start, closing);
    }
    bool stored = false;
    switch (picture_.kind) {
      case PictureKind::kEmf:
      case PictureKind::kJpeg:
      case PictureKind::kPng:
        stored = host_.StorePicture(bytes, true);
        break;
      case PictureKind::kWmf: {
        std::vector<uint8_t> image;
        try {
          image = MetafileBitmap(bytes);
        } catch (...) {  // out of memory for the bitmap: the picture is left out
        }
        stored = !image.empty() && host_.StorePicture(image, true);
        break;
      }
      default:
        break;
    }
    if (stored) {
      char marker[16];
      std::snprintf(marker, sizeof marker, " HLNK%08x ", pictureCount_++);
      Put(marker);
    }
  }

  // The bitmap of a metafile with a standard header; empty when it has none.
  // Metafiles that only draw vectors are not kept.
  static std::vector<uint8_t> MetafileBitmap(std::span<const uint8_t> wmf) {
    if (wmf.size() <= kMinBitmapMetafile) return {};
    uint64_t totalBytes = uint64_t{Le32(wmf, 6)} * 2;
    if (Le16(wmf, 2) != kWmfHeaderWords || Le16(wmf, 4) < kWmfMinVersion || totalBytes > wmf.size()) return {};
    return MetafileBitmapAsImage(wmf.first(totalBytes), kWmfHeaderBytes);
  }

  // Writes behind the read position only; the format guarantees room, the
  // check keeps hostile input from ever overtaking unread bytes. A NUL
  // would end the text for every later reader of it, so it becomes a blank.
  void Put(uint8_t c) {
    if (write_ < read_) data_[write_++] = c == 0 ? ' ' : c;
  }
  void Put(std::string_view text) {
    for (char c : text) Put(static_cast<uint8_t>(c));
  }

  std::span<uint8_t> data_;
  draxil::ReaderHost& host_;
  size_t read_ = 0;
  size_t write_ = 0;
  size_t end_ = 0;
  int64_t depth_ = 0;
  int64_t skipDepth_ = -1;
  int64_t pictureDepth_ = -1;
  Picture picture_;
  uint32_t pictureCount_ = 0;
  // "\ucN": fallback characters after each Unicode character, kept per group.
  int64_t fallbackCount_ = 1;
  text::CodePage codePage_ = text::CodePage::kCp1251;
  int64_t fallbackLeft_ = 0;
  std::vector<int64_t> savedFallbackCounts_;
};

// Position after the last "}" among the final bytes, or the end of the data.
size_t ParseEnd(std::span<const uint8_t> data, size_t start) {
  size_t lowest = data.size() > kEndSearchWindow ? std::max(start, data.size() - kEndSearchWindow) : start;
  for (size_t i = data.size(); i > lowest; --i) {
    if (data[i - 1] == '}') return i;
  }
  return data.size();
}

}  // namespace

int ReadRtf(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  request.typeCode = draxil::kTypeRtf;
  request.autoPages = 1;
  if (request.buffer == nullptr) return 2;
  uint8_t* buffer = reinterpret_cast<uint8_t*>(request.buffer);
  if (!host.ReadDocument(buffer, request.size)) return 2;
  buffer[request.size] = 0;
  std::span<uint8_t> data(buffer, request.size);

  std::string_view text(reinterpret_cast<const char*>(buffer), request.size);
  size_t signature = text.find(kRtfSignature);
  if (signature == std::string_view::npos) return 3;
  // The parse starts at "\rtf1", which as a control word also eats its blank.
  size_t start = signature + 1;
  size_t length = Parser(data, host).Run(start, ParseEnd(data, start));
  buffer[length] = 0;
  return length == 0 ? 3 : 0;
}

}  // namespace qelix::rtf
