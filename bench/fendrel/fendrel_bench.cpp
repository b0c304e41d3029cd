// fendrel_bench: figures of the virtual folder, printed.
//
//   1. a stored file of 200 000 000 - 1 bytes read sequentially through the
//      mount (1 MiB reads, one open = one fetch) beside GetDataFile of the
//      same file through the engine client alone: MB/s and the ratio;
//   2. `ls -lR` of a tree of 10 000 stored files (100 folders of 100),
//      read fresh (the listing cache expired) and again at once.
//
//   fendrel_bench [--rounds N]
// Beside the wall time each figure gives the CPU time that the reader (this
// process, or ls), the file system's server and the engine host spent on
// it, since the machine may be shared and wall time alone says little.
// Runs in a temporary QELIX_HOME with its own engine host and mount
// point; stops everything it starts. Needs /dev/fuse and fusermount3.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/cpu_time.h"
#include "common/com/activation.h"
#include "common/com/tests/child_program.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "qelix/engine/client.h"
#include "shellext/fuse/mount.h"

namespace {

using namespace qelix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kLargeFile = engine::stored::kStoreLimit - 1;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fendrel_bench: %s\n", what.c_str());
  std::exit(1);
}

void Check(const engine::Status& s, const char* what) {
  if (!s.ok()) Fail(std::string(what) + ": " + s.message());
}

using bench::CpuSeconds;

