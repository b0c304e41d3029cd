// The bytes of one open file of the mount: a stored file fetched at open,
// or a file being written until it is stored.
//
// Buffers hold their bytes in memory while the process's MemoryBudget
// allows; a buffer that would pass it moves its bytes into an unlinked
// temporary file (mode 0600 in $TMPDIR or /tmp) and serves them from
// there, so many open files cost bounded memory. Each buffer is guarded
// by its own lock; errors are errno values.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace qelix::fendrel {

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t limit) : limit_(limit) {}
  // Reserves `bytes` when they fit under the limit.
  bool Take(uint64_t bytes);
  void Give(uint64_t bytes) { used_ -= bytes; }
  uint64_t used() const { return used_; }

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> used_{0};
};

class ItemBuffer {
 public:
  // Holds block[skip, end): the item bytes of a fetched block, taken
  // without copying. Answers nullptr (with *error) when the bytes fit
  // neither the budget nor a temporary file.
  static std::unique_ptr<ItemBuffer> Hold(std::vector<uint8_t> block, size_t skip, size_t end,
                                          MemoryBudget& budget, int* error);
  static std::unique_ptr<ItemBuffer> Empty(MemoryBudget& budget);
  ~ItemBuffer();
  ItemBuffer(const ItemBuffer&) = delete;
  ItemBuffer& operator=(const ItemBuffer&) = delete;

  uint64_t size() const;
  // Bytes read into `out` (fewer at the end), or -errno.
  ssize_t Read(uint64_t offset, std::span<uint8_t> out) const;
  // 0 or an errno; the buffer grows as needed (zeros fill a gap).
  int Write(uint64_t offset, std::span<const uint8_t> bytes);
  int Resize(uint64_t size);
  // All bytes, copied out.
  int CopyAll(std::vector<uint8_t>* out) const;
  bool in_memory() const;

 private:
  explicit ItemBuffer(MemoryBudget& budget) : budget_(budget) {}
  // Grows the memory held to `bytes`, moving to a file when the budget
  // refuses. Called with the lock held.
  int Reserve(uint64_t bytes);
  int Spill();

  MemoryBudget& budget_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> memory_;  // in memory: memory_[skip_, skip_ + size_)
  size_t skip_ = 0;
  uint64_t reserved_ = 0;  // taken from the budget
  uint64_t size_ = 0;
  int fd_ = -1;  // spilled: the bytes are the file's [0, size_)
};

}  // namespace qelix::fendrel
