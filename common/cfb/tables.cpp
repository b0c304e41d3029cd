// Loading a compound file's tables and directory, and writing them back.
#include <algorithm>

#include "common/cfb/compound_file_impl.h"

namespace qelix::cfb {

using format::kEndOfChain;
using format::kFreeSector;

// A new, empty file: major version 3 gets 512-byte sectors and any other version 4096-byte ones.
// Both tables start with sector_size_ / 4 entries per block, 128 or 1024, since each entry takes
// four bytes. Load replaces the header, the sector size and both tables when an existing file is
// opened.
CompoundFileImpl::CompoundFileImpl(std::unique_ptr<Backing> backing, uint16_t major_version)
    : backing_(std::move(backing)),
      sector_size_(major_version == 3 ? 512 : 4096),
      fat_(sector_size_ / 4),
      minifat_(sector_size_ / 4) {
  header_.major_version = major_version;
}

// Both sector helpers move a span-sized run at the byte offset SectorOffset gives. Every caller
// here passes exactly one sector's worth.
Error CompoundFileImpl::ReadSector(uint32_t sector, std::span<uint8_t> out) {
  return backing_->ReadAt(SectorOffset(sector), out);
}

Error CompoundFileImpl::WriteSector(uint32_t sector, std::span<const uint8_t> data) {
  return backing_->WriteAt(SectorOffset(sector), data);
}

// The order matters. The header gives the sector size, which sizes the tables and bounds the
// sector count. The FAT is needed to walk the directory and mini FAT chains, and the directory is
// needed for the size checks and the root chain. A failure returns at once and leaves the fields
// set so far in place.
Error CompoundFileImpl::Load() {
  uint8_t raw[format::kHeaderSize];
  if (backing_->size() < format::kHeaderSize) return Error::kCorrupt;
  if (Error e = backing_->ReadAt(0, raw); e != Error::kOk) return e;
  // Any header parse failure is reported as kCorrupt, whatever error ParseHeader gave.
  if (ParseHeader(std::span<const uint8_t, format::kHeaderSize>(raw), &header_) != Error::kOk)
    return Error::kCorrupt;
  sector_size_ = header_.sector_size();
  // The tables are rebuilt for the header's sector size, which may differ from the one the
  // constructor chose.
  fat_ = AllocTable(sector_size_ / 4);
  minifat_ = AllocTable(sector_size_ / 4);
  if (backing_->size() < sector_size_) return Error::kCorrupt;
  // file_sectors_ counts the sectors that begin after the first sector_size_ bytes and before the
  // end, a partial last one included. With 512-byte sectors, 2560 bytes give 4 and 2600 give 5. It
  // bounds every sector number accepted below.
  file_sectors_ = static_cast<uint32_t>(std::min<uint64_t>(
      (backing_->size() - 1) / sector_size_, format::kMaxRegularSector));

  if (Error e = LoadFat(); e != Error::kOk) return e;

  // Any failure walking the directory chain becomes kCorrupt. dir_chain_ keeps the sector list so
  // Commit can resize and rewrite the same chain.
  if (fat_.Walk(header_.first_dir_sector, SectorLimit(), 1, &dir_chain_) != Error::kOk)
    return Error::kCorrupt;
  // Sector i of the chain lands at byte i * sector_size_, so Directory::Load sees all entries as
  // one contiguous array in chain order.
  std::vector<uint8_t> bytes(dir_chain_.size() * static_cast<size_t>(sector_size_));
  for (size_t i = 0; i < dir_chain_.size(); ++i)
    if (Error e = ReadSector(dir_chain_[i], std::span(bytes).subspan(i * sector_size_, sector_size_));
        e != Error::kOk)
      return e;
  Result<Directory> dir = Directory::Load(bytes, header_.major_version);
  if (!dir.ok()) return dir.error();
  dir_ = std::move(*dir);

  // The mini FAT is read only when the header names a first sector or a nonzero count. Otherwise
  // minifat_ stays the empty table made above and minifat_chain_ stays empty.
  if (header_.first_minifat_sector != kEndOfChain || header_.num_minifat_sectors != 0) {
    if (fat_.Walk(header_.first_minifat_sector, SectorLimit(), header_.num_minifat_sectors,
                  &minifat_chain_) != Error::kOk)
      return Error::kCorrupt;
    std::vector<uint8_t> sector(sector_size_);
    std::vector<uint32_t> entries;
    entries.reserve(minifat_chain_.size() * (sector_size_ / 4));
    for (uint32_t s : minifat_chain_) {
      if (Error e = ReadSector(s, sector); e != Error::kOk) return e;
      // Entries are appended four bytes at a time, so mini FAT entry n comes from chain sector n /
      // (sector_size_ / 4).
      for (uint32_t i = 0; i < sector_size_; i += 4) entries.push_back(format::Load32(&sector[i]));
    }
    minifat_.Assign(std::move(entries));
  }

  // Sizes that cannot fit in the file are refused now rather than at the
  // first read. The root's mini stream chain is checked by loading it.
  const uint64_t file_bytes = static_cast<uint64_t>(file_sectors_) * sector_size_;
  // With 512-byte sectors and file_sectors_ = 10, file_bytes is 5120, so a live stream or root
  // entry claiming 6000 bytes is refused. Free entries are skipped.
  for (uint32_t id = 0; id < dir_.size(); ++id) {
    if (!dir_.IsLive(id)) continue;
    const format::DirEntry& e = dir_.entry(id);
    if ((e.type == format::EntryType::kStream || id == kRootId) && e.size > file_bytes)
      return Error::kCorrupt;
  }
  // Only the success of ChainOf matters here; the returned pointer is not used.
  Result<std::vector<uint32_t>*> root_chain = ChainOf(kRootId);
  if (!root_chain.ok()) return Error::kCorrupt;
  // The object now matches the file's bytes, so Commit returns at once until something changes.
  changed_ = false;
  return Error::kOk;
}

Error CompoundFileImpl::LoadFat() {
  const uint32_t count = header_.num_fat_sectors;
  const uint32_t per = sector_size_ / 4;
  // Each FAT sector needs its own sector inside the file, so a count above file_sectors_ cannot
  // hold.
  if (count > file_sectors_) return Error::kCorrupt;
  // The header holds at most kHeaderDifatEntries FAT sector numbers, and only the first count of
  // them are taken.
  for (uint32_t i = 0; i < count && i < format::kHeaderDifatEntries; ++i)
    fat_sectors_.push_back(header_.difat[i]);

  std::vector<uint8_t> sector(sector_size_);
  uint32_t next = header_.first_difat_sector;
  std::vector<bool> seen;
  // DIFAT sectors are read only while numbers are still missing. Each gives per - 1 numbers and
  // ends with the next one's sector. With 512-byte sectors and count = 300, 109 come from the
  // header, 127 from the first DIFAT sector and 64 from the second; the second's link is read but
  // not followed.
  while (fat_sectors_.size() < count) {
    if (next >= file_sectors_) return Error::kCorrupt;
    // The bitmap is sized only once a DIFAT sector is actually needed.
    if (seen.empty()) seen.resize(file_sectors_);
    if (seen[next]) return Error::kCorrupt;  // the DIFAT chain loops
    seen[next] = true;
    difat_chain_.push_back(next);
    if (Error e = ReadSector(next, sector); e != Error::kOk) return e;
    for (uint32_t i = 0; i + 1 < per && fat_sectors_.size() < count; ++i)
      fat_sectors_.push_back(format::Load32(&sector[4 * i]));
    next = format::Load32(&sector[4 * (per - 1)]);
  }

  // FAT sector k supplies entries k * per through k * per + per - 1, so the table follows the
  // order of fat_sectors_, not the sector numbers.
  std::vector<uint32_t> entries(static_cast<size_t>(count) * per);
  for (uint32_t k = 0; k < count; ++k) {
    if (fat_sectors_[k] >= file_sectors_) return Error::kCorrupt;
    if (Error e = ReadSector(fat_sectors_[k], sector); e != Error::kOk) return e;
    for (uint32_t i = 0; i < per; ++i)
      entries[static_cast<size_t>(k) * per + i] = format::Load32(&sector[4 * i]);
  }
  // A table sector beyond the loaded FAT's range, or one that Claim refuses, makes the file
  // corrupt.
  fat_.Assign(std::move(entries));
  // The tables' own sectors belong to no chain.
  for (uint32_t s : fat_sectors_)
    if (s >= fat_.size() || !fat_.Claim(s)) return Error::kCorrupt;
  for (uint32_t s : difat_chain_)
    if (s >= fat_.size() || !fat_.Claim(s)) return Error::kCorrupt;
  return Error::kOk;
}

Result<uint32_t> CompoundFileImpl::AllocateSector() {
  // When nothing is free, the FAT gains a block. With 512-byte sectors and fat_.size() = 256, the
  // block covers sectors 256 to 383. Sector 256 is marked kFatSector and holds the block, and the
  // second FindFree searches again with the block's other entries available. Appending to
  // fat_sectors_ keeps block n in fat_sectors_[n], which Commit relies on.
  uint32_t s = fat_.FindFree();
  if (s == kFreeSector) {
    // A new FAT block describes sectors [index, index + per); it occupies
    // the first of them itself.
    const uint32_t index = fat_.size();
    // The limit is checked before anything changes, so kTooLarge leaves the FAT as it was.
    if (static_cast<uint64_t>(index) + fat_.entries_per_block() > format::kMaxRegularSector)
      return Error::kTooLarge;
    fat_.AddBlock();
    fat_.Set(index, format::kFatSector);
    (void)fat_.Claim(index);
    fat_sectors_.push_back(index);
    s = fat_.FindFree();
  }
  // The sector comes back as a one-sector chain; callers link it to their tail.
  fat_.Set(s, kEndOfChain);
  return s;
}

Error CompoundFileImpl::ResizeTableChain(std::vector<uint32_t>* chain, uint32_t* first,
                                         size_t sectors) {
  // Shrinking frees from the tail and then re-terminates the new tail. For example, [5, 9, 12]
  // resized to 1 frees 12 and 9 and marks 5 kEndOfChain.
  while (chain->size() > sectors) {
    fat_.Free(chain->back());
    chain->pop_back();
  }
  if (!chain->empty()) fat_.Set(chain->back(), kEndOfChain);
  // Growing links the old tail to each new sector, which AllocateSector already ended with
  // kEndOfChain. On a failure the chain keeps the sectors added so far and *first keeps its old
  // value.
  while (chain->size() < sectors) {
    Result<uint32_t> s = AllocateSector();
    if (!s.ok()) return s.error();
    if (!chain->empty()) fat_.Set(chain->back(), *s);
    chain->push_back(*s);
  }
  *first = chain->empty() ? kEndOfChain : chain->front();
  return Error::kOk;
}

// bytes must hold at least chain.size() full sectors. Both callers size the chain as bytes.size()
// / sector_size_, so this holds.
Error CompoundFileImpl::WriteChain(const std::vector<uint32_t>& chain,
                                   std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < chain.size(); ++i)
    if (Error e = WriteSector(chain[i], bytes.subspan(i * sector_size_, sector_size_));
        e != Error::kOk)
      return e;
  return Error::kOk;
}

