// The bytes under a compound file: a file on disk or a caller's buffer.
//
// Reads past the end yield zeros (sectors allocated but not yet written, or
// a last sector the writer left short); callers check sector numbers against
// the file size before reading, so this never invents data in a valid file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/cfb/status.h"

namespace qelix::cfb {

class Backing {
 public:
  virtual ~Backing() = default;
  virtual uint64_t size() const = 0;
  virtual bool writable() const = 0;
  virtual Error ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
  virtual Error WriteAt(uint64_t offset, std::span<const uint8_t> data) = 0;
  virtual Error Truncate(uint64_t size) = 0;
};

enum class FileAccess { kReadOnly, kReadWrite, kCreate };

// Opens (or with kCreate, creates and empties) a file. Writable opens take an
// exclusive lock, read-only ones a shared lock; a conflicting lock gives kLocked.
Result<std::unique_ptr<Backing>> OpenFileBacking(const std::string& path, FileAccess access);

// A read-only view of `bytes`, which must outlive the backing.
std::unique_ptr<Backing> MemoryBacking(std::span<const uint8_t> bytes);

}  // namespace qelix::cfb
