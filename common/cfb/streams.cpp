// Stream contents: sector chains, allocation, and positioned reads and
// writes. A stream below the mini-stream cutoff lives in mini sectors inside
// the root entry's stream; crossing the cutoff moves its bytes over.
#include <algorithm>

#include "common/cfb/compound_file_impl.h"

namespace qelix::cfb {

using format::kEndOfChain;
using format::kMiniSectorSize;
using format::kMiniStreamCutoff;

namespace {
// Rounds up: CeilDiv(4097, 4096) is 2.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
}  // namespace

// The pool follows only the current size, so a stream is in the mini pool just while it is under
// 4096 bytes; the root and storages never are.
bool CompoundFileImpl::InMiniStream(EntryId id) const {
  const format::DirEntry& e = dir_.entry(id);
  return e.type == format::EntryType::kStream && e.size < kMiniStreamCutoff;
}

uint32_t CompoundFileImpl::SectorLimit() const {
  return writable() ? fat_.size() : std::min(fat_.size(), file_sectors_);
}

uint64_t CompoundFileImpl::MaxStreamSize() const {
  return header_.major_version == 3 ? 0x80000000ull
                                    : static_cast<uint64_t>(format::kMaxRegularSector) * sector_size_;
}

// The cached vector is returned to every later caller, who edits it in place, so it stays the
// chain used for I/O until FreeStream erases it. A size of 0 gives an empty chain without reading
// start_sector.
Result<std::vector<uint32_t>*> CompoundFileImpl::ChainOf(EntryId id) {
  if (auto it = chains_.find(id); it != chains_.end()) return &it->second;
  const format::DirEntry& e = dir_.entry(id);
  std::vector<uint32_t> chain;
  if (e.size > 0) {
    const bool mini = InMiniStream(id);
    const uint64_t needed = CeilDiv(e.size, mini ? kMiniSectorSize : sector_size_);
    // Walks only as many units as the size needs. On a walk error nothing is cached, so the next
    // call walks again.
    const Error err = mini ? minifat_.Walk(e.start_sector, minifat_.size(), needed, &chain)
                           : fat_.Walk(e.start_sector, SectorLimit(), needed, &chain);
    if (err != Error::kOk) return err;
  }
  return &chains_.emplace(id, std::move(chain)).first->second;
}

Result<uint32_t> CompoundFileImpl::AllocateMiniSector() {
  // When no mini sector is free, one more mini FAT block is added, refused if entry numbers would
  // pass kMaxRegularSector.
  uint32_t m = minifat_.FindFree();
  if (m == format::kFreeSector) {
    if (static_cast<uint64_t>(minifat_.size()) + minifat_.entries_per_block() > format::kMaxRegularSector)
      return Error::kTooLarge;
    minifat_.AddBlock();
    m = minifat_.FindFree();
  }
  // The new mini sector is recorded as a one-unit chain; SetChainLength links it behind the
  // previous tail.
  minifat_.Set(m, kEndOfChain);
  // The root's stream must reach over the new mini sector.
  const uint64_t reach = (static_cast<uint64_t>(m) + 1) * kMiniSectorSize;
  // Example: mini sector 70 needs 71 * 64 = 4544 bytes of root stream, which is two 4096-byte
  // sectors. The root stream only ever grows here.
  if (dir_.entry(kRootId).size < reach) {
    // The root's chain is always in the regular pool, because InMiniStream is false for the root
    // type.
    if (Error e = SetChainLength(kRootId, false, CeilDiv(reach, sector_size_)); e != Error::kOk)
      return e;
    dir_.entry(kRootId).size = reach;
  }
  return m;
}

// Cuts or extends the chain of `id` in the pool given by `mini` (which the
// caller has made the pool of the chain as cached).
Error CompoundFileImpl::SetChainLength(EntryId id, bool mini, uint64_t units) {
  // All edits go to the cached vector, which keeps the cache the chain that later reads and writes
  // follow.
  Result<std::vector<uint32_t>*> cached = ChainOf(id);
  if (!cached.ok()) return cached.error();
  std::vector<uint32_t>& chain = **cached;
  AllocTable& table = mini ? minifat_ : fat_;
  while (chain.size() > units) {
    table.Free(chain.back());
    chain.pop_back();
  }
  // Re-terminates after trimming; when no trimming happened, this rewrites the tail's existing end
  // marker.
  if (!chain.empty()) table.Set(chain.back(), kEndOfChain);
  Error result = Error::kOk;
  while (chain.size() < units) {
    Result<uint32_t> s = mini ? AllocateMiniSector() : AllocateSector();
    // A failed allocation keeps the sectors gained so far, linked and headed by start_sector; the
    // caller chooses whether to cut back.
    if (!s.ok()) {
      result = s.error();
      break;
    }
    if (!chain.empty()) table.Set(chain.back(), *s);
    chain.push_back(*s);
  }
  // start_sector tracks the chain head, or kEndOfChain when the chain is empty.
  dir_.entry(id).start_sector = chain.empty() ? kEndOfChain : chain.front();
  return result;
}

Error CompoundFileImpl::FreeStream(EntryId id) {
  Result<std::vector<uint32_t>*> chain = ChainOf(id);
  if (chain.ok()) {
    // The pool is taken from the size before it is zeroed below, so sectors go back to the table
    // that held them.
    AllocTable& table = InMiniStream(id) ? minifat_ : fat_;
    for (uint32_t s : **chain) table.Free(s);
  }
  // The cache entry is dropped and the entry reset even when the walk failed; in that case no
  // sector is freed.
  chains_.erase(id);
  format::DirEntry& e = dir_.entry(id);
  e.size = 0;
  e.start_sector = kEndOfChain;
  return chain.ok() ? Error::kOk : chain.error();
}

// Sets the size of `id`; bytes from the old size up to min(size, zero_end)
// are zeroed (a writer about to fill the rest passes its write offset).
Error CompoundFileImpl::SetSize(EntryId id, uint64_t size, uint64_t zero_end) {
  if (size > MaxStreamSize()) return Error::kTooLarge;
  const uint64_t old_size = dir_.entry(id).size;
  const bool new_mini = size < kMiniStreamCutoff;
  uint64_t kept = old_size;
  // The pool changes only when the size crosses 4096 in either direction; an empty stream has
  // nothing to carry and takes the plain path.
  if (old_size > 0 && InMiniStream(id) != new_mini) {
    // Below the cutoff on one side, so at most 4 KB to carry over.
    kept = std::min(old_size, size);
    std::vector<uint8_t> carried(kept);
    if (Error e = StreamIo(id, 0, carried.data(), carried.size(), false); e != Error::kOk) return e;
    // FreeStream picks the table from the old size, so it must run before the new size is stored.
    if (Error e = FreeStream(id); e != Error::kOk) return e;
    // FreeStream erased the cache entry; an empty one stops SetChainLength from walking
    // start_sector, which is now kEndOfChain, under a nonzero size.
    chains_[id].clear();  // an empty chain, in the new pool
    // Stored before the chain is built, so InMiniStream reports the new pool for the copy back.
    dir_.entry(id).size = size;
    if (Error e = SetChainLength(id, new_mini, CeilDiv(size, new_mini ? kMiniSectorSize : sector_size_));
        e != Error::kOk) {
      (void)FreeStream(id);
      return e;
    }
    // Copies back min(old, new) bytes; any newer range is zeroed below, starting at kept.
    if (Error e = StreamIo(id, 0, carried.data(), carried.size(), true); e != Error::kOk) return e;
  } else {
    if (Error e = SetChainLength(id, new_mini, CeilDiv(size, new_mini ? kMiniSectorSize : sector_size_));
        e != Error::kOk) {
      (void)SetChainLength(id, new_mini, CeilDiv(old_size, new_mini ? kMiniSectorSize : sector_size_));
      return e;
    }
    dir_.entry(id).size = size;
  }
  // Example: a write at 10000 into a 6000-byte stream ending at 11000 passes zero_end 10000. Bytes
  // 6000 to 9999 are zeroed, and the write fills the rest.
  const uint64_t zero_to = std::min(size, zero_end);
  return kept < zero_to ? FillZeros(id, kept, zero_to) : Error::kOk;
}

Error CompoundFileImpl::FillZeros(EntryId id, uint64_t begin, uint64_t end) {
  // The buffer is at most 1 MiB and is reused for each pass.
  std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(end - begin, 1 << 20)));
  while (begin < end) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), end - begin));
    if (Error e = StreamIo(id, begin, zeros.data(), n, true); e != Error::kOk) return e;
    begin += n;
  }
  return Error::kOk;
}

