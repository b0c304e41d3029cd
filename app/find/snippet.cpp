/*
 * Builds marked snippets: MarkWords folds the mark text into a set of word keys, and MakeSnippet
 * cleans a page, finds whole words whose folded form is in that set and cuts a window around the
 * first one. Folding goes through Windows-1251, so characters outside that code page never form
 * part of a word. MemberPageText flattens member-page markup before a snippet is made of it.
 */
#include "app/find/snippet.h"

#include <algorithm>

#include "common/text/text.h"

namespace qelix::find {

namespace {

constexpr char32_t kEllipsis = U'\u2026';

// The Windows-1251 byte that `cp` compares as (lower case, "ё" as "е"), or
// 0 when it is no word character.
uint8_t FoldedWordByte(char32_t cp) {
  const int byte = text::UnicodeToByte(text::CodePage::kCp1251, cp);
  // Code points with no Windows-1251 byte end a word.
  if (byte < 0) return 0;
  uint8_t c = text::ToLower1251(static_cast<uint8_t>(byte));
  if (c == 0xB8) c = 0xE5;
  const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'' ||
                    c == 0xAC || c >= 0xC0;
  return word ? c : 0;
}

std::vector<Mark> MarksIn(const std::u32string& text, const MarkWords& words) {
  std::vector<Mark> marks;
  if (words.empty()) return marks;
  std::string folded;
  size_t start = 0;
  // The pass runs one step past the end with a 0 byte so the last word is flushed. Matches are
  // whole words: in "Word, words" the key "word" marks only {0,4}.
  for (size_t i = 0; i <= text.size(); ++i) {
    const uint8_t c = i < text.size() ? FoldedWordByte(text[i]) : 0;
    if (c != 0) {
      if (folded.empty()) start = i;
      folded += static_cast<char>(c);
      continue;
    }
    if (!folded.empty() && words.contains(folded)) marks.push_back({start, i - start});
    folded.clear();
  }
  return marks;
}

bool IsHex(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A picture reference at `i`: "HLNK" and eight hexadecimal digits.
bool PictureReferenceAt(const std::u32string& s, size_t i) {
  // compare on a shorter tail reports a difference, and the size check keeps the hex scan in
  // range; "HLNK" must be upper case while the digits may be either case.
  if (s.compare(i, 4, U"HLNK") != 0 || i + 12 > s.size()) return false;
  return std::all_of(s.begin() + i + 4, s.begin() + i + 12, IsHex);
}

// White space and control characters (which a terminal might obey) read as blanks.
bool IsSpace(char32_t c) { return c <= ' ' || c == 0x7F || (c >= 0x80 && c < 0xA0); }

std::u32string CleanPage(std::string_view page_utf8) {
  const std::u32string page = text::Utf8ToUtf32(page_utf8);
  std::u32string out;
  out.reserve(page.size());
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\r' || page[i] == '\0') continue;
    if (PictureReferenceAt(page, i)) {
      // Together with the loop's ++i this skips all 12 characters.
      i += 11;
      continue;
    }
    if (IsSpace(page[i])) {
      // Runs of blanks and controls collapse to one blank, and none is put at the start, so
      // "a\r\n\tb  " ends as "a b".
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += page[i];
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string DecodeEntities(std::string_view s) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      // One pass only, so "&amp;lt;" becomes "&lt;"; other entities stay as written.
      if (s.substr(i).starts_with(entity)) {
        out += c;
        i += entity.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += s[i];
  }
  return out;
}

}  // namespace

std::string MemberPageText(std::string_view markup) {
  constexpr std::string_view kOpen = "<o:";
  std::string_view rest = markup;
  if (rest.starts_with("<o:Document>")) rest.remove_prefix(12);
  // Text not made of "<o:" elements after the optional wrapper is returned whole, wrapper
  // included.
  if (!rest.starts_with(kOpen)) return std::string(markup);
  std::string out;
  while (rest.starts_with(kOpen)) {
    const size_t name_end = rest.find('>');
    if (name_end == std::string_view::npos) break;
    const std::string_view name = rest.substr(kOpen.size(), name_end - kOpen.size());
    const std::string close = "</o:" + std::string(name) + ">";
    const size_t value_end = rest.find(close, name_end + 1);
    // Stops at the first element without a closing tag or at any text that is not an element, the
    // wrapper's closing tag included, dropping the rest. Example: "<o:Title>A &amp; B</o:Title>"
    // gives "Title: A & B; ".
    if (value_end == std::string_view::npos) break;
    out += std::string(name) + ": " + DecodeEntities(rest.substr(name_end + 1, value_end - name_end - 1)) + "; ";
    rest.remove_prefix(value_end + close.size());
  }
  return out;
}

MarkWords::MarkWords(std::string_view utf8) {
  std::string folded;
  const std::u32string text = text::Utf8ToUtf32(utf8);
  // Stops once the set holds kMaxMarkWords distinct words; otherwise the extra pass with a 0 byte
  // adds the last word.
  for (size_t i = 0; i <= text.size() && words_.size() < kMaxMarkWords; ++i) {
    const uint8_t c = i < text.size() ? FoldedWordByte(text[i]) : 0;
    if (c != 0) {
      folded += static_cast<char>(c);
    } else if (!folded.empty()) {
      words_.insert(folded);
      folded.clear();
    }
  }
}

std::vector<Mark> FindMarks(std::string_view utf8, const MarkWords& words) {
  return MarksIn(text::Utf8ToUtf32(utf8), words);
}

Snippet MakeSnippet(std::string_view page_utf8, const MarkWords& words, size_t width) {
  const std::u32string page = CleanPage(page_utf8);
  const std::vector<Mark> marks = MarksIn(page, words);
  size_t begin = 0, end = page.size();
  if (page.size() > width) {
    // About a quarter of the window before the first mark, cut at blanks.
    const size_t anchor = marks.empty() ? 0 : marks.front().offset;
    const size_t anchor_end = marks.empty() ? 0 : anchor + marks.front().length;
    // The window starts a quarter of its width before the first mark, then moves just past the
    // first blank at or after that start when the blank lies before the mark, so it does not open
    // mid-word.
    begin = anchor > width / 4 ? anchor - width / 4 : 0;
    if (begin > 0) {
      const size_t blank = page.find(' ', begin);
      if (blank != std::u32string::npos && blank < anchor) begin = blank + 1;
    }
    // The end never cuts the first mark, and is pulled back to a blank only when that blank lies
    // after both the start and the first mark.
    end = std::min(page.size(), std::max(begin + width, anchor_end));
    if (end < page.size()) {
      const size_t blank = page.rfind(' ', end);
      if (blank != std::u32string::npos && blank > std::max(begin, anchor_end)) end = blank;
    }
  }

  std::u32string cut;
  if (begin > 0) cut += kEllipsis;
  // Mark offsets shift by one when a leading ellipsis is added. Example: width 80, first mark
  // {150,5}, blank at 133: begin is 134 and the mark's offset becomes 150-134+1 = 17.
  const size_t shift = cut.size();
  cut.append(page, begin, end - begin);
  if (end < page.size()) cut += kEllipsis;

  Snippet snippet;
  for (char32_t c : cut) text::AppendUtf8(snippet.text, c);
  for (const Mark& m : marks) {
    // Marks partly or wholly outside the window are dropped.
    if (m.offset >= begin && m.offset + m.length <= end)
      snippet.marks.push_back({m.offset - begin + shift, m.length});
  }
  return snippet;
}

}  // namespace qelix::find
