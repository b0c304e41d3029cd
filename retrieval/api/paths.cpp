/*
 * Converts between Windows-1251 caller paths and native UTF-8 paths, and answers questions about
 * path text. SplitZipPath is the only routine here that touches the file system: it uses
 * ToNativePath to stat each candidate archive.
 */
#include "retrieval/api/paths.h"

#include <sys/stat.h>

#include "common/text/text.h"

namespace qelix::draxil {

std::string ToNativePath(std::string_view path1251) {
  std::string slashed(path1251);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  return text::Cp1251ToUtf8(slashed);
}

std::string FromNativeName(std::string_view native) { return text::Utf8ToCp1251(native); }

size_t NameStart(std::string_view path) {
  // The scan runs backwards, so the last separator of either kind wins: "a\b/c.txt" gives 4.
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return i;
  return 0;
}

std::string_view ExtensionOf(std::string_view path) {
  std::string_view name = path.substr(NameStart(path));
  size_t dot = name.rfind('.');
  // Only the last component is searched, so "dir.d/file" gives an empty result and "a.tar.gz"
  // gives "gz".
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

void DosToWindowsInPlace(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    // Each byte is tested once, on its original value. Bytes 0x80..0xAF move to 0xC0..0xEF, bytes
    // 0xE0..0xEF move to 0xF0..0xFF, and all other bytes stay.
    if (c >= 0x80 && c <= 0xAF) text[i] = static_cast<char>(c + 0x40);
    else if (c >= 0xE0 && c <= 0xEF) text[i] = static_cast<char>(c + 0x10);
  }
}

std::string DosToWindows(std::string_view dos) {
  std::string s(dos);
  DosToWindowsInPlace(s.data(), s.size());
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::EqualsIgnoreCase1251(s.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         text::EqualsIgnoreCase1251(s.substr(s.size() - suffix.size()), suffix);
}

bool IsDatabasePath(std::string_view path) {
  return path.size() > 4 && path.substr(0, 4) == "kvr:" && IsSeparator(path[4]);
}

bool IsMailPath(std::string_view path) { return StartsWithNoCase(path, "mail:"); }

bool SplitZipPath(std::string_view path, std::string* archive, std::string* entry) {
  // The bound keeps path[i + 4] in range. Scanning left to right tries the shortest candidate
  // first. For "a.zip/b.zip/c", if "a.zip" is a folder the scan goes on to "a.zip/b.zip". A path
  // ending in "x.zip/" yields an empty entry.
  for (size_t i = 0; i + 4 < path.size(); ++i) {
    if (!IsSeparator(path[i + 4]) || !StartsWithNoCase(path.substr(i), ".zip")) continue;
    std::string candidate(path.substr(0, i + 4));
    struct stat st;
    if (stat(ToNativePath(candidate).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    *archive = std::move(candidate);
    *entry = std::string(path.substr(i + 5));
    return true;
  }
  return false;
}

uint64_t UnixToFileTime(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kEpochDifference = 11644473600;  // 1601-01-01 to 1970-01-01
  // The count is in 100-nanosecond ticks. For example, seconds 0 gives 116444736000000000.
  int64_t ticks = (seconds + kEpochDifference) * 10000000 + nanoseconds / 100;
  return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

}  // namespace qelix::draxil
