// Inside a compound file: the sector tables, the directory and the chain
// cache, shared by the loading/committing code (tables.cpp), the element
// operations (elements.cpp) and stream input/output (streams.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/cfb/alloc_table.h"
#include "common/cfb/backing.h"
#include "common/cfb/cfb.h"
#include "common/cfb/directory.h"
#include "common/cfb/format.h"

namespace qelix::cfb {

class CompoundFileImpl {
 public:
  CompoundFileImpl(std::unique_ptr<Backing> backing, uint16_t major_version);

  // tables.cpp
  Error Load();
  Error Commit();

  // elements.cpp
  Result<EntryId> CreateEntry(EntryId parent, std::u16string_view name, format::EntryType type);
  Error Remove(EntryId parent, std::u16string_view name);
  EntryInfo Info(EntryId id) const;

  // streams.cpp
  Result<size_t> Read(EntryId stream, uint64_t offset, std::span<uint8_t> out);
  Error Write(EntryId stream, uint64_t offset, std::span<const uint8_t> data);
  Error Resize(EntryId stream, uint64_t size);
  // Releases every sector of a stream and empties it.
  Error FreeStream(EntryId stream);

  Directory& dir() { return dir_; }
  const Directory& dir() const { return dir_; }
  uint16_t major_version() const { return header_.major_version; }
  uint32_t sector_size() const { return sector_size_; }
  bool writable() const { return backing_->writable(); }

 private:
  // tables.cpp
  Error LoadFat();
  Error ReadSector(uint32_t sector, std::span<uint8_t> out);
  Error WriteSector(uint32_t sector, std::span<const uint8_t> data);
  Error WriteChain(const std::vector<uint32_t>& chain, std::span<const uint8_t> bytes);
  Error ResizeTableChain(std::vector<uint32_t>* chain, uint32_t* first, size_t sectors);
  Error PlaceDifat();
  uint64_t SectorOffset(uint32_t sector) const {
    return (static_cast<uint64_t>(sector) + 1) * sector_size_;
  }

  // streams.cpp
  bool InMiniStream(EntryId id) const;
  // Limit on sector numbers a chain may use: every FAT entry when writing,
  // only sectors inside the file when reading.
  uint32_t SectorLimit() const;
  Result<std::vector<uint32_t>*> ChainOf(EntryId id);
  Result<uint32_t> AllocateSector();
  Result<uint32_t> AllocateMiniSector();
  Error SetChainLength(EntryId id, bool mini, uint64_t units);
  Error SetSize(EntryId id, uint64_t size, uint64_t zero_end);
  Error StreamIo(EntryId id, uint64_t offset, uint8_t* data, size_t len, bool write);
  Error SectorIo(EntryId id, uint64_t offset, uint8_t* data, size_t len, bool write);
  Error FillZeros(EntryId id, uint64_t begin, uint64_t end);
  uint64_t MaxStreamSize() const;

  std::unique_ptr<Backing> backing_;
  format::Header header_;
  uint32_t sector_size_;
  uint32_t file_sectors_ = 0;  // whole or partial sectors in the file as opened
  AllocTable fat_;
  AllocTable minifat_;
  std::vector<uint32_t> fat_sectors_;  // where the FAT's blocks live
  std::vector<uint32_t> difat_chain_;
  std::vector<uint32_t> dir_chain_;
  std::vector<uint32_t> minifat_chain_;
  Directory dir_;
  // Sector chains of the streams touched so far (and of the root's mini
  // stream), in the pool each stream's size puts it in.
  std::unordered_map<EntryId, std::vector<uint32_t>> chains_;
  bool changed_ = true;  // since the last commit (a new file is unwritten)
};

}  // namespace qelix::cfb
