/*
 * Converts markup to text in one forward pass of a Converter, appending to the caller's string.
 * Runs of ordinary bytes are copied in one piece, while "<", "&", line ends and blanks go to
 * handlers that share blankRun_ and breakRun_ to squeeze whitespace. Tags steer the state: pre
 * toggles kept line ends, script and style set rawTextEnd_ so the following rounds skip to the
 * closing tag, title goes into the request's members, and img goes to the ImageSink. Every handler
 * advances pos_ itself, and a false return stops the walk with the output gathered so far.
 */
#include "retrieval/html/html_text.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/text/text.h"
#include "retrieval/html/entities.h"
#include "retrieval/html/picture_path.h"
#include "common/draxil/text_rules.h"

namespace qelix::html {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr size_t kMaxTagToken = 32;
constexpr size_t kTitleLimit = 128;
constexpr std::string_view kNameMember = "Name";
constexpr std::string_view kNameMemberRussian = "\xCD\xE0\xE7\xE2\xE0\xED\xE8\xE5";

using text::EqualsIgnoreCase1251;

// First occurrence of `needle` (lower case) in `text` from `from`, ignoring case.
size_t FindIgnoreCase(std::string_view text, std::string_view needle, size_t from) {
  // memchr seeks the needle's first byte exactly, so only the rest is compared ignoring case;
  // every caller's needle starts with "<", which has no case.
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, needle[0], text.size() - from);
    if (hit == nullptr) return npos;
    const size_t at = static_cast<const char*>(hit) - text.data();
    if (EqualsIgnoreCase1251(text.substr(at, needle.size()), needle)) return at;
    from = at + 1;
  }
  return npos;
}

// The bytes that the walk treats specially; all others are copied as they are.
constexpr auto kSpecial = [] {
  std::array<bool, 256> special{};
  for (uint8_t c : std::initializer_list<uint8_t>{'<', '&', '\r', '\n', ' ', 0xA0}) special[c] = true;
  return special;
}();

bool HasTitleMember(const draxil::RetrievalRequest& request) {
  for (int i = 0; i < request.memberCount && i < draxil::kMaxMembers; ++i) {
    const std::string_view name(request.members[i].name,
                                strnlen(request.members[i].name, draxil::kMemberNameSize));
    if (name == kNameMember || name == kNameMemberRussian) return true;
  }
  return false;
}

class Converter {
 public:
  Converter(std::string_view html, const ConversionOptions& options,
            draxil::RetrievalRequest& request, std::string& out)
      : html_(html), images_(options.images), request_(request), out_(out),
        plainText_(options.plainText), inPre_(options.plainText) {}

  void Run() {
    while (pos_ < html_.size()) {
      // While rawTextEnd_ is set nothing is interpreted until the closing tag; an unclosed script
      // or style ends the text there.
      if (!rawTextEnd_.empty()) {
        if (!SkipRawText()) return;
        continue;
      }
      const char c = html_[pos_];
      switch (c) {
        case '<':
          // In plain text "<" and "&" start an ordinary run that reaches the next special byte, so
          // "<b>x" is copied whole.
          if (plainText_) {
            WritePlainRun();
          } else if (!Tag()) {
            return;
          }
          break;
        case '&':
          if (plainText_) {
            WritePlainRun();
          } else {
            Entity();
          }
          break;
        case '\r':
        case '\n':
          LineEnd(c);
          break;
        case ' ':
        case '\xA0':
          // The first blank of a run is written with its own byte, so 0xA0 stays 0xA0; later
          // blanks are only counted.
          if (blankRun_ == 0) WriteBlank(c);
          ++pos_;
          break;
        default:
          WritePlainRun();
          break;
      }
    }
  }

