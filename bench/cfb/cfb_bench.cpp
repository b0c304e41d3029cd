// Compound-file throughput: writes and reads back 10 000 streams of 1-100 KB
// and 20 streams of 50 MB (and one of 200 000 000 bytes), against the same bytes as plain files.
// Prints MB/s both ways (both sides check what they read) and the file's
// size overhead over the bytes stored.
//
//   cfb_bench [DIR]     (DIR defaults to $TMPDIR or /tmp; needs ~3 GB free)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/cfb/cfb.h"

namespace {

using namespace qelix::cfb;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// One source buffer; stream i takes its bytes from a shifted window.
struct Source {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(64 << 20);
  Source() {
    std::mt19937 rng(42);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  }
  // Stream i starts (i * 4099) mod 16 MiB into the 64 MiB buffer, and callers add at most 16 MiB
  // plus one 1 MiB chunk, so every read stays inside it; for example, i = 5000 gives 20 495 000
  // mod 16 777 216 = 3 717 784.
  const uint8_t* At(size_t i) const { return bytes.data() + (i * 4099) % (bytes.size() / 4); }
};

struct Figures {
  double write_mbs = 0, read_mbs = 0, plain_write_mbs = 0, plain_read_mbs = 0, overhead = 0;
};

// Every failure ends the whole benchmark with the library's text for the error, so a printed
// figure always comes from a run that wrote, committed and read back every stream.
void Fail(const char* what, Error e) {
  std::fprintf(stderr, "%s: %s\n", what, ErrorText(e));
  std::exit(1);
}

// `chunk` is the size of each write and read call, and `per_storage` is how many streams share one
// storage under the root; the read pass rebuilds the same folder names from `per_storage`.
Figures Run(const std::string& dir, const Source& src, const std::vector<size_t>& sizes, size_t chunk,
            size_t per_storage) {
  const std::string path = dir + "/bench.cfb";
  uint64_t total = 0;
  for (size_t s : sizes) total += s;
  const double mb = static_cast<double>(total) / (1 << 20);
  Figures fig;

  auto start = Clock::now();
  {
    auto f = CompoundFile::Create(path);
    if (!f.ok()) Fail("create", f.error());
    EntryId storage = kRootId;
    for (size_t i = 0; i < sizes.size(); ++i) {
      // A new storage begins at every multiple of `per_storage`, including i = 0, so the initial
      // kRootId is never used. With 100 per storage, stream 250 lands in folder2.
      if (i % per_storage == 0) {
        auto st = (*f)->CreateStorage(kRootId, NameFromUtf8("folder" + std::to_string(i / per_storage)));
        if (!st.ok()) Fail("storage", st.error());
        storage = *st;
      }
      auto id = (*f)->CreateStream(storage, NameFromUtf8("file" + std::to_string(i) + ".bin"));
      if (!id.ok()) Fail("stream", id.error());
      // Offsets into the source wrap at 16 MiB, so the 200 000 000-byte stream repeats the same
      // window rather than running past the buffer.
      for (size_t at = 0; at < sizes[i]; at += chunk) {
        const size_t n = std::min(chunk, sizes[i] - at);
        if (Error e = (*f)->Write(*id, at, std::span(src.At(i) + at % (16 << 20), n)); e != Error::kOk)
          Fail("write", e);
      }
    }
    if (Error e = (*f)->Commit(); e != Error::kOk) Fail("commit", e);
  }
  // The timer is read after the block closes, so the write figure includes Commit and the
  // destruction of the file object.
  fig.write_mbs = mb / Seconds(start);
  // The overhead is the extra bytes of the container over the payload; for example, a file of 1.05
  // times the total bytes prints 5.00 %.
  fig.overhead = static_cast<double>(std::filesystem::file_size(path)) / static_cast<double>(total) - 1;

  std::vector<uint8_t> buf(chunk);
  start = Clock::now();
  {
    auto f = CompoundFile::Open(path, OpenMode::kReadOnly);
    if (!f.ok()) Fail("open", f.error());
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string name =
          "folder" + std::to_string(i / per_storage) + "/file" + std::to_string(i) + ".bin";
      // The path must match the names created above exactly: folder index i / per_storage, then
      // the stream name.
      auto id = (*f)->FindPath(name);
      if (!id.ok()) Fail("find", id.error());
      for (size_t at = 0; at < sizes[i]; at += chunk) {
        auto n = (*f)->Read(*id, at, buf);
        if (!n.ok()) Fail("read", n.error());
        // Only the *n bytes that Read reports are compared, so a short last chunk is checked only
        // up to its real length.
        if (std::memcmp(buf.data(), src.At(i) + at % (16 << 20), *n) != 0) {
          std::fprintf(stderr, "content differs in %s\n", name.c_str());
          std::exit(1);
        }
      }
    }
  }
  fig.read_mbs = mb / Seconds(start);
  std::filesystem::remove(path);

