// Reading ordinary files. Only regular files are read: a named pipe or a
// device met during a walk must not block or flood the caller.
#pragma once

#include <cstdint>
#include <string>

namespace qelix::draxil {

// Size of the regular file at `nativePath`; false when it is not one.
bool RegularFileSize(const std::string& nativePath, uint64_t* size);

// Reads at most `capacity` bytes from the start of the file into `buffer`;
// *got receives the count. False when the file cannot be opened or read.
bool ReadFilePrefix(const std::string& nativePath, uint8_t* buffer, uint64_t capacity,
                    size_t* got);

}  // namespace qelix::draxil
