// Compound files: a tree of storages (folders) and streams (byte sequences)
// inside one file, in the published Compound File Binary layout.
//
// Opens version 3 (512-byte sectors) and version 4 (4096-byte sectors) files
// from a path, read-only or read-write, or from a memory buffer read-only;
// creates version 4 files (version 3 on request). Elements are addressed by
// entry id (kRootId is the root storage) and named by UTF-16 names as the
// file stores them, or by UTF-8 names through the overloads and FindPath.
//
// Streams are read and written at any offset without being loaded whole, so
// streams of hundreds of megabytes cost only the caller's buffers. Changes
// go straight to the file; Commit() writes the tables, the directory and the
// header, after which the file is a complete compound file. The destructor
// commits too, but only Commit() reports failure.
//
// A damaged or hostile file gives kCorrupt, never a crash or a hang; memory
// use stays within a small multiple of the file size. An entry id stays valid
// until its element is removed; ids of removed elements may be reused.
// A CompoundFile is not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cfb/names.h"
#include "common/cfb/status.h"

namespace qelix::cfb {

using EntryId = uint32_t;
inline constexpr EntryId kRootId = 0;

enum class EntryKind { kRoot, kStorage, kStream };

struct EntryInfo {
  EntryId id = 0;
  std::u16string name;
  EntryKind kind = EntryKind::kStream;
  uint64_t size = 0;  // streams only
};

enum class OpenMode { kReadOnly, kReadWrite };

class CompoundFileImpl;

class CompoundFile {
 public:
  // Creates a new, empty file at `path` (an existing file is replaced).
  static Result<std::unique_ptr<CompoundFile>> Create(const std::string& path,
                                                      uint16_t major_version = 4);
  static Result<std::unique_ptr<CompoundFile>> Open(const std::string& path, OpenMode mode);
  // Reads the file held in `bytes`, which must outlive the returned object.
  static Result<std::unique_ptr<CompoundFile>> OpenMemory(std::span<const uint8_t> bytes);

  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  uint16_t major_version() const;
  uint32_t sector_size() const;
  bool writable() const;

  // Lookup is case-insensitive, as the format orders names.
  Result<EntryId> Find(EntryId storage, std::u16string_view name) const;
  // Follows a UTF-8 path of names ("a/b/stream") from the root.
  Result<EntryId> FindPath(std::string_view utf8_path) const;
  Result<EntryInfo> Stat(EntryId id) const;
  // The children of a storage in the format's name order.
  Result<std::vector<EntryInfo>> List(EntryId storage) const;

  // Opens the storage `name` in `parent`, creating it when missing.
  Result<EntryId> CreateStorage(EntryId parent, std::u16string_view name);
  // Creates the stream `name` in `parent`; an existing stream of that name
  // is emptied and keeps its id.
  Result<EntryId> CreateStream(EntryId parent, std::u16string_view name);
  // Removes a stream, or a storage with everything below it; their sectors
  // are reused by later writes.
  Error Remove(EntryId parent, std::u16string_view name);

  // The same with UTF-8 names.
  Result<EntryId> Find(EntryId storage, std::string_view name) const {
    return Find(storage, NameFromUtf8(name));
  }
  Result<EntryId> CreateStorage(EntryId parent, std::string_view name) {
    return CreateStorage(parent, NameFromUtf8(name));
  }
  Result<EntryId> CreateStream(EntryId parent, std::string_view name) {
    return CreateStream(parent, NameFromUtf8(name));
  }
  Error Remove(EntryId parent, std::string_view name) { return Remove(parent, NameFromUtf8(name)); }

  // Reads up to out.size() bytes at `offset`; the count is short only at the
  // end of the stream.
  Result<size_t> Read(EntryId stream, uint64_t offset, std::span<uint8_t> out);
  // Writes at `offset`, growing the stream as needed (a gap reads as zeros).
  Error Write(EntryId stream, uint64_t offset, std::span<const uint8_t> data);
  // Grows (with zeros) or shrinks a stream.
  Error Resize(EntryId stream, uint64_t size);

  Error Commit();

 private:
  explicit CompoundFile(std::unique_ptr<CompoundFileImpl> impl);
  std::unique_ptr<CompoundFileImpl> impl_;
};

// The whole content of a stream (for small streams).
Result<std::vector<uint8_t>> ReadAll(CompoundFile& file, EntryId stream);

}  // namespace qelix::cfb