  // The same bytes as plain files, for comparison.
  const std::string plain = dir + "/bench.plain";
  std::filesystem::create_directories(plain);
  start = Clock::now();
  for (size_t i = 0; i < sizes.size(); ++i) {
    // Plain files are named by index alone and share one folder, unlike the storages of the
    // container.
    std::ofstream out(plain + "/" + std::to_string(i), std::ios::binary);
    for (size_t at = 0; at < sizes[i]; at += chunk)
      out.write(reinterpret_cast<const char*>(src.At(i) + at % (16 << 20)),
                static_cast<std::streamsize>(std::min(chunk, sizes[i] - at)));
  }
  fig.plain_write_mbs = mb / Seconds(start);
  start = Clock::now();
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::ifstream in(plain + "/" + std::to_string(i), std::ios::binary);
    for (size_t at = 0; at < sizes[i]; at += chunk) {
      const size_t n = std::min(chunk, sizes[i] - at);
      in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(n));
      if (std::memcmp(buf.data(), src.At(i) + at % (16 << 20), n) != 0) {
        std::fprintf(stderr, "plain file %zu differs\n", i);
        std::exit(1);
      }
    }
  }
  fig.plain_read_mbs = mb / Seconds(start);
  std::filesystem::remove_all(plain);
  return fig;
}

void Print(const char* what, const Figures& f) {
  // ru_maxrss is the process's peak since it started, in kilobytes on Linux, so each printed peak
  // also covers all the runs before it.
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%-28s write %7.1f MB/s  read %7.1f MB/s  overhead %5.2f %%  peak RSS %4ld MB   "
              "(plain files: write %7.1f MB/s  read %7.1f MB/s)\n",
              what, f.write_mbs, f.read_mbs, 100 * f.overhead, usage.ru_maxrss / 1024,
              f.plain_write_mbs, f.plain_read_mbs);
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = argc > 1 ? argv[1] : tmp ? tmp : "/tmp";
  const Source src;

  std::mt19937 rng(7);
  std::vector<size_t> small(10000);
  for (auto& s : small) s = 1024 + rng() % (100 * 1024 - 1024 + 1);
  // With 100 streams per storage, the 10 000 streams fill 100 folders; the 50 MB run below puts
  // all 20 in one.
  Print("10 000 streams, 1-100 KB", Run(dir, src, small, 1 << 20, 100));

  std::vector<size_t> large(20, size_t{50} << 20);
  Print("20 streams of 50 MB", Run(dir, src, large, 1 << 20, 20));

  // The largest stored file the system takes; the peak RSS shows that it
  // never sits in memory whole (the 64 MB source buffer is most of it).
  Print("1 stream of 200 000 000 B", Run(dir, src, {200000000}, 1 << 20, 1));
  std::printf("(page-cache figures: no fsync; reads follow the writes)\n");
  return 0;
}
