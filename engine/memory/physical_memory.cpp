/*
 * Hands out zero-filled blocks either from the heap or, in physical mode, as anonymous mappings
 * locked with mlock. Heap blocks keep their byte size in a 16-byte header ahead of the returned
 * pointer, which HeapResize reads to zero just the grown tail. Physical blocks are recorded by
 * address and page count in one process-wide table whose mutex also guards the mode flag; Release
 * and Resize look blocks up there to learn their length. Because every call branches on the
 * current mode, a block has to be released or resized in the mode it was allocated in.
 */
#include "engine/memory/physical_memory.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/log.h"

namespace qelix::memory {
namespace {

using base::EngineLog;

// CAP_IPC_LOCK is bit 14 of the capability masks.
constexpr uint64_t kCapIpcLockBit = uint64_t{1} << 14;

// Heap blocks carry their size in front so Resize can zero the new tail.
constexpr size_t kHeapHeader = 16;

struct Block {
  void* address;
  uint64_t pages;
};

struct BlockTable {
  std::mutex mutex;
  std::vector<Block> blocks;
  bool physical = false;
};

BlockTable& Table() {
  static BlockTable* table = new BlockTable;  // outlives static destructors
  return *table;
}

uint64_t PageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

bool HasIpcLockCapability() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // CapEff holds the effective capability mask in hex, read after the 7-character "CapEff:"
    // prefix.
    if (line.rfind("CapEff:", 0) == 0) {
      return (std::strtoull(line.c_str() + 7, nullptr, 16) & kCapIpcLockBit) != 0;
    }
  }
  // A missing CapEff line or an unreadable file counts as no capability.
  return false;
}

void* HeapAllocate(uint64_t bytes) {
  // Keeps kHeapHeader + bytes from overflowing size_t; such a request answers nullptr.
  if (bytes > SIZE_MAX - kHeapHeader) return nullptr;
  // calloc supplies the zero fill; the size goes into the first 8 header bytes.
  auto* p = static_cast<uint8_t*>(std::calloc(1, kHeapHeader + bytes));
  if (!p) return nullptr;
  std::memcpy(p, &bytes, sizeof bytes);
  return p + kHeapHeader;
}

uint64_t HeapSize(void* address) {
  uint64_t bytes;
  std::memcpy(&bytes, static_cast<uint8_t*>(address) - kHeapHeader, sizeof bytes);
  return bytes;
}

void* HeapResize(void* address, uint64_t bytes) {
  if (bytes > SIZE_MAX - kHeapHeader) return nullptr;
  uint64_t old_size = HeapSize(address);
  auto* p = static_cast<uint8_t*>(
      std::realloc(static_cast<uint8_t*>(address) - kHeapHeader, kHeapHeader + bytes));
  // On failure realloc leaves the old block and its header as they were.
  if (!p) return nullptr;
  // Only the grown part is zeroed: 10000 -> 50000 bytes clears bytes 10000..49999.
  if (bytes > old_size) std::memset(p + kHeapHeader + old_size, 0, bytes - old_size);
  std::memcpy(p, &bytes, sizeof bytes);
  return p + kHeapHeader;
}

// Maps and locks `pages` pages; nullptr after logging on failure. A lock
// that falls short is given back and tried once more after a pause.
void* MapLocked(uint64_t pages) {
  const uint64_t bytes = pages * PageSize();
  for (int attempt = 0; attempt < 2; ++attempt) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      if (attempt == 0) {
        EngineLog("Cannot allocate %d physical pages, error 0x%x.\n", static_cast<int>(pages),
                  errno);
      } else {
        EngineLog("Cannot allocate physical pages, error 0x%x.\n", errno);
      }
      return nullptr;
    }
    if (mlock(p, bytes) == 0) return p;
    munmap(p, bytes);
    if (attempt == 0) {
      EngineLog("Allocated only %d (of %d) pages! It's not enough!\n", 0,
                static_cast<int>(pages));
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      EngineLog("Trying again...\n");
    } else {
      EngineLog("It's not enough mem to\n");
    }
  }
  return nullptr;
}