// The header lists the first 109 FAT sectors; DIFAT sectors list the rest,
// per - 1 each plus the link to the next DIFAT sector. Placing a DIFAT
// sector may grow the FAT, which may need one more DIFAT sector: repeat
// until the counts agree.
Error CompoundFileImpl::PlaceDifat() {
  // With 512-byte sectors per_difat is 127. Then 300 FAT sectors leave 191 beyond the header,
  // needing (191 + 126) / 127 = 2 DIFAT sectors. Each pass adds or frees one DIFAT sector and
  // recounts, since AllocateSector may have appended a FAT sector.
  const size_t per_difat = sector_size_ / 4 - 1;
  for (;;) {
    const size_t listed = fat_sectors_.size();
    const size_t extra = listed > format::kHeaderDifatEntries ? listed - format::kHeaderDifatEntries : 0;
    const size_t needed = (extra + per_difat - 1) / per_difat;
    if (difat_chain_.size() < needed) {
      Result<uint32_t> s = AllocateSector();
      if (!s.ok()) return s.error();
      fat_.Set(*s, format::kDifatSector);
      difat_chain_.push_back(*s);
    } else if (difat_chain_.size() > needed) {
      fat_.Free(difat_chain_.back());
      difat_chain_.pop_back();
    } else {
      return Error::kOk;
    }
  }
}

