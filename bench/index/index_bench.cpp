// Both indexing passes over a database of real text: Russian from Debian's
// fortunes-ru (*.u8) and English from the licence texts and the Python
// documentation sources, mixed paragraph by paragraph with a fixed seed
// into records of 2-20 KB and written through the engine's record methods
// with the global vocabulary registered. Prints, per pass, pages/s, MB/s
// of stored data, the peak resident memory during the pass, and a cold
// sequential read of the main data file for comparison; then the index
// size against the text size.
//
//   index_bench [MB of text, default 100] [--vocabulary FILE] [--folder DIR]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/com/kvr.h"
#include "common/registry/registry.h"
#include "engine/base/handshake.h"
#include "engine/service/engine.h"
#include "engine/storage/page_format.h"

namespace fs = std::filesystem;
using namespace qelix;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// CPU seconds of the process: the build threads' work while the main
// thread only polls; on a shared, loaded machine it says more than the wall clock.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Paragraphs (text between blank lines or fortune separators) of the files
// under `folder` whose names end with `suffix`, in name order.
void AddParagraphs(const fs::path& folder, const std::string& suffix, std::vector<std::string>* out) {
  if (!fs::is_directory(folder)) return;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().string().ends_with(suffix)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    const std::string text = ReadFile(f);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find("\n\n", at);
      const size_t fortune = text.find("\n%\n", at);
      if (fortune < end) end = fortune;
      if (end == std::string::npos) end = text.size();
      if (end - at > 40) out->push_back(text.substr(at, end - at));
      at = end + 2;
    }
  }
}

// Resets the peak resident size, so each phase reports its own.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

long PeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void Evict(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

double ColdReadSeconds(const std::string& path) {
  Evict(path);
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buffer(1 << 22);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = 100;
  std::string vocabulary;
#ifdef QELIX_GLOBAL_VOCABULARY
  vocabulary = QELIX_GLOBAL_VOCABULARY;
#endif
  fs::path base = fs::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--vocabulary" && i + 1 < argc) {
      vocabulary = argv[++i];
    } else if (a == "--folder" && i + 1 < argc) {
      base = argv[++i];
    } else {
      megabytes = std::strtoull(a.c_str(), nullptr, 10);
    }
  }
  const fs::path folder = base / ("qx_index_bench." + std::to_string(getpid()));
  fs::create_directories(folder);
  setenv("QELIX_HOME", folder.c_str(), 1);
  if (fs::exists(vocabulary)) {
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Vocabs", "global",
                       registry::Value::String(vocabulary));
  } else {
    std::printf("no global vocabulary (%s): every word is indexed by its chunks\n", vocabulary.c_str());
  }

  std::vector<std::string> russian, english;
  AddParagraphs("/usr/share/games/fortunes/ru", ".u8", &russian);
  AddParagraphs("/usr/share/common-licenses", "", &english);
  AddParagraphs("/usr/share/doc/python3.11/html/_sources", ".txt", &english);
  if (russian.empty() || english.empty()) {
    std::fprintf(stderr, "needs fortunes-ru and python3.11-doc\n");
    return 1;
  }
  std::printf("corpus: %zu Russian and %zu English paragraphs\n", russian.size(), english.size());

  if (service::EngineStartup() != 0) return 1;
  std::shared_ptr<IKVRFlat> flat;
  if (com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_INPROC_SERVER, &flat) != 0) return 1;
  auto record = com::QueryInterface<IKVRRecord>(flat);
  auto voc = com::QueryInterface<IKVRVoc>(flat);
  auto search = com::QueryInterface<IKVRSearch>(flat);
  const std::string db_path = (folder / "bench" / "bench.kvr").string();
  base::Credentials credentials = base::MakeCredentials();
  uint32_t id = 0;
  if (flat->CreateNew(credentials.login, credentials.password, db_path, std::string("bench"), 0, &id) != 0)
    return 1;

  std::mt19937 rng(2026);
  const uint64_t target = megabytes << 20;
  uint64_t text_bytes = 0;
  uint32_t records = 0;
  auto start = Clock::now();
  while (text_bytes < target) {
    const size_t size = 2048 + rng() % (18 * 1024);
    std::string text;
    while (text.size() < size) {
      const auto& pool = rng() % 2 ? russian : english;
      text += pool[rng() % pool.size()];
      text += "\n";
    }
    record->Create(id, std::string("Document"), 0);
    record->SetContents(id, text, 0);
    com::Variant name = com::Variant::String("doc" + std::to_string(records));
    record->AddMember(id, std::string("Name"), &name, 0);
    if (flat->WriteRecord(id, 0) != 0) {
      std::fprintf(stderr, "WriteRecord failed\n");
      return 1;
    }
    text_bytes += text.size();
    ++records;
  }
  flat->SaveDataBase(id, 0);
  const double write_s = Seconds(start);
  const uint64_t stored = fs::file_size(db_path);
  uint32_t pages = 0;
  com::QueryInterface<IKVRPage>(flat)->GetPageCount(id, &pages);
  std::printf("written: %u records, %.1f MB of UTF-8 text, %.1f MB stored in %u pages, %.1f s\n", records,
              text_bytes / 1048576.0, stored / 1048576.0, pages, write_s);
  const double cold = ColdReadSeconds(db_path);
  std::printf("cold sequential read of the main data file: %.2f s, %.0f MB/s\n", cold, stored / 1048576.0 / cold);

  auto busy = [&] {
    uint32_t status = 0;
    flat->GetDWValue(id, 0, &status);
    return (status & KVR_FLAG_BUSY) != 0;
  };
  auto run_pass = [&](const char* name, auto start_pass) {
    Evict(db_path);
    ResetPeak();
    const auto t0 = Clock::now();
    const double cpu0 = CpuSeconds();
    start_pass();
    while (busy()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double s = Seconds(t0);
    const double cpu = CpuSeconds() - cpu0;
    uint32_t code = 0;
    flat->GetDWValue(id, 4, &code);
    std::printf("%-10s %7.2f s  %9.0f pages/s  %7.1f MB/s  (CPU %.2f s: %.1f MB/s)  peak RSS %6.1f MB  result code %u\n",
                name, s, pages / s, stored / 1048576.0 / s, cpu, stored / 1048576.0 / cpu, PeakKb() / 1024.0, code);
  };
  run_pass("vocabulary", [&] { voc->BuildVocabulary(id, 1); });
  uint32_t runs = 0;
  {
    std::ifstream in((folder / "bench" / "benchCoded.vtb"), std::ios::binary);
    uint8_t b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    runs = storage::GetU32(b);
  }
  std::printf("runs: %u\n", runs);
  run_pass("index", [&] { search->BuildSearcher(id, 1); });
  const uint64_t index_bytes = fs::file_size(storage::CompanionPath(db_path, ".ss"));
  std::printf("index: %.1f MB = %.0f %% of the text (%.0f %% of the stored data)\n", index_bytes / 1048576.0,
              100.0 * index_bytes / text_bytes, 100.0 * index_bytes / stored);

  flat->Disconnect(id);
  record.reset();
  voc.reset();
  search.reset();
  flat.reset();
  service::EngineShutdown();
  if (!std::getenv("QELIX_BENCH_KEEP")) fs::remove_all(folder);
  return 0;
}