// Runs a program without a shell, its output to files in `scratch`; its
// exit status, and its CPU seconds added to *cpu.
int Run(const std::vector<std::string>& args, const fs::path& scratch, double* cpu) {
  int status = 0;
  rusage usage{};
  wait4(com::testing::Start(args, scratch), &status, 0, &usage);
  *cpu += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
          usage.ru_stime.tv_usec / 1e6;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wall and CPU seconds of one measured run.
struct Figure {
  double wall = 0, reader = 0, server = 0, host = 0;
};

class Measure {
 public:
  Measure(pid_t server, pid_t host)
      : server_(server), host_(host), start_(Clock::now()), self_(CpuSeconds(getpid())),
        server_cpu_(CpuSeconds(server)), host_cpu_(CpuSeconds(host)) {}
  // `child_cpu`: CPU of the programs run for the figure instead of this process.
  Figure Done(double child_cpu = -1) const {
    Figure f;
    f.wall = Seconds(start_);
    f.reader = child_cpu >= 0 ? child_cpu : CpuSeconds(getpid()) - self_;
    f.server = server_ ? CpuSeconds(server_) - server_cpu_ : 0;
    f.host = CpuSeconds(host_) - host_cpu_;
    return f;
  }

 private:
  pid_t server_, host_;
  Clock::time_point start_;
  double self_, server_cpu_, host_cpu_;
};

Figure Median(std::vector<Figure> v) {
  std::sort(v.begin(), v.end(), [](const Figure& a, const Figure& b) { return a.wall < b.wall; });
  return v[v.size() / 2];
}

void Print(const char* what, const Figure& f) {
  std::printf("  %-22s %7.3f s wall; CPU s: reader %.3f, file system %.3f, engine host %.3f\n", what, f.wall,
              f.reader, f.server, f.host);
}

// Reads a file sequentially in 1 MiB pieces; bytes read.
size_t ReadThrough(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("cannot open " + path.string());
  std::vector<char> buffer(1 << 20);
  size_t total = 0;
  for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<size_t>(n);
  close(fd);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else Fail("usage: fendrel_bench [--rounds N]");
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) Fail("/dev/fuse is not usable here");

  const fs::path root = fs::path("/tmp") / ("qxfbench." + std::to_string(getpid()));
  com::testing::UsePrivateRuntime(root);
  if (com::RegisterLocalServer(CLSID_KVRFlat, TORVANED_PATH) != 0) Fail("cannot register the engine host");
  registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds", registry::Value::Dword(1));

  std::unique_ptr<engine::Client> client;
  Check(engine::Client::ConnectHost(&client), "engine host");
  std::unique_ptr<engine::Connection> db;
  Check(client->Create((root / "home/dbs/Bench/Bench.kvr").string(), "Bench", &db), "create");

  std::vector<uint8_t> large(kLargeFile);
  std::mt19937_64 random(22);
  for (size_t i = 0; i + 8 <= large.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(large.data() + i, &v, 8);
  }
  Check(db->StoreFile("big.bin", 0, large), "store the large file");
  large = {};
  std::vector<uint8_t> small(2000, 'x');
  const auto filling = Clock::now();
  for (int f = 0; f < kFolders; ++f) {
    for (int i = 0; i < kFilesPerFolder; ++i) {
      small[0] = static_cast<uint8_t>(i);
      Check(db->StoreFile("tree/folder" + std::to_string(f) + "/file" + std::to_string(i) + ".txt", 0, small),
            "store a small file");
    }
  }
  std::printf("setup: %d stored files in %.1f s\n", kFolders * kFilesPerFolder, Seconds(filling));

  // The file system in the foreground as our child, so its CPU time can be read.
  const fs::path mount = root / "mnt";
  fs::create_directories(mount);
  const fs::path scratch = root / "scratch";
  fs::create_directories(scratch);
  const pid_t server = com::testing::Start({FENDREL_PATH, "mount", "-f", mount.string()}, root);
  for (int i = 0; i < 1000 && !fendrel::IsMounted(mount.string()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!fendrel::IsMounted(mount.string())) Fail("fendrel mount failed");
  const pid_t host = com::testing::ServerPid(CLSID_KVRFlat);

  // 1. Sequential read through the mount beside GetDataFile alone.
  std::vector<Figure> direct, mounted;
  for (int r = 0; r < rounds; ++r) {
    std::vector<uint8_t> block;
    Measure fetch(0, host);
    Check(db->FetchFile("big.bin", &block), "GetDataFile");
    direct.push_back(fetch.Done());
    if (block.size() != kLargeFile + engine::stored::kBlockHeaderSize) Fail("GetDataFile size");
    block = {};
    Measure read(server, host);
    if (ReadThrough(mount / "Bench/big.bin") != kLargeFile) Fail("read through the mount: size");
    mounted.push_back(read.Done());
  }
  const double mb = kLargeFile / 1e6;
  const Figure d = Median(direct), m = Median(mounted);
  std::printf("sequential read of %zu bytes (median of %d):\n", kLargeFile, rounds);
  Print("GetDataFile alone", d);
  Print("through the mount", m);
  std::printf("  %.1f MB/s through the mount, %.1f MB/s by GetDataFile alone: %.0f %% (target >= 50 %%)\n",
              mb / m.wall, mb / d.wall, 100 * d.wall / m.wall);

  // 2. ls -lR of the tree: fresh listings, then again at once.
  std::vector<Figure> fresh, again;
  for (int r = 0; r < rounds; ++r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // caches expire
    double cpu = 0;
    Measure first(server, host);
    if (Run({"ls", "-lR", (mount / "Bench/tree").string()}, scratch, &cpu) != 0) Fail("ls -lR failed");
    fresh.push_back(first.Done(cpu));
    cpu = 0;
    Measure second(server, host);
    Run({"ls", "-lR", (mount / "Bench/tree").string()}, scratch, &cpu);
    again.push_back(second.Done(cpu));
  }
  std::printf("ls -lR of %d stored files in %d folders (median of %d; target <= 2 s):\n",
              kFolders * kFilesPerFolder, kFolders, rounds);
  Print("listings read fresh", Median(fresh));
  Print("again at once", Median(again));

  std::string error;
  if (fendrel::Unmount(mount.string(), &error) != 0) std::fprintf(stderr, "unmount: %s\n", error.c_str());
  waitpid(server, nullptr, 0);
  db.reset();
  client.reset();
  com::testing::WaitForServerExit(CLSID_KVRFlat, 20);
  fs::remove_all(root);
  return 0;
}
