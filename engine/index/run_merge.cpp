#include "engine/index/run_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/base/log.h"
#include "engine/index/index_format.h"
#include "engine/index/file_io.h"
#include "engine/memory/physical_memory.h"
#include "engine/storage/page_format.h"

namespace qelix::index {

namespace {

using base::EngineLog;

constexpr uint64_t kMaxBlockItems = uint64_t{1} << 30;

// One input run, read in blocks of `block` items.
class RunReader {
 public:
  // Opens the run and reads its header; logs and answers false on failure.
  bool Open(const std::string& path) {
    path_ = path;
    file_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file_.fd < 0) {
      EngineLog("Error 0x%x open file %s!\n", static_cast<unsigned>(errno), path.c_str());
      return false;
    }
    uint8_t header[kHeaderSize];
    struct stat st{};
    if (::fstat(file_.fd, &st) != 0 || !ReadFully(file_.fd, 0, header, kHeaderSize)) {
      // A run too short for its header holds no items.
      std::memset(header, 0, sizeof header);
      storage::PutU64(header + 40, kHeaderSize);
    }
    data_offset_ = storage::GetU64(header + 40);
    field48_ = storage::GetU32(header + 48);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    items_ = size > data_offset_ ? (size - data_offset_) / 8 : 0;
    return true;
  }
  // Count items from `offset` instead of the header's data offset.
  void SetDataOffset(uint64_t offset, uint64_t file_size) {
    data_offset_ = offset;
    items_ = file_size > offset ? (file_size - offset) / 8 : 0;
  }
  uint64_t file_size() const {
    struct stat st{};
    return ::fstat(file_.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  // Allocates the block and reads the first items; false on failure.
  bool Start(uint64_t block) {
    if (items_ == 0) {
      EngineLog("Warning! Index file %s is EMPTY!\n", path_.c_str());
      return true;
    }
    if (!buffer_.Resize(std::min(items_, block))) return false;
    return Refill();
  }
  bool done() const { return next_ >= items_; }
  uint64_t current() const { return buffer_[at_]; }
  // Moves to the next item; false on a read failure.
  bool Advance() {
    ++next_;
    if (++at_ < filled_ || done()) return true;
    return Refill();
  }
  uint64_t data_offset() const { return data_offset_; }
  uint32_t field48() const { return field48_; }
  uint64_t items() const { return items_; }

 private:
  bool Refill() {
    filled_ = std::min<uint64_t>(buffer_.size(), items_ - next_);
    at_ = 0;
    return ReadFully(file_.fd, data_offset_ + next_ * 8, buffer_.data(), filled_ * 8);
  }

  std::string path_;
  Fd file_;
  uint64_t data_offset_ = kHeaderSize;
  uint32_t field48_ = 0;
  uint64_t items_ = 0;
  uint64_t next_ = 0;  // index of the current item in the run
  uint64_t at_ = 0;    // its place in the buffer
  uint64_t filled_ = 0;
  memory::Array<uint64_t> buffer_;
};

// Sequential writer with a block buffer of T.
template <class T>
class BlockWriter {
 public:
  BlockWriter(int fd, uint64_t offset) : fd_(fd), offset_(offset) {}
  bool Allocate(uint64_t capacity) { return buffer_.Resize(std::max<uint64_t>(capacity, 1)); }
  bool Put(T value) {
    if (used_ == buffer_.size() && !Flush()) return false;
    buffer_[used_++] = value;
    return true;
  }
  bool Flush() {
    if (used_ == 0) return true;
    const bool ok = WriteFully(fd_, offset_, buffer_.data(), used_ * sizeof(T));
    offset_ += used_ * sizeof(T);
    used_ = 0;
    return ok;
  }
  uint64_t offset() const { return offset_ + used_ * sizeof(T); }

 private:
  int fd_;
  uint64_t offset_;
  memory::Array<T> buffer_;
  uint64_t used_ = 0;
};

uint64_t FreeMemory() {
  uint64_t available = 0;
  memory::CheckMemory(0, &available);
  return static_cast<uint64_t>(available * 0.9);
}

bool OpenAll(const std::vector<std::string>& inputs, std::vector<std::unique_ptr<RunReader>>* readers) {
  for (const std::string& path : inputs) {
    auto reader = std::make_unique<RunReader>();
    if (!reader->Open(path)) return false;
    readers->push_back(std::move(reader));
  }
  return true;
}

// Calls take(item) for every item of the inputs in ascending order; on
// equal items the input listed first goes first. False on a read failure
// or when take() answers false.
//
// A tournament of losers: node t of tree[1..k) holds the input that lost
// the match there, tree[0] the overall winner; after the winner advances,
// only the matches on its path to the root are replayed.
template <class Take>
bool MergeItems(std::vector<std::unique_ptr<RunReader>>& readers, Take take) {
  const size_t k = readers.size();
  if (k == 0) return true;
  constexpr size_t kNone = SIZE_MAX;
  std::vector<uint64_t> key(k);
  std::vector<uint8_t> done(k);
  auto load = [&](size_t i) {
    done[i] = readers[i]->done();
    key[i] = done[i] ? 0 : readers[i]->current();
  };
  // Whether input a is taken before input b.
  auto beats = [&](size_t a, size_t b) {
    if (done[a] || done[b]) return done[b] && (!done[a] || a < b);
    return key[a] < key[b] || (key[a] == key[b] && a < b);
  };
  std::vector<size_t> tree(k, kNone);
  // Plays input s up from its leaf. While the tree is being filled, the
  // first input to reach a node waits there for the other side.
  auto play = [&](size_t s) {
    for (size_t t = (s + k) / 2; t > 0; t /= 2) {
      if (tree[t] == kNone) {
        tree[t] = s;
        return;
      }
      if (beats(tree[t], s)) std::swap(s, tree[t]);
    }
    tree[0] = s;
  };
  for (size_t i = 0; i < k; ++i) {
    load(i);
    play(i);
  }
  while (!done[tree[0]]) {
    const size_t w = tree[0];
    if (!take(key[w])) return false;
    if (!readers[w]->Advance()) return false;
    load(w);
    play(w);
  }
  return true;
}

uint64_t TotalItems(const std::vector<std::unique_ptr<RunReader>>& readers) {
  uint64_t total = 0;
  for (const auto& r : readers) total += r->items();
  return total;
}

}  // namespace

bool MergeRuns(const std::vector<std::string>& inputs, const std::string& output) {
  std::vector<std::unique_ptr<RunReader>> readers;
  if (!OpenAll(inputs, &readers)) return false;
  Fd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.fd < 0) return false;
  const uint64_t free_bytes = FreeMemory();
  if (free_bytes <= 512) return false;
  const uint64_t k = std::max<size_t>(inputs.size(), 1);
  const uint64_t block = std::max<uint64_t>(std::min(free_bytes / 2 / (2 * k) / 8, kMaxBlockItems), 1);
  for (auto& r : readers)
    if (!r->Start(block)) return false;

