// The engine's diagnostic log (`EngineLog`).
//
// One text file, appended to, or started afresh once it is longer than
// 4000000 bytes. Each entry is the prefix "DD.MM.YYYY hh:mm:ss:mmm\t"
// (local time) followed by the message, written with one append so
// entries of concurrent threads and processes never interleave. The file
// stays open between entries, but every entry goes to the file the path
// names at that moment (one removed, moved away or replaced is created
// anew). A log that cannot be opened is skipped silently, and a later
// entry tries again. Messages are Windows-1251 text like everything inside
// the engine.
#pragma once

#include <cstdarg>
#include <string>

namespace qelix::base {

inline constexpr long kLogTruncateAbove = 4000000;

// Where entries go; empty (the default) turns logging off.
void SetEngineLogPath(std::string path);
std::string EngineLogPath();

// printf-style entry, e.g. EngineLog("Found: %d\n", index).
void EngineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void EngineLogV(const char* format, va_list args);

// The entry prefix for a given time (exposed for tests).
std::string LogPrefix(long long unix_seconds, int milliseconds);

}  // namespace qelix::base