// The directory and mini FAT chains are resized and written first, then DIFAT sectors are placed;
// all three can allocate and so change the FAT. Only then are the FAT, the DIFAT sectors and
// finally the header written, which records their counts and first sectors.
Error CompoundFileImpl::Commit() {
  if (!writable() || !changed_) return Error::kOk;
  const uint32_t per = sector_size_ / 4;

  // The directory is encoded with sector_size_ / kDirEntrySize entries per sector, and its chain
  // is resized to the encoded sector count.
  std::vector<uint8_t> dir_bytes = dir_.Encode(sector_size_ / format::kDirEntrySize);
  if (Error e = ResizeTableChain(&dir_chain_, &header_.first_dir_sector,
                                 dir_bytes.size() / sector_size_);
      e != Error::kOk)
    return e;
  if (Error e = WriteChain(dir_chain_, dir_bytes); e != Error::kOk) return e;

  // Every mini FAT entry is serialized at four bytes each and written over a chain of that many
  // whole sectors.
  std::vector<uint8_t> minifat_bytes(static_cast<size_t>(minifat_.size()) * 4);
  for (uint32_t i = 0; i < minifat_.size(); ++i) format::Store32(&minifat_bytes[4 * i], minifat_.Get(i));
  if (Error e = ResizeTableChain(&minifat_chain_, &header_.first_minifat_sector,
                                 minifat_bytes.size() / sector_size_);
      e != Error::kOk)
    return e;
  if (Error e = WriteChain(minifat_chain_, minifat_bytes); e != Error::kOk) return e;

  if (Error e = PlaceDifat(); e != Error::kOk) return e;

  // Every allocation is done: the FAT is final.
  std::vector<uint8_t> sector(sector_size_);
  // Only blocks changed since the last commit are rewritten. Block b covers entries b * per onward
  // and lives in fat_sectors_[b].
  for (uint32_t block : fat_.TakeDirtyBlocks()) {
    for (uint32_t i = 0; i < per; ++i) format::Store32(&sector[4 * i], fat_.Get(block * per + i));
    if (Error e = WriteSector(fat_sectors_[block], sector); e != Error::kOk) return e;
  }
  // DIFAT sector d lists fat_sectors_ from index kHeaderDifatEntries + d * (per - 1); with per =
  // 128, sector 1 starts at index 236. Slots past the end keep the 0xFF fill, and the last slot
  // links to the next DIFAT sector or ends the chain.
  for (size_t d = 0; d < difat_chain_.size(); ++d) {
    std::fill(sector.begin(), sector.end(), 0xFF);
    for (uint32_t i = 0; i + 1 < per; ++i) {
      const size_t k = format::kHeaderDifatEntries + d * (per - 1) + i;
      if (k < fat_sectors_.size()) format::Store32(&sector[4 * i], fat_sectors_[k]);
    }
    format::Store32(&sector[4 * (per - 1)],
                    d + 1 < difat_chain_.size() ? difat_chain_[d + 1] : kEndOfChain);
    if (Error e = WriteSector(difat_chain_[d], sector); e != Error::kOk) return e;
  }

  // The header takes its counts and first sectors from the chains just written.
  header_.num_dir_sectors = static_cast<uint32_t>(dir_chain_.size());
  header_.num_fat_sectors = static_cast<uint32_t>(fat_sectors_.size());
  header_.num_minifat_sectors = static_cast<uint32_t>(minifat_chain_.size());
  header_.num_difat_sectors = static_cast<uint32_t>(difat_chain_.size());
  header_.first_difat_sector = difat_chain_.empty() ? kEndOfChain : difat_chain_.front();
  // The header's DIFAT slots hold the first FAT sectors, and unused ones get kFreeSector.
  for (uint32_t i = 0; i < format::kHeaderDifatEntries; ++i)
    header_.difat[i] = i < fat_sectors_.size() ? fat_sectors_[i] : kFreeSector;
  // The header is encoded into a zeroed sector-sized buffer, so the whole first sector goes out
  // with zeros after the header bytes.
  std::fill(sector.begin(), sector.end(), 0);
  EncodeHeader(header_, std::span<uint8_t, format::kHeaderSize>(sector.data(), format::kHeaderSize));
  if (Error e = backing_->WriteAt(0, sector); e != Error::kOk) return e;

  // The file ends with its last used sector: trailing free sectors go, and
  // allocated sectors never written read as zeros.
  const uint64_t end = SectorOffset(static_cast<uint32_t>(fat_.LastUsed() + 1));
  // The backing is resized only when its size differs, in either direction.
  if (backing_->size() != end)
    if (Error e = backing_->Truncate(end); e != Error::kOk) return e;
  // This is cleared only after every write succeeded, so after a failed Commit a later Commit runs
  // again.
  changed_ = false;
  return Error::kOk;
}

}  // namespace qelix::cfb
