// Path handling of the retrieval library.
//
// Callers speak Windows-1251 paths in which '/' and '\' both separate
// components; the file system speaks UTF-8 with '/'. This file also holds
// the simple DOS-866 <-> Windows-1251 letter shift used for ZIP entry names
// and the recognition of the virtual path prefixes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelix::draxil {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A Windows-1251 path as a native file-system path.
std::string ToNativePath(std::string_view path1251);
// A native (UTF-8) file name as Windows-1251; unmappable letters become '?'.
std::string FromNativeName(std::string_view native);

// The text after the last '.' of the last component; empty when none.
std::string_view ExtensionOf(std::string_view path);

// Position just past the last separator (0 when there is none).
size_t NameStart(std::string_view path);

// The letter shift between DOS 866 and Windows-1251 Cyrillic.
void DosToWindowsInPlace(char* text, size_t length);
std::string DosToWindows(std::string_view dos);

// Case-insensitive (Windows-1251) prefix / suffix tests.
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);

// "kvr:" followed by a separator, exact case.
bool IsDatabasePath(std::string_view path);
// "mail:", any case.
bool IsMailPath(std::string_view path);

// Splits "ARCHIVE.zip<sep>ENTRY": the archive is the shortest prefix ending
// in ".zip" (any case) that is followed by a separator and names a regular
// file. False when there is none.
bool SplitZipPath(std::string_view path, std::string* archive, std::string* entry);

// Seconds since 1970 (with nanoseconds) as a FILETIME value.
uint64_t UnixToFileTime(int64_t seconds, int64_t nanoseconds);

}  // namespace qelix::draxil
