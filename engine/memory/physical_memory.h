// The engine's allocator for large working tables (page pointer and
// real-page tables, encoded contents, index vectors, build buffers).
//
// In physical mode every block is an anonymous mapping locked into RAM
// (mmap + mlock), spanning whole system pages, kept in a block table.
// Otherwise blocks are ordinary heap blocks. Memory is zero-filled in both
// modes. Physical mode is decided once at start-up from whether the
// process may lock memory (CAP_IPC_LOCK or an unlimited RLIMIT_MEMLOCK).
// All functions are thread-safe; failures are logged and answered with
// nullptr / false, never with an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qelix::memory {

// True when the process may lock pages in memory. With `on` false it only
// reports. Logs why locking is not allowed when it is not.
bool EnableLockPrivilege(bool on);

// Switches physical mode; the engine sets it at start-up from
// EnableLockPrivilege(true) and leaves it alone afterwards.
void SetPhysicalMode(bool on);
bool IsPhysicalMode();

// A zero-filled block of `bytes` (at least one byte is reserved for 0),
// or nullptr.
void* Allocate(uint64_t bytes);
// 0 on success; -1 for an address that is not a live block (physical
// mode). nullptr is ignored.
int Release(void* address);
// A block of `bytes` holding the old content up to the smaller size, the
// rest zero; the old block is released on success and kept on failure.
void* Resize(void* address, uint64_t bytes);
// True when at least `bytes` of physical memory are available; the amount
// (MemAvailable of /proc/meminfo) goes to `available` when given.
bool CheckMemory(uint64_t bytes, uint64_t* available);
// Releases every block still handed out (engine shutdown).
void ReleaseAll();

// An owning, move-only array of trivially copyable T taken from Allocate.
template <class T>
class Array {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Array() = default;
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  Array(Array&& other) noexcept { *this = std::move(other); }
  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      Free();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~Array() { Free(); }

  // Resizes to n elements (new elements zero); false and unchanged when
  // memory cannot be had. Capacity grows geometrically, so appending one
  // element at a time stays linear.
  bool Resize(size_t n) {
    if (n == 0) {
      Free();
      return true;
    }
    if (n > capacity_) {
      if (n > SIZE_MAX / sizeof(T) / 2) return false;
      size_t grown = capacity_ + capacity_ / 2;
      size_t capacity = n > grown ? n : grown;
      void* p = data_ ? memory::Resize(data_, capacity * sizeof(T))
                      : memory::Allocate(capacity * sizeof(T));
      if (!p) return false;
      data_ = static_cast<T*>(p);
      capacity_ = capacity;
    } else if (n < size_) {
      std::memset(static_cast<void*>(data_ + n), 0, (size_ - n) * sizeof(T));
    }
    size_ = n;
    return true;
  }
  void Free() {
    if (data_) memory::Release(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace qelix::memory
