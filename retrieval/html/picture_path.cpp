/*
 * Turns an img tag's src into a picture path and packs a path into a link record. SrcAttribute
 * extracts and cleans the value. PicturePath joins a relative value to the document's folder,
 * strips the "kvr:" prefix together with the database name, and folds "." and ".." through
 * ResolveDots. MakeLinkRecord writes two little-endian 32-bit header words and then the path.
 */
#include "retrieval/html/picture_path.h"

#include <cstring>
#include <vector>

#include "common/text/text.h"

namespace qelix::html {
namespace {

constexpr std::string_view kDatabasePrefix = "kvr:";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Position of the "src" attribute's "=" in `tag`, or npos.
size_t FindSrcEquals(std::string_view tag) {
  for (size_t i = 1; i + 3 <= tag.size(); ++i) {
    // The "src" must follow a blank and may have blanks before "=", so "<img src = x>" matches
    // while "data-src=" and "srcset=" do not.
    if (!IsBlank(tag[i - 1]) || !text::EqualsIgnoreCase1251(tag.substr(i, 3), "src")) continue;
    size_t j = i + 3;
    while (j < tag.size() && IsBlank(tag[j])) ++j;
    if (j < tag.size() && tag[j] == '=') return j;
  }
  return std::string_view::npos;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // Resumes after the inserted text, so a replacement is never searched again.
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

bool IsAbsolute(std::string_view path) {
  // Any ":" counts, as in "C:" or "kvr:"; a leading "/" counts, but a leading backslash does not.
  return path.find(':') != std::string_view::npos || (!path.empty() && path[0] == '/');
}

void PutLittleEndian32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::optional<std::string> SrcAttribute(std::string_view tag) {
  const size_t equals = FindSrcEquals(tag);
  if (equals == std::string_view::npos) return std::nullopt;
  size_t begin = equals + 1;
  while (begin < tag.size() && IsBlank(tag[begin])) ++begin;
  size_t end = tag.size();
  // A quoted value ends at its matching quote, or at the tag's end when none follows, and the
  // trimming then drops the lone quote; an unquoted value ends at a blank.
  if (begin < tag.size() && (tag[begin] == '"' || tag[begin] == '\'')) {
    const size_t close = tag.find(tag[begin], begin + 1);
    if (close != std::string_view::npos) end = close;
  } else {
    for (end = begin; end < tag.size() && !IsBlank(tag[end]);) ++end;
  }
  std::string_view value = tag.substr(begin, end - begin);
  auto trimmed = [](char c) { return c == ' ' || c == '"' || c == '\'' || IsBlank(c); };
  while (!value.empty() && trimmed(value.front())) value.remove_prefix(1);
  while (!value.empty() && trimmed(value.back())) value.remove_suffix(1);
  std::string result(value);
  ReplaceAll(result, "%20", " ");
  return result;
}

std::string_view DocumentFolder(std::string_view documentPath) {
  const size_t last = documentPath.find_last_of("\\/");
  return last == std::string_view::npos ? std::string_view() : documentPath.substr(0, last + 1);
}

std::string ResolveDots(std::string_view path) {
  // Leading separators are kept as written. ".." removes the last kept segment along with its
  // separator, and one with nothing to remove empties the whole result. For example,
  // "/x/./y/../z.png" gives "/x/z.png" and "a/../../b" gives "".
  size_t start = 0;
  while (start < path.size() && IsSeparator(path[start])) ++start;
  struct Segment {
    std::string_view name;
    std::string_view separator;  // the one that follows, or empty at the end
  };
  std::vector<Segment> kept;
  for (size_t pos = start; pos < path.size();) {
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view name = path.substr(pos, end - pos);
    const std::string_view separator = path.substr(end, end < path.size() ? 1 : 0);
    pos = end + separator.size();
    if (name == ".") continue;
    if (name == "..") {
      if (kept.empty()) return {};
      kept.pop_back();
      continue;
    }
    kept.push_back({name, separator});
  }
  std::string result(path.substr(0, start));
  for (const Segment& s : kept) {
    result += s.name;
    result += s.separator;
  }
  return result;
}

std::string PicturePath(std::string_view documentPath, std::string_view src) {
  std::string path;
  if (!IsAbsolute(src)) path = DocumentFolder(documentPath);
  path += src;
  // A page stored in a database names its pictures by their stored names:
  // drop the prefix, its separator and the database name.
  if (path.size() > kDatabasePrefix.size() + 1 && path.compare(0, kDatabasePrefix.size(), kDatabasePrefix) == 0) {
    const size_t from = kDatabasePrefix.size() + 1;
    size_t cut = path.find('\\', from);
    if (cut == std::string::npos) cut = path.find('/', from);
    if (cut != std::string::npos) path.erase(0, cut + 1);
  }
  return ResolveDots(path);
}

std::optional<LinkRecord> MakeLinkRecord(std::string_view path) {
  if (path.size() > kMaxLinkPath) return std::nullopt;
  // Value-initialised, so every byte the path does not fill stays zero.
  LinkRecord record{};
  PutLittleEndian32(record.data(), kLinkBlockFlags);
  PutLittleEndian32(record.data() + 4, kLinkRecordSize);
  std::memcpy(record.data() + 8, path.data(), path.size());
  return record;
}

}  // namespace qelix::html
