// Attached data throughput: stores and reads back 10 000 files of 1-100 KB
// and 20 files of 50 MB as named files of one ".mds" container, and the
// same bytes as plain files in a folder tree. Both sides check every byte
// they read. Prints MB/s both ways, the container's size overhead over the
// item bytes stored, and the peak memory of one 200 000 000-byte round trip.
//
//   attached_bench [DIR]     (DIR defaults to $TMPDIR or /tmp; needs ~3 GB free)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/attached_data.h"
#include "engine/storage/attached_format.h"

namespace {

using qelix::storage::AttachedData;
using qelix::storage::EncodeItemHeader;
using qelix::storage::kItemHeaderSize;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "failed: %s\n", what.c_str());
  std::exit(1);
}

// Random bytes; file i takes a window shifted by i.
struct Source {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(64 << 20);
  Source() {
    std::mt19937 rng(7);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  }
  const uint8_t* At(size_t i, size_t size) const {
    return bytes.data() + (i * 4099) % (bytes.size() - size + 1);
  }
};

std::string Name(size_t i) { return "dir" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".bin"; }

struct Figures {
  double store_mbs, read_mbs, plain_write_mbs, plain_read_mbs, overhead;
};

Figures Run(const std::string& dir, const Source& src, const std::vector<size_t>& sizes) {
  uint64_t total = 0;
  for (size_t s : sizes) total += s;
  const double mb = static_cast<double>(total) / (1 << 20);
  const std::string mds = dir + "/bench.mds";
  fs::remove(mds);
  Figures fig{};
  std::vector<uint8_t> block;

  // Container: the timers cover the container's calls only, as the item
  // block is the caller's buffer.
  double store = 0, read = 0;
  {
    auto start = Clock::now();
    auto data = AttachedData::Open(mds);
    if (!data) Fail("open " + mds);
    store += Seconds(start);
    for (size_t i = 0; i < sizes.size(); ++i) {
      block.resize(kItemHeaderSize + sizes[i]);
      EncodeItemHeader({2, static_cast<uint32_t>(block.size())}, block.data());
      std::memcpy(block.data() + kItemHeaderSize, src.At(i, sizes[i]), sizes[i]);
      start = Clock::now();
      if (!data->PutFile(Name(i), block)) Fail("store " + Name(i));
      store += Seconds(start);
    }
    start = Clock::now();
    data.reset();
    store += Seconds(start);
  }
  fig.overhead = static_cast<double>(fs::file_size(mds)) / static_cast<double>(total) - 1;
  {
    auto start = Clock::now();
    auto data = AttachedData::Open(mds);
    if (!data) Fail("reopen " + mds);
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (!data->GetFile(Name(i), &block) || block.size() != kItemHeaderSize + sizes[i] ||
          std::memcmp(block.data() + kItemHeaderSize, src.At(i, sizes[i]), sizes[i]) != 0)
        Fail("read back " + Name(i));
    }
    read = Seconds(start);
  }
  fs::remove(mds);
  fig.store_mbs = mb / store;
  fig.read_mbs = mb / read;

  // Plain files in a folder tree, written and read with the same calls an
  // ordinary file copy makes.
  const std::string plain = dir + "/bench_plain";
  fs::remove_all(plain);
  auto start = Clock::now();
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string path = plain + "/" + Name(i);
    fs::create_directories(fs::path(path).parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, src.At(i, sizes[i]), sizes[i]) != static_cast<ssize_t>(sizes[i]))
      Fail("plain write " + path);
    ::close(fd);
  }
  fig.plain_write_mbs = mb / Seconds(start);
  start = Clock::now();
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string path = plain + "/" + Name(i);
    block.resize(sizes[i]);
    int fd = ::open(path.c_str(), O_RDONLY);
    size_t got = 0;
    while (fd >= 0 && got < sizes[i]) {
      const ssize_t n = ::read(fd, block.data() + got, sizes[i] - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (got != sizes[i] || std::memcmp(block.data(), src.At(i, sizes[i]), sizes[i]) != 0)
      Fail("plain read " + path);
  }
  fig.plain_read_mbs = mb / Seconds(start);
  fs::remove_all(plain);
  return fig;
}

void Print(const char* what, const Figures& f) {
  std::printf("%-26s store %8.1f MB/s (plain %8.1f, x%.2f)   read %8.1f MB/s (plain %8.1f, x%.2f)"
              "   overhead %.2f %%\n",
              what, f.store_mbs, f.plain_write_mbs, f.plain_write_mbs / f.store_mbs, f.read_mbs,
              f.plain_read_mbs, f.plain_read_mbs / f.read_mbs, 100 * f.overhead);
}

long PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  const Source src;

  std::mt19937 rng(1);
  std::vector<size_t> small(10000);
  for (auto& s : small) s = 1024 + rng() % (100 * 1024 - 1024 + 1);
  Print("10 000 files of 1-100 KB", Run(dir, src, small));
  Print("20 files of 50 MB", Run(dir, src, std::vector<size_t>(20, 50u << 20)));

  // One file of the largest size handled: memory stays at a few copies.
  const long before = PeakRssMb();
  {
    const size_t size = 200000000;
    std::vector<uint8_t> block(kItemHeaderSize + size);
    EncodeItemHeader({2, static_cast<uint32_t>(block.size())}, block.data());
    for (size_t at = 0; at < size; at += 32u << 20)
      std::memcpy(block.data() + kItemHeaderSize + at, src.bytes.data(), std::min<size_t>(32u << 20, size - at));
    const std::string mds = dir + "/bench_large.mds";
    fs::remove(mds);
    auto data = AttachedData::Open(mds);
    if (!data || !data->PutFile("large.bin", block)) Fail("store 200 000 000 bytes");
    std::vector<uint8_t> back;
    if (!data->GetFile("large.bin", &back) || back != block) Fail("read 200 000 000 bytes");
    data.reset();
    fs::remove(mds);
  }
  std::printf("200 000 000-byte file: peak memory %ld MB (before it %ld MB; its block and the copy read back are 381 MB)\n",
              PeakRssMb(), before);
  return 0;
}