Error CompoundFileImpl::StreamIo(EntryId id, uint64_t offset, uint8_t* data, size_t len,
                                 bool write) {
  // Regular streams go straight to the file. Mini streams are mapped to offsets in the root's
  // stream and then go through SectorIo on the root.
  if (!InMiniStream(id)) return SectorIo(id, offset, data, len, write);
  Result<std::vector<uint32_t>*> cached = ChainOf(id);
  if (!cached.ok()) return cached.error();
  const std::vector<uint32_t>& chain = **cached;
  while (len > 0) {
    const uint64_t index = offset / kMiniSectorSize;
    const uint32_t within = static_cast<uint32_t>(offset % kMiniSectorSize);
    // An index past the chain means the chain is shorter than the size claims.
    if (index >= chain.size()) return Error::kCorrupt;
    // The run grows while the next mini sector follows directly and the run still falls short of
    // len, so one SectorIo call covers each contiguous piece.
    uint64_t run = 1;  // mini sectors adjacent in the mini stream
    while (index + run < chain.size() && chain[index + run] == chain[index] + run &&
           run * kMiniSectorSize - within < len)
      ++run;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(len, run * kMiniSectorSize - within));
    // Example: mini sector 5 with within 10 is byte 5 * 64 + 10 = 330 of the root's stream.
    const uint64_t at = static_cast<uint64_t>(chain[index]) * kMiniSectorSize + within;
    // The root's stored size bounds the access, so a mini chain pointing past the mini stream
    // fails as corrupt.
    if (at + n > dir_.entry(kRootId).size) return Error::kCorrupt;
    if (Error e = SectorIo(kRootId, at, data, n, write); e != Error::kOk) return e;
    offset += n;
    data += n;
    len -= n;
  }
  return Error::kOk;
}