  const uint64_t data_offset = readers.empty() ? kHeaderSize : readers.back()->data_offset();
  const uint32_t field48 = readers.empty() ? 0 : readers.back()->field48();
  const std::string header = RunHeader(kMergedRunMagic, data_offset, field48);
  if (!WriteFully(out.fd, 0, header.data(), header.size())) return false;
  BlockWriter<uint64_t> writer(out.fd, kHeaderSize);
  if (!writer.Allocate(std::min(k * block, TotalItems(readers)))) return false;
  if (!MergeItems(readers, [&](uint64_t item) { return writer.Put(item); })) return false;
  return writer.Flush() && ::fdatasync(out.fd) == 0;
}

bool WriteIndex(const std::vector<std::string>& inputs, uint32_t groups, const std::string& output) {
  std::vector<std::unique_ptr<RunReader>> readers;
  if (!OpenAll(inputs, &readers)) return false;
  for (auto& r : readers) r->SetDataOffset(kHeaderSize, r->file_size());
  Fd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.fd < 0) return false;
  const uint64_t free_bytes = FreeMemory();
  const uint64_t r_count = std::max<size_t>(inputs.size(), 1);
  if (!(free_bytes > r_count * 512 + uint64_t{8} * groups)) return false;
  const double spare = free_bytes * 0.9 - 8.0 * groups;
  const uint64_t per_input = spare > 0 ? std::min<uint64_t>(static_cast<uint64_t>(spare / (1.5 * r_count)), 8000000) : 0;
  const uint64_t block = std::max<uint64_t>(std::min(per_input / 8, kMaxBlockItems), 1);

  memory::Array<uint64_t> lengths;
  memory::Array<uint16_t> epochs;  // escapes written so far per group (at most 511)
  if (!lengths.Resize(groups) || !epochs.Resize(groups)) return false;
  for (auto& r : readers)
    if (!r->Start(block)) return false;

  const std::string header = IndexHeader(groups);
  const uint64_t directory_bytes = uint64_t{8} * groups;
  if (!WriteFully(out.fd, 0, header.data(), header.size())) return false;
  {
    memory::Array<uint8_t> zeros;
    if (!zeros.Resize(directory_bytes) || !WriteFully(out.fd, kHeaderSize, zeros.data(), directory_bytes))
      return false;
  }
  BlockWriter<uint32_t> writer(out.fd, kHeaderSize + directory_bytes);
  if (!writer.Allocate(std::min(r_count * block, TotalItems(readers)))) return false;
  const bool merged = MergeItems(readers, [&](uint64_t item) {
    const uint64_t v = item >> kPositionBits;
    if (v >= groups) return true;
    const uint64_t p = item & kPositionMask;
    const uint32_t e = static_cast<uint32_t>(p >> 31);
    for (; epochs[v] < e; ++epochs[v], ++lengths[v])
      if (!writer.Put(kEscapeWord)) return false;
    ++lengths[v];
    return writer.Put(static_cast<uint32_t>(p & 0x7FFFFFFF));
  });
  if (!merged || !writer.Flush()) return false;

  memory::Array<uint8_t> directory;
  if (!directory.Resize(directory_bytes)) return false;
  uint64_t running = kHeaderSize + directory_bytes;
  for (uint32_t g = 0; g < groups; ++g) {
    storage::PutU64(directory.data() + uint64_t{8} * g, running);
    running += 4 * lengths[g];
  }
  return WriteFully(out.fd, kHeaderSize, directory.data(), directory_bytes) && ::fdatasync(out.fd) == 0;
}

}  // namespace qelix::index
