// AttachedData: a database's attached data storage, the ".mds" compound
// file beside its main data file (layout in attached_format.h).
//
// It holds named files in a folder tree, addressed by paths whose
// components are separated by '/' or '\', and data records numbered from
// 0. Items go in and come out as whole item blocks. Paths are Windows-1251;
// empty and "." components are skipped, and a ".." component is refused,
// so no name reaches outside the tree it names. The two internal root
// elements cannot be written or deleted through a path.
//
// The file is held open, read-write and exclusively, from Open() until
// Close() or destruction; the counters and the compound file's tables
// reach the disk at Close() and Reset(). Methods answer false / nullopt on
// failure and never throw. Not thread-safe: the engine lock guards it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cfb/cfb.h"
#include "engine/storage/attached_format.h"

namespace qelix::storage {

class AttachedData {
 public:
  // Opens the container at `path` (a file-system path), creating it when
  // missing or empty. nullptr when the file cannot be opened or is
  // damaged (its compound file, counters or data record folder).
  static std::unique_ptr<AttachedData> Open(const std::string& path);
  ~AttachedData();  // closes
  AttachedData(const AttachedData&) = delete;
  AttachedData& operator=(const AttachedData&) = delete;

  // Writes the counters and the file's tables; the object stays usable.
  bool Flush();

  // Stores `block` as the named file, creating missing folders and
  // replacing an existing file. Of an uncompressed block the first
  // `total` bytes are stored (false when fewer are given); a compressed
  // block (flag 0x20) is stored whole.
  bool PutFile(std::string_view path, std::span<const uint8_t> block);
  // Opens or creates the folder `path` and the folders leading to it.
  bool MakeFolder(std::string_view path);
  // The item block of a named file, unpacked when compressed; for an
  // empty path, ".", or a path ending in a separator, the listing of that
  // folder (flags 3). With `block` null only the length is answered.
  // nullopt when missing, damaged or not unpackable.
  std::optional<uint64_t> GetFile(std::string_view path, std::vector<uint8_t>* block);
  // The named file exactly as stored (a compressed item as its header and
  // archive), for callers that unpack it later with UnpackStoredItem,
  // outside whatever lock guards this object. nullopt for folder forms,
  // the internal elements and missing files.
  std::optional<std::vector<uint8_t>> GetStoredFile(std::string_view path);
  // Deletes a named file, or a folder with everything in it.
  bool DeleteFile(std::string_view path);

  // Appends a data record (stored as PutFile stores a file); answers its
  // number.
  std::optional<uint32_t> AddDataRecord(std::span<const uint8_t> block);
  // The block of data record n (n below the record count), as GetFile.
  std::optional<uint64_t> GetDataRecord(uint32_t n, std::vector<uint8_t>* block);

  // Drops every data record and zeroes the counters; named files stay.
  bool Reset();
  // Appends the data records of `other` behind this one's and copies its
  // named files and folders (replacing files of the same names).
  bool CopyFrom(AttachedData& other);

  const DataCounters& counters() const { return counters_; }

 private:
  AttachedData(std::unique_ptr<cfb::CompoundFile> file, DataCounters counters,
               cfb::EntryId records);

  struct ParsedPath;
  std::optional<cfb::EntryId> WalkFolders(const ParsedPath& path, size_t count, bool create);
  bool WriteItem(cfb::EntryId parent, const std::u16string& name, std::span<const uint8_t> block);
  std::optional<uint64_t> ReadItem(cfb::EntryId stream, std::vector<uint8_t>* block);
  std::optional<uint64_t> Listing(cfb::EntryId storage, std::vector<uint8_t>* block);
  bool CopyStream(cfb::CompoundFile& from, cfb::EntryId source, cfb::EntryId parent,
                  const std::u16string& name);
  bool CopyTree(cfb::CompoundFile& from, cfb::EntryId source, cfb::EntryId target);

  std::unique_ptr<cfb::CompoundFile> file_;
  DataCounters counters_;
  cfb::EntryId records_;  // "D.a.t.a.S.t.o.r.a.g.e0"
};

// The item block of a file as GetStoredFile gave it: uncompressed items as
// they are, compressed ones unpacked. nullopt when damaged.
std::optional<std::vector<uint8_t>> UnpackStoredItem(std::vector<uint8_t> stored);

}  // namespace qelix::storage