Error CompoundFileImpl::SectorIo(EntryId id, uint64_t offset, uint8_t* data, size_t len,
                                 bool write) {
  Result<std::vector<uint32_t>*> cached = ChainOf(id);
  if (!cached.ok()) return cached.error();
  const std::vector<uint32_t>& chain = **cached;
  while (len > 0) {
    const uint64_t index = offset / sector_size_;
    const uint32_t within = static_cast<uint32_t>(offset % sector_size_);
    if (index >= chain.size()) return Error::kCorrupt;
    uint64_t run = 1;  // sectors adjacent in the file: one system call
    while (index + run < chain.size() && chain[index + run] == chain[index] + run &&
           run * sector_size_ - within < len)
      ++run;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(len, run * sector_size_ - within));
    // SectorOffset skips the header sector: sector 0 sits at byte sector_size.
    const uint64_t at = SectorOffset(chain[index]) + within;
    const Error e = write ? backing_->WriteAt(at, std::span<const uint8_t>(data, n))
                          : backing_->ReadAt(at, std::span<uint8_t>(data, n));
    if (e != Error::kOk) return e;
    offset += n;
    data += n;
    len -= n;
  }
  return Error::kOk;
}

Result<size_t> CompoundFileImpl::Read(EntryId stream, uint64_t offset, std::span<uint8_t> out) {
  if (!dir_.IsLive(stream)) return Error::kNotFound;
  if (dir_.entry(stream).type != format::EntryType::kStream) return Error::kNotAStream;
  const uint64_t size = dir_.entry(stream).size;
  // Reads at or past the end return 0 bytes rather than an error; longer requests are clipped to
  // the size.
  if (offset >= size) return size_t{0};
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), size - offset));
  if (Error e = StreamIo(stream, offset, out.data(), n, false); e != Error::kOk) return e;
  return n;
}

Error CompoundFileImpl::Write(EntryId stream, uint64_t offset, std::span<const uint8_t> data) {
  if (!writable()) return Error::kReadOnly;
  if (!dir_.IsLive(stream)) return Error::kNotFound;
  if (dir_.entry(stream).type != format::EntryType::kStream) return Error::kNotAStream;
  if (data.empty()) return Error::kOk;
  // Written as a subtraction so that offset plus the data size cannot overflow.
  if (offset > MaxStreamSize() || data.size() > MaxStreamSize() - offset) return Error::kTooLarge;
  changed_ = true;
  const uint64_t end = offset + data.size();
  // Only growth goes through SetSize, passing offset so the gap from the old end to the write is
  // zeroed and the written range is not.
  if (end > dir_.entry(stream).size)
    if (Error e = SetSize(stream, end, offset); e != Error::kOk) return e;
  // The write path never changes the bytes it is given.
  return StreamIo(stream, offset, const_cast<uint8_t*>(data.data()), data.size(), true);
}

Error CompoundFileImpl::Resize(EntryId stream, uint64_t size) {
  if (!writable()) return Error::kReadOnly;
  if (!dir_.IsLive(stream)) return Error::kNotFound;
  if (dir_.entry(stream).type != format::EntryType::kStream) return Error::kNotAStream;
  changed_ = true;
  // Passing size as zero_end zeroes everything from the old end to the new size; shrinking zeroes
  // nothing.
  return SetSize(stream, size, size);
}

}  // namespace qelix::cfb