void* PhysicalAllocate(BlockTable& table, uint64_t bytes) {
  const uint64_t page = PageSize();
  // Zero bytes still take one page; otherwise bytes round up, for example 10000 bytes with
  // 4096-byte pages take 3 pages.
  const uint64_t pages = bytes == 0 ? 1 : (bytes + page - 1) / page;
  void* p = MapLocked(pages);
  if (!p) return nullptr;
  // Recorded so the mapping's length can be found later from its address alone.
  table.blocks.push_back(Block{p, pages});
  EngineLog("Allocated block of %lld bytes (%d pages) at %llx\n",
            static_cast<long long>(pages * page), static_cast<int>(pages),
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return p;
}

int PhysicalRelease(BlockTable& table, void* address) {
  for (auto it = table.blocks.begin(); it != table.blocks.end(); ++it) {
    if (it->address != address) continue;
    // munmap needs the mapped length, rebuilt from the recorded page count; on failure the entry
    // stays in the table.
    if (munmap(address, it->pages * PageSize()) != 0) {
      EngineLog("Cannot free physical pages, error 0x%x.\n", errno);
      return -1;
    }
    EngineLog("Block %llx (%d pages) is free\n",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)),
              static_cast<int>(it->pages));
    table.blocks.erase(it);
    return 0;
  }
  return -1;
}

uint64_t ReadMemAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t value = 0;
  std::string unit;
  // Each line reads as key, value in kB, rest of the line; the value is scaled to bytes for
  // MemAvailable.
  while (meminfo >> key >> value) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return value * 1024;
  }
  // 0 when the key is absent or the file cannot be read.
  return 0;
}

}  // namespace

bool EnableLockPrivilege(bool on) {
  struct rlimit limit {};
  // Either condition allows locking; `on` only decides whether a refusal is logged, and nothing is
  // changed.
  bool unlimited = getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
  bool allowed = unlimited || HasIpcLockCapability();
  if (on && !allowed) {
    EngineLog(
        "Cannot enable SE_LOCK_MEMORY privilege (err 0x%x - %s), please check the local "
        "policy.\n",
        EPERM, "the process has neither CAP_IPC_LOCK nor an unlimited RLIMIT_MEMLOCK");
  }
  return allowed;
}

void SetPhysicalMode(bool on) {
  BlockTable& table = Table();
  std::lock_guard lock(table.mutex);
  table.physical = on;
}

bool IsPhysicalMode() {
  BlockTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.physical;
}

void* Allocate(uint64_t bytes) {
  BlockTable& table = Table();
  std::lock_guard lock(table.mutex);
  if (!table.physical) return HeapAllocate(bytes);
  return PhysicalAllocate(table, bytes);
}

int Release(void* address) {
  // nullptr answers 0 in both modes, before the lock is taken.
  if (!address) return 0;
  BlockTable& table = Table();
  std::lock_guard lock(table.mutex);
  if (!table.physical) {
    std::free(static_cast<uint8_t*>(address) - kHeapHeader);
    return 0;
  }
  return PhysicalRelease(table, address);
}

void* Resize(void* address, uint64_t bytes) {
  if (!address) return Allocate(bytes);
  BlockTable& table = Table();
  std::lock_guard lock(table.mutex);
  if (!table.physical) return HeapResize(address, bytes);

  // The block's current length; an address not in the table leaves 0 and Resize fails with nothing
  // changed.
  uint64_t old_bytes = 0;
  for (const Block& block : table.blocks) {
    if (block.address == address) old_bytes = block.pages * PageSize();
  }
  if (old_bytes == 0) return nullptr;
  // Locked mappings are not grown in place: a new block, a copy of the smaller length, then the
  // old block's release. On failure the old block stays valid.
  void* p = PhysicalAllocate(table, bytes);
  if (!p) return nullptr;
  std::memcpy(p, address, old_bytes < bytes ? old_bytes : bytes);
  PhysicalRelease(table, address);
  EngineLog("Realloc block %llx -> %llx (%d bytes)\n",
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)),
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)),
            static_cast<int>(bytes));
  return p;
}

bool CheckMemory(uint64_t bytes, uint64_t* available) {
  uint64_t amount = ReadMemAvailable();
  // The mode is read under its own lock while /proc/meminfo is read with no lock held.
  if (IsPhysicalMode()) {
    EngineLog("Check memory: %lld bytes free.\n", static_cast<long long>(amount));
  }
  if (available) *available = amount;
  // With bytes 0 this is always true, so callers can use it just to read the amount.
  return amount >= bytes;
}

void ReleaseAll() {
  BlockTable& table = Table();
  std::lock_guard lock(table.mutex);
  // Unmaps without checking results or logging and empties the table; heap blocks are not tracked
  // and are left alone.
  for (const Block& block : table.blocks) munmap(block.address, block.pages * PageSize());
  table.blocks.clear();
}

}  // namespace qelix::memory
