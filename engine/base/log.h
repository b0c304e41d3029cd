// The engine's diagnostic log (`EngineLog`).
//
// One text file, appended to, or started afresh once it is longer than
// 4000000 bytes. Each entry is the prefix "DD.MM.YYYY hh:mm:ss:mmm\t"
// (local time) followed by the message. Entries are handed to a writer
// thread and appended in the order they were made, whole, so entries of
// concurrent threads and processes never interleave and a caller never
// waits for the disk; they reach the file within moments, and whatever is
// still queued when the process exits normally is written first. The file
// stays open between writes, but every write goes to the file the path
// names at that moment (one removed, moved away or replaced is created
// anew). A log that cannot be opened is skipped silently, and a later
// entry tries again. Messages are Windows-1251 text like everything inside
// the engine.
#pragma once

#include <cstdarg>
#include <string>

namespace qelix::base {

inline constexpr long kLogTruncateAbove = 4000000;

// Where entries go; empty (the default) turns logging off. Entries made
// before a change still go to the earlier path.
void SetEngineLogPath(std::string path);
std::string EngineLogPath();

// Returns once every entry made before the call is in the file (or was
// given up because the file could not be opened).
void FlushEngineLog();

// printf-style entry, e.g. EngineLog("Found: %d\n", index).
void EngineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void EngineLogV(const char* format, va_list args);

// The entry prefix for a given time (exposed for tests).
std::string LogPrefix(long long unix_seconds, int milliseconds);

}  // namespace qelix::base
