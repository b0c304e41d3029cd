/*
 * Gets a document's plain text from the retrieval library and strips the reader's marks from it.
 * DocumentText loads the installed library and opens a find enumeration on the path to learn the
 * file's size. It has the library fill a buffer one byte longer, closes the enumeration, then
 * passes the Windows-1251 text through WithoutMarks and converts it to UTF-8.
 */
#include "viewer/core/document_text.h"

#include <cctype>
#include <vector>

#include "common/draxil/binding.h"
#include "common/text/text.h"

namespace qelix::viewer {

namespace {

// True when `count` hex digits stand at `at`. A run that would pass the end is false.
bool HexDigits(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return false;
  for (size_t i = at; i < at + count; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

}  // namespace

std::string WithoutMarks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A page mark drops the blanks on both sides of it, so "a PG'R0001 b" becomes "a", a blank
    // line, "b". A mark without its hex digits is copied as text.
    if (text.substr(i, 4) == "PG'R" && HexDigits(text, i + 4, 4)) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += "\n\n";
      i += 8;
      while (i < text.size() && text[i] == ' ') ++i;
    } else if (text.substr(i, 4) == "HLNK" && HexDigits(text, i + 4, 8)) {
      i += 12;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::optional<std::string> DocumentText(const std::string& path, std::string* error) {
  draxil::Binding draxil;
  if (!draxil.LoadInstalled(error)) return std::nullopt;
  // The readers take a document from an enumeration standing on it: the
  // file's own folder, searched for its name.
  const std::string ansi = text::Utf8ToCp1251(path);
  draxil::FindItem item{};
  const int handle = draxil.FindFirstFileAdv(ansi.c_str(), &item, nullptr, 0);
  // Files needing the high 32 size bits, and folders, are refused. An open enumeration is closed
  // first.
  if (handle == 0 || item.sizeHigh != 0 || (item.attributes & draxil::kAttrDirectory)) {
    if (handle != 0) draxil.FindCloseAdv(handle);
    *error = "cannot read " + path;
    return std::nullopt;
  }
  std::vector<char> buffer(static_cast<size_t>(item.sizeLow) + 1, '\0');
  draxil::RetrievalRequest request{};
  draxil::CopyField(request.path, sizeof request.path, ansi);
  request.size = item.sizeLow;
  request.buffer = buffer.data();
  request.findHandle = handle;
  const int failed = draxil.RetrieveText(&request, 0);
  draxil.FindCloseAdv(handle);
  if (failed != 0) {
    *error = "the retrieval library cannot read " + path;
    return std::nullopt;
  }
  // The last byte is forced to zero, so the text ends even when the library fills the whole
  // buffer.
  buffer.back() = '\0';
  return text::Cp1251ToUtf8(WithoutMarks(buffer.data()));
}

}  // namespace qelix::viewer
