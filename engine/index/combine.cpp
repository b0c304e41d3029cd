/*
 * Builds one index from two. Both directories are read and clamped, the output header and a zeroed
 * directory are written first, and then each group gets A's list copied as it stands followed by
 * B's list with its positions raised by d and its escapes recounted. Both lists pass through one
 * buffer sized for the longest result. The real directory overwrites the zeros last.
 */
#include "engine/index/combine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "engine/base/log.h"
#include "engine/index/index_format.h"
#include "engine/index/file_io.h"
#include "engine/memory/physical_memory.h"
#include "engine/storage/page_format.h"

namespace qelix::index {

namespace {

using base::EngineLog;

// Reads an index's directory into dir[0 .. groups - 1] and sets dir[groups]
// to the file size; entries are clamped into the file so that damaged
// offsets never make a list run outside it or backwards.
bool ReadDirectory(int fd, uint32_t groups, memory::Array<uint64_t>* dir) {
  const uint64_t size = SizeOf(fd);
  // The raw little-endian entries land in the array and are decoded in place below.
  if (!ReadFully(fd, kHeaderSize, dir->data(), uint64_t{8} * groups)) return false;
  const uint64_t lists = kHeaderSize + uint64_t{8} * groups;
  uint64_t previous = lists;
  for (uint32_t g = 0; g < groups; ++g) {
    uint64_t v = storage::GetU64(reinterpret_cast<uint8_t*>(&(*dir)[g]));
    // Each entry is held between the previous one and the file end. With two groups, a 3000-byte
    // file and entries 2100 and 1000, the directory becomes 2100, 2100, 3000, so no list length
    // goes negative.
    v = std::clamp(v, previous, std::max(size, lists));
    (*dir)[g] = previous = v;
  }
  (*dir)[groups] = std::max(size, previous);
  return true;
}

}  // namespace

bool CombineIndexFiles(const std::string& a, const std::string& b, const std::string& output, uint64_t shift,
                       std::atomic<uint32_t>* progress, uint32_t cap) {
  Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
  Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  Fd fo(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fa.fd < 0 || fb.fd < 0 || fo.fd < 0) return false;
  uint8_t ha[kHeaderSize], hb[kHeaderSize];
  if (!ReadFully(fa.fd, 0, ha, kHeaderSize) || !ReadFully(fb.fd, 0, hb, kHeaderSize)) return false;
  // Lists are paired group by group, so both counts must agree.
  const uint32_t groups = storage::GetU32(ha + 48);
  if (groups != storage::GetU32(hb + 48)) {
    EngineLog("Indexes are not of the same type!\n");
    return false;
  }
  const uint64_t d = shift / 4;

  memory::Array<uint64_t> da, db, dout;
  if (!da.Resize(uint64_t{groups} + 1) || !db.Resize(uint64_t{groups} + 1) || !dout.Resize(uint64_t{groups} + 1)) {
    EngineLog("Not enough memory to combine!\n");
    return false;
  }
  if (!ReadDirectory(fa.fd, groups, &da) || !ReadDirectory(fb.fd, groups, &db)) return false;

  const std::string header = IndexHeader(groups);
  if (!WriteFully(fo.fd, 0, header.data(), header.size())) return false;
  {
    memory::Array<uint8_t> zeros;
    if (!zeros.Resize(uint64_t{8} * groups + 1) ||
        !WriteFully(fo.fd, kHeaderSize, zeros.data(), uint64_t{8} * groups))
      return false;
  }

  uint64_t largest = 0;
  const uint64_t extra = 4 * (d / 0x80000000u + 1);
  for (uint32_t g = 0; g < groups; ++g) {
    const uint64_t a_g = da[g + 1] - da[g];
    const uint64_t b_g = db[g + 1] - db[g];
    // B's group needs room for its words as read plus its rewritten copy after them, which may
    // gain escapes for the epochs d spans; A's list only passes through the buffer.
    largest = std::max(largest, std::max(a_g, 2 * b_g + extra));
  }
  EngineLog("Max result vector length: %lld bytes\n", static_cast<long long>(largest));
  EngineLog("Adding at %x:%x\n", static_cast<unsigned>(d / 0x80000000u), static_cast<unsigned>(d % 0x80000000u));
  memory::Array<uint32_t> buffer;
  if (!buffer.Resize(largest / 4 + 1)) {
    EngineLog("Not enough mem to hold max. vector!\n");
    return false;
  }

  const uint64_t lists = kHeaderSize + uint64_t{8} * groups;
  uint64_t out_at = lists;
  dout[0] = lists;
  const double a_total = static_cast<double>(da[groups] - da[0]);
  for (uint32_t g = 0; g < groups; ++g) {
    const uint64_t a_g = (da[g + 1] - da[g]) / 4 * 4;
    const uint64_t b_words = (db[g + 1] - db[g]) / 4;
    uint64_t epoch = 0;
    if (a_g > 0) {
      if (!ReadFully(fa.fd, da[g], buffer.data(), a_g) || !WriteFully(fo.fd, out_at, buffer.data(), a_g))
        return false;
      // A is copied as is; counting its escapes gives the epoch its last position sits in, and B's
      // escapes are recounted from there.
      for (uint64_t i = 0; i < a_g / 4; ++i) epoch += buffer[i] == kEscapeWord;
      out_at += a_g;
    }
    uint64_t emitted = 0;
    if (b_words > 0) {
      uint32_t* in = buffer.data();
      uint32_t* out = buffer.data() + b_words;
      if (!ReadFully(fb.fd, db[g], in, b_words * 4)) return false;
      uint64_t base = d;
      for (uint64_t i = 0; i < b_words; ++i) {
        const uint32_t w = storage::GetU32(reinterpret_cast<const uint8_t*>(&in[i]));
        if (w == kEscapeWord) {
          base += 0x80000000u;
          continue;
        }
        const uint64_t full = base + w;
        const uint64_t e = full >> 31;
        // Example: with d = 0x80000010 and no escape in A, B's word 5 gives full = 0x80000015, so
        // one escape is written, then 0x15.
        for (; epoch < e; ++epoch) storage::PutU32(reinterpret_cast<uint8_t*>(&out[emitted++]), kEscapeWord);
        storage::PutU32(reinterpret_cast<uint8_t*>(&out[emitted++]), static_cast<uint32_t>(full & 0x7FFFFFFF));
      }
      if (!WriteFully(fo.fd, out_at, out, emitted * 4)) return false;
      out_at += emitted * 4;
    }
    // This stays equal to out_at; an empty group's entry equals the next one.
    dout[g + 1] = dout[g] + a_g + 4 * emitted;
    // Progress is A's bytes consumed, scaled to cap: 250 of 1000 bytes with cap 100 gives 25.
    if (progress && a_total > 0)
      *progress = static_cast<uint32_t>(static_cast<double>(da[g + 1] - da[0]) * cap / a_total);
  }
  // Entries are encoded in place; only the first G are written, since a reader takes the last
  // list's end from the file size.
  for (uint32_t g = 0; g < groups; ++g) storage::PutU64(reinterpret_cast<uint8_t*>(&dout[g]), dout[g]);
  return WriteFully(fo.fd, kHeaderSize, dout.data(), uint64_t{8} * groups);
}

}  // namespace qelix::index
