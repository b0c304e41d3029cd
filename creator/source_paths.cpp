/*
 * Pure string helpers for a creation's naming rules: splitting and prefixing source lists,
 * building alias and DocClass strings, formatting file times, and matching extensions
 * case-insensitively. None of them touches the file system except through the strings they are
 * given.
 */
#include "creator/source_paths.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace qelix::creator {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string_view Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

// The loop always handles the text after the last ';', then stops. "C:/a; ;x;/b " gives "C:/a" and
// "/b": the blank and the one-character "x" are dropped.
std::vector<std::string> SplitSources(std::string_view list) {
  std::vector<std::string> roots;
  while (true) {
    const size_t end = list.find(';');
    const std::string_view item = Trim(list.substr(0, end));
    if (item.size() >= 2) roots.emplace_back(item);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return roots;
}

std::string WalkList(std::string_view sources, std::string_view base_name, bool store_sources) {
  // The list is left unchanged when sources are to be stored or "kvr:/" already occurs anywhere in
  // it.
  if (store_sources || sources.find(kStoredFilesPrefix) != std::string_view::npos)
    return std::string(sources);
  // Otherwise the stored files go first: base "Docs" with sources "/a;/b" gives "kvr:/Docs;/a;/b",
  // so "/a" becomes root 2.
  std::string list(kStoredFilesPrefix);
  list.append(base_name).append(";").append(sources);
  return list;
}

std::string RootAlias(int position) { return "{{P" + std::to_string(position) + "}}/"; }

std::string DocClass(std::string_view file_name) {
  size_t start = 0;
  // "{{P2}}/a/b.doc": "}}/" is found at 4, so start is 7, the next '/' is at 8, and the result is
  // "{{P2}}/a". "{{P2}}/b.doc" has no '/' after 7 and gives empty. A name without an alias keeps
  // start 0 and also gives empty.
  if (file_name.starts_with("{{P")) {
    const size_t close = file_name.find("}}/");
    if (close != std::string_view::npos) start = close + 3;
  }
  const size_t slash = file_name.find('/', start);
  if (start == 0 || slash == std::string_view::npos) return {};
  return std::string(file_name.substr(0, slash));
}

std::string FormatFileTime(const draxil::FileTime& time) {
  // 100 ns units since 1601-01-01; 11644473600 s separate that from 1970.
  const uint64_t ticks = (static_cast<uint64_t>(time.high) << 32) | time.low;
  // Whole seconds since 1601, moved to the Unix epoch; the sub-second part is dropped by the
  // division.
  const std::time_t seconds = static_cast<std::time_t>(ticks / 10000000ULL) - 11644473600LL;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900.
  std::snprintf(text, sizeof text, "%d:%d:%d %d.%d.%d", utc.tm_hour, utc.tm_min, utc.tm_sec,
                utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900);
  return text;
}

bool HasListedExtension(std::string_view name, std::string_view extensions) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  while (true) {
    const size_t end = extensions.find(',');
    // Each comma item is trimmed before the case-insensitive compare, so "a.TXT" matches "doc,
    // txt". Only the text after the name's last '.' is compared.
    if (EqualsIgnoringCase(Trim(extensions.substr(0, end)), extension)) return true;
    if (end == std::string_view::npos) return false;
    extensions.remove_prefix(end + 1);
  }
}

bool IsPictureName(std::string_view name) {
  // A name without a '.' is never a picture. Otherwise the text after the last '.' is checked
  // against the fixed list, ignoring case.
  if (name.rfind('.') == std::string_view::npos) return false;
  const std::string_view extension = Extension(name);
  for (std::string_view picture : {"jpg", "png", "bmp", "gif", "tif", "jpeg", "emf", "wmf"}) {
    if (EqualsIgnoringCase(extension, picture)) return true;
  }
  return false;
}

}  // namespace qelix::creator
