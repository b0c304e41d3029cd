// Both indexing passes over a database of real text (bench/common corpus:
// Russian and English paragraphs mixed into records of 2-20 KB), written
// through the engine's record methods with the global vocabulary
// registered. Prints, per pass, the wall and CPU time with pages/s and MB/s
// of stored data for each, the resident memory before the pass and its
// peak during the pass, and a cold sequential read of the main data file
// for comparison; then the index size against the text size.
//
// CPU seconds are the figure to compare on a shared machine: the passes
// run on one thread while the main thread only polls.
//
// With --corpus DIR the database is built in DIR once and kept; a later
// run with the same DIR only indexes it again.
//
//   index_bench [MB of text, default 100] [--vocabulary FILE] [--folder DIR | --corpus DIR]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/corpus.h"
#include "qelix/engine/kvr.h"
#include "common/registry/registry.h"
#include "qelix/engine/handshake.h"
#include "engine/service/engine.h"
#include "engine/storage/page_format.h"

namespace fs = std::filesystem;
using namespace qelix;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMB = 1048576.0;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Resets the peak resident size to the current one, so each pass reports its own.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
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
  while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  if (fd >= 0) ::close(fd);
  return Seconds(start);
}

struct Engine {
  std::shared_ptr<IKVRFlat> flat;
  std::shared_ptr<IKVRRecord> record;
  std::shared_ptr<IKVRVoc> voc;
  std::shared_ptr<IKVRSearch> search;
};

