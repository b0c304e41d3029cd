/*
 * Pure steps that turn a query line into the engine's inputs: LowerQuery feeds ParadigmaSource and
 * FormRequest, and the engine's paradigm answer together with the lowered line feeds
 * MarkWordsFrom.
 */
#include "app/find/find_query.h"

#include "qelix/engine/codes.h"

#include "common/text/text.h"

namespace qelix::find {

std::string LowerQuery(std::string_view utf8) {
  std::string out;
  for (char32_t cp : text::Utf8ToUtf32(utf8)) {
    const int byte = text::UnicodeToByte(text::CodePage::kCp1251, cp);
    // Code points with no Windows-1251 byte are appended unchanged.
    if (byte >= 0) {
      cp = text::ByteToUnicode(text::CodePage::kCp1251,
                               text::ToLower1251(static_cast<uint8_t>(byte)));
    }
    text::AppendUtf8(out, cp);
  }
  return out;
}

std::string ParadigmaSource(std::string_view lowered) {
  std::string out;
  for (size_t i = 0; i < lowered.size();) {
    const char next = i + 1 < lowered.size() ? lowered[i + 1] : '\0';
    // A "#" before an ASCII letter opens a saved-result token; i jumps to the next blank, which
    // the following pass copies, so "#a1 cat" gives " cat", and a token at the end drops the rest
    // of the line.
    const bool slot = lowered[i] == '#' && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'));
    if (!slot) {
      out += lowered[i++];
      continue;
    }
    const size_t blank = lowered.find(' ', i);
    i = blank == std::string_view::npos ? lowered.size() : blank;
  }
  return out;
}

std::string MarkWordsFrom(std::string_view paradigms, std::string_view lowered) {
  std::string out;
  for (size_t i = 0; i < paradigms.size(); ++i) {
    // "ё" is D1 91 and "Ё" is D0 81 in UTF-8; "е" is D0 B5 and "Е" D0 95.
    if (i + 1 < paradigms.size() && paradigms[i] == '\xD1' && paradigms[i + 1] == '\x91') {
      out += "\xD0\xB5";
      ++i;
    } else if (i + 1 < paradigms.size() && paradigms[i] == '\xD0' && paradigms[i + 1] == '\x81') {
      out += "\xD0\x95";
      ++i;
    } else {
      out += paradigms[i];
    }
  }
  // An empty answer, as left by a failed paradigm request, falls back to the line with only its
  // parentheses removed.
  if (!out.empty()) return out;
  for (char c : lowered) {
    if (c != '(' && c != ')') out += c;
  }
  return out;
}

std::string FormRequest(std::string_view lowered, const QueryModes& modes) {
  std::string request(lowered);
  if (modes.pictures) request.insert(0, std::string(engine::request::kPictures) + " ");
  size_t pairs = 0;
  for (const auto& [name, value] : modes.filter) {
    // Stops at the first empty name or past 256 pairs, with empty-valued pairs counting too. Each
    // insert goes in front, so (A,1),(B,2) with pictures give "{B=2} {A=1} ", then the picture
    // token, then the line.
    if (name.empty() || ++pairs > kMaxFilterPairs) break;
    if (!value.empty()) request.insert(0, "{" + name + "=" + value + "} ");
  }
  return request;
}

uint32_t SearchFlags(const QueryModes& modes) {
  return engine::find::Flags(modes.distance, modes.ordered, modes.text_only);
}

}  // namespace qelix::find
