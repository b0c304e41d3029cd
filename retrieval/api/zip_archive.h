// ZIP archives as document sources, read through minizip.
//
// Entry names are handed out in Windows-1251: names stored in DOS 866 (the
// usual case) go through the DOS-to-Windows letter shift, names flagged as
// UTF-8 are converted from UTF-8. Looking an entry up by such a name
// compares it, without case, with the converted names, so every name handed
// out can be read back. Extraction never writes more than the entry's
// stated size and fails on a checksum mismatch.
//
// Callers allocate what an entry states, so an entry that states more
// than the member limit, or more than deflate can make of its compressed
// bytes (kMaxInflateRatio to 1), is left out of the archive: it is neither
// listed nor found by name. The limit is the setting HKEY_LOCAL_MACHINE
// "Software\KVR" "ZipMemberLimit" (bytes, DWORD), default
// kDefaultZipMemberLimit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/api/enumeration.h"

namespace qelix::draxil {

inline constexpr uint64_t kDefaultZipMemberLimit = 256u << 20;
inline constexpr uint64_t kMaxInflateRatio = 1100;

// The member limit of the settings.
uint64_t ZipMemberLimit();

class ZipArchive {
 public:
  struct Entry {
    std::string name;  // Windows-1251
    uint64_t size = 0;  // uncompressed
    uint64_t directoryOffset = 0;
    uint64_t entryNumber = 0;
  };

  ~ZipArchive();
  // Null when the file is not a readable archive.
  static std::unique_ptr<ZipArchive> Open(const std::string& nativePath,
                                          uint64_t memberLimit = ZipMemberLimit());

  const std::vector<Entry>& entries() const { return entries_; }
  // Index of the entry named `name` (any case), or -1.
  int FindEntry(std::string_view name) const;
  // Extracts entry `index` when it fits in `capacity`.
  bool Extract(size_t index, uint8_t* buffer, uint64_t capacity);

 private:
  explicit ZipArchive(void* handle) : handle_(handle) {}
  void* handle_;  // unzFile
  std::vector<Entry> entries_;
};

std::unique_ptr<Enumeration> OpenZipEnumeration(const std::string& nativeArchivePath);

}  // namespace qelix::draxil