// Writes records of the corpus until `target` bytes of text; answers the
// text bytes written, 0 on failure.
uint64_t WriteCorpus(const Engine& e, uint32_t id, uint64_t target) {
  bench::Corpus corpus;
  std::string missing;
  if (!corpus.Load(&missing)) {
    std::fprintf(stderr, "needs %s\n", missing.c_str());
    return 0;
  }
  std::printf("corpus: %zu Russian and %zu English paragraphs\n", corpus.russian.size(), corpus.english.size());
  bench::DocumentStream documents(corpus);
  uint64_t text_bytes = 0;
  uint32_t records = 0;
  const auto start = Clock::now();
  while (text_bytes < target) {
    const std::string text = documents.Next();
    e.record->Create(id, std::string("Document"), 0);
    e.record->SetContents(id, text, 0);
    com::Variant name = com::Variant::String("doc" + std::to_string(records));
    e.record->AddMember(id, std::string("Name"), &name, 0);
    if (e.flat->WriteRecord(id, 0) != 0) {
      std::fprintf(stderr, "WriteRecord failed\n");
      return 0;
    }
    text_bytes += text.size();
    ++records;
  }
  e.flat->SaveDataBase(id, 0);
  std::printf("written: %u records, %.1f MB of UTF-8 text in %.1f s\n", records, text_bytes / kMB, Seconds(start));
  return text_bytes;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = 100;
  std::string vocabulary;
#ifdef QELIX_GLOBAL_VOCABULARY
  vocabulary = QELIX_GLOBAL_VOCABULARY;
#endif
  fs::path folder;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--vocabulary" && i + 1 < argc) {
      vocabulary = argv[++i];
    } else if (a == "--folder" && i + 1 < argc) {
      folder = fs::path(argv[++i]) / ("qx_index_bench." + std::to_string(getpid()));
    } else if (a == "--corpus" && i + 1 < argc) {
      folder = argv[++i];
      keep = true;
    } else {
      megabytes = std::strtoull(a.c_str(), nullptr, 10);
    }
  }
  if (folder.empty()) folder = fs::temp_directory_path() / ("qx_index_bench." + std::to_string(getpid()));
  fs::create_directories(folder);
  setenv("QELIX_HOME", folder.c_str(), 1);
  if (fs::exists(vocabulary)) {
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Vocabs", "global",
                       registry::Value::String(vocabulary));
  } else {
    std::printf("no global vocabulary (%s): every word is indexed by its chunks\n", vocabulary.c_str());
  }

  if (service::EngineStartup() != 0) return 1;
  Engine e;
  if (com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_INPROC_SERVER, &e.flat) != 0) return 1;
  e.record = com::QueryInterface<IKVRRecord>(e.flat);
  e.voc = com::QueryInterface<IKVRVoc>(e.flat);
  e.search = com::QueryInterface<IKVRSearch>(e.flat);
  const std::string db_path = (folder / "bench" / "bench.kvr").string();
  const fs::path text_size_file = folder / "text_bytes.txt";
  base::Credentials credentials = base::MakeCredentials();
  uint32_t id = 0;
  uint64_t text_bytes = 0;
  if (keep && fs::exists(text_size_file) &&
      e.flat->Connect(credentials.login, credentials.password, std::string("bench"), 0, &id) == 0) {
    std::ifstream(text_size_file) >> text_bytes;
    std::printf("reusing the database in %s\n", folder.c_str());
  } else {
    if (e.flat->CreateNew(credentials.login, credentials.password, db_path, std::string("bench"), 0, &id) != 0)
      return 1;
    text_bytes = WriteCorpus(e, id, megabytes << 20);
    if (text_bytes == 0) return 1;
    if (keep) std::ofstream(text_size_file) << text_bytes;
  }
  const uint64_t stored = fs::file_size(db_path);
  uint32_t pages = 0;
  uint32_t records = 0;
  com::QueryInterface<IKVRPage>(e.flat)->GetPageCount(id, &pages);
  e.flat->NumberOfRecords(id, &records);
  std::printf("database: %u records, %.1f MB of UTF-8 text, %.1f MB stored in %u pages\n", records,
              text_bytes / kMB, stored / kMB, pages);
  const double cold = ColdReadSeconds(db_path);
  std::printf("cold sequential read of the main data file: %.2f s, %.0f MB/s\n", cold, stored / kMB / cold);

  auto busy = [&] {
    uint32_t status = 0;
    e.flat->GetDWValue(id, 0, &status);
    return (status & KVR_FLAG_BUSY) != 0;
  };
  std::printf("%-10s %8s %8s %10s %8s %10s %8s %9s %9s %6s\n", "pass", "wall s", "CPU s", "pages/s", "MB/s",
              "pages/CPUs", "MB/CPUs", "RSS0 MB", "peak MB", "result");
  auto run_pass = [&](const char* name, auto start_pass) {
    Evict(db_path);
    ResetPeak();
    const long rss0 = StatusKb("VmRSS:");
    const auto t0 = Clock::now();
    const double cpu0 = CpuSeconds();
    start_pass();
    while (busy()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double s = Seconds(t0);
    const double cpu = CpuSeconds() - cpu0;
    uint32_t code = 0;
    e.flat->GetDWValue(id, 4, &code);
    std::printf("%-10s %8.2f %8.2f %10.0f %8.1f %10.0f %8.1f %9.1f %9.1f %6u\n", name, s, cpu, pages / s,
                stored / kMB / s, pages / cpu, stored / kMB / cpu, rss0 / 1024.0, StatusKb("VmHWM:") / 1024.0, code);
    std::fflush(stdout);
  };
  run_pass("vocabulary", [&] { e.voc->BuildVocabulary(id, 1); });
  uint32_t runs = 0;
  {
    std::ifstream in(folder / "bench" / "benchCoded.vtb", std::ios::binary);
    uint8_t b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    runs = storage::GetU32(b);
  }
  std::printf("runs: %u\n", runs);
  run_pass("index", [&] { e.search->BuildSearcher(id, 1); });
  const uint64_t index_bytes = fs::file_size(storage::CompanionPath(db_path, ".ss"));
  std::printf("index: %.1f MB = %.0f %% of the text (%.0f %% of the stored data)\n", index_bytes / kMB,
              100.0 * index_bytes / text_bytes, 100.0 * index_bytes / stored);

  e.flat->Disconnect(id);
  e = Engine{};
  service::EngineShutdown();
  if (!keep) fs::remove_all(folder);
  return 0;
}