 private:
  void WriteVisible(std::string_view text) {
    out_ += text;
    blankRun_ = 0;
    breakRun_ = 0;
  }
  // Copies the run of ordinary bytes at pos_ in one piece.
  void WritePlainRun() {
    // The run starts one past pos_ because the byte at pos_ may itself be special ("<" or "&" in
    // plain text) and is copied anyway.
    size_t end = pos_ + 1;
    while (end < html_.size() && !kSpecial[static_cast<uint8_t>(html_[end])]) ++end;
    WriteVisible(html_.substr(pos_, end - pos_));
    pos_ = end;
  }
  // A blank that is written ends the run of breaks; one that is squeezed
  // out does not, so no blank can let a third break in.
  void WriteBlank(char c = ' ') {
    out_ += c;
    ++blankRun_;
    breakRun_ = 0;
  }
  void LineBreak() {
    // A third break in a row is dropped; the starting breakRun_ of 2 keeps the text from opening
    // with a break.
    if (breakRun_ < 2) {
      out_ += '\n';
      ++breakRun_;
    }
  }

  // Position of the first ">" at or after `from`; the answer is remembered,
  // so many "<" before one far ">" cost one scan.
  size_t NextGt(size_t from) {
    // Rescans only when asked from before the last scan's start or from past its result, so for
    // "<a<b<c ...>" the calls from 0, 2 and 4 share one scan; if that scan found no ">", later
    // calls return npos at once.
    if (gtSearchedFrom_ > from || (gt_ != npos && gt_ < from)) {
      gt_ = html_.find('>', from);
      gtSearchedFrom_ = from;
    }
    return gt_;
  }

  // Scripts and style sheets are dropped whole, up to their closing tag; a
  // "<" inside them cannot hide that tag.
  bool SkipRawText() {
    const size_t close = FindIgnoreCase(html_, rawTextEnd_, pos_);
    if (close == npos) return false;
    const size_t gt = NextGt(close);
    if (gt == npos) return false;
    rawTextEnd_ = {};
    pos_ = gt + 1;
    return true;
  }

  // Handles the tag at pos_; false when the conversion ends here.
  bool Tag() {
    const size_t gt = NextGt(pos_);
    if (gt == npos) return false;
    if (html_.compare(pos_, 4, "<!--") == 0) return SkipComment();

    size_t tokenEnd = pos_ + 1;
    while (tokenEnd < gt && tokenEnd - pos_ <= kMaxTagToken && html_[tokenEnd] != ' ' &&
           html_[tokenEnd] != '\r' && html_[tokenEnd] != '\n') {
      ++tokenEnd;
    }
    // A tag whose "<" and name reach 33 bytes without a blank, line break or ">" ends the
    // conversion; a tab does not end the name.
    if (tokenEnd - pos_ > kMaxTagToken) return false;

    const bool closing = tokenEnd > pos_ + 1 && html_[pos_ + 1] == '/';
    std::string_view name = html_.substr(pos_ + 1 + closing, tokenEnd - pos_ - 1 - closing);
    if (!name.empty() && name.back() == '/') name.remove_suffix(1);  // "<br/>"
    const bool heading = name.size() == 2 && (name[0] == 'h' || name[0] == 'H') && name[1] >= '0' && name[1] <= '9';

    if (closing) {
      if (EqualsIgnoreCase1251(name, "pre")) {
        inPre_ = false;
      } else if (EqualsIgnoreCase1251(name, "table")) {
        // Unlike the other blanks, this one is also written after a single blank; only two or more
        // in a row, or the start value 3, suppress it.
        if (blankRun_ < 2) WriteBlank();
      } else if (heading || EqualsIgnoreCase1251(name, "tr") || EqualsIgnoreCase1251(name, "p")) {
        LineBreak();
      }
    } else if (EqualsIgnoreCase1251(name, "pre")) {
      inPre_ = true;
    } else if (EqualsIgnoreCase1251(name, "td")) {
      if (blankRun_ == 0) WriteBlank();
    } else if (heading || EqualsIgnoreCase1251(name, "tr") || EqualsIgnoreCase1251(name, "br") ||
               EqualsIgnoreCase1251(name, "li") || EqualsIgnoreCase1251(name, "p")) {
      LineBreak();
    } else if (EqualsIgnoreCase1251(name, "table")) {
      if (breakRun_ < 2) {
        out_ += "\r\n";
        ++breakRun_;
      }
    } else if (EqualsIgnoreCase1251(name, "img")) {
      Image(html_.substr(pos_, gt - pos_));
    } else if (EqualsIgnoreCase1251(name, "script")) {
      rawTextEnd_ = "</script";
    } else if (EqualsIgnoreCase1251(name, "style")) {
      rawTextEnd_ = "</style";
    } else if (EqualsIgnoreCase1251(name, "title") && request_.memberCount < draxil::kMaxMembers &&
               !HasTitleMember(request_)) {
      // When the title is not taken, only its tag is skipped, and the title's text flows into the
      // body as ordinary text.
      return Title(gt);
    }
    pos_ = gt + 1;
    return true;
  }

