/*
 * Turns paths into the byte-compared keys of the known-file set. KnownFileKey drops a "kvr:/NAME"
 * prefix, turns "\" into "/" and folds runs of separators into one. StoredFileKey rebuilds a walk
 * path one component at a time from the storage's element names, so that it meets the stored
 * listing.
 */
#include "creator/known_files.h"

#include "common/text/text.h"
#include "qelix/engine/client.h"

namespace qelix::creator {

std::string KnownFileKey(std::string_view path) {
  std::string key = "/";
  if (path.starts_with("kvr:") && path.size() > 4 && (path[4] == '/' || path[4] == '\\')) {
    // Skip the database name: what follows is the stored file's own path.
    const size_t name_end = path.find_first_of("/\\", 5);
    // With nothing after the name ("kvr:/NAME"), path becomes empty and the key stays "/";
    // "kvr:/Base/home/a.txt" keeps "/home/a.txt".
    path = name_end == std::string_view::npos ? std::string_view() : path.substr(name_end);
  }
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && key.back() == '/') continue;
    key += c;
  }
  return key;
}

std::string StoredFileKey(std::string_view path) {
  std::string key;
  while (!path.empty()) {
    const size_t end = path.find_first_of("/\\");
    const std::string_view component = path.substr(0, end);
    // Empty and "." components are dropped, so "a//./b" gives "/a/b". Each kept name goes through
    // UTF-8 to get its element name and back to Windows-1251.
    if (!component.empty() && component != ".") key += "/" + text::Utf8ToCp1251(engine::StoredElementName(text::Cp1251ToUtf8(component)));
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
  }
  return key.empty() ? "/" : key;
}

}  // namespace qelix::creator