  bool SkipComment() {
    const size_t end = html_.find("-->", pos_ + 4);
    if (end == npos) return false;
    pos_ = end + 3;
    return true;
  }

  // The title element's text becomes the member "Name".
  bool Title(size_t gt) {
    const size_t close = FindIgnoreCase(html_, "</title", gt + 1);
    if (close == npos) return false;
    const std::string title = draxil::TitleFromText(html_.substr(gt + 1, close - gt - 1), kTitleLimit);
    if (!title.empty()) draxil::AddMember(request_, kNameMember, title);
    const size_t closeGt = NextGt(close);
    if (closeGt == npos) return false;
    pos_ = closeGt + 1;
    return true;
  }

  void Image(std::string_view tag) {
    if (images_ == nullptr) return;
    const std::optional<std::string> src = SrcAttribute(tag);
    if (!src || !images_->StoreImage(*src)) return;
    char marker[16];
    // The marker is 14 characters plus NUL, which fits the 16-byte buffer; ordinal 10 gives "
    // HLNK0000000a ", and the ordinal grows only for stored images.
    std::snprintf(marker, sizeof marker, " HLNK%08x ", pictureOrdinal_++);
    WriteVisible(marker);
  }

  void Entity() {
    const std::string_view text = EntityText(html_.substr(pos_));
    if (text == " ") {
      // A blank-like entity squeezes like a literal blank; an unknown one writes nothing but,
      // through WriteVisible, still resets both runs.
      if (blankRun_ == 0) WriteBlank();
    } else {
      WriteVisible(text);
    }
    // The entity ends at the first blank (consumed) or ";" after the "&".
    if (entityEnd_ != npos && entityEnd_ <= pos_) entityEnd_ = html_.find_first_of(" ;", pos_ + 1);
    pos_ = entityEnd_ == npos ? pos_ + 1 : entityEnd_ + 1;
  }

  void LineEnd(char c) {
    // In pre, CR and LF are each kept and each counts as a break, so "\r\n\r\n" keeps only its
    // first "\r\n"; elsewhere a line end becomes one blank.
    if (inPre_) {
      if (breakRun_ < 2) {
        out_ += c;
        ++breakRun_;
      }
    } else if (blankRun_ == 0) {
      WriteBlank();
    }
    ++pos_;
  }

  const std::string_view html_;
  ImageSink* const images_;
  draxil::RetrievalRequest& request_;
  std::string& out_;
  size_t pos_ = 0;
  int blankRun_ = 3;  // the text never starts with blanks ...
  int breakRun_ = 2;  // ... or breaks
  const bool plainText_;
  std::string_view rawTextEnd_;  // set inside a script or style sheet
  bool inPre_;
  uint32_t pictureOrdinal_ = 0;
  size_t gt_ = npos;
  size_t gtSearchedFrom_ = npos;
  size_t entityEnd_ = 0;
};

}  // namespace

void HtmlToText(std::string_view html, const ConversionOptions& options,
                draxil::RetrievalRequest& request, std::string& out) {
  out.reserve(out.size() + html.size());
  Converter(html, options, request, out).Run();
}

}  // namespace qelix::html
