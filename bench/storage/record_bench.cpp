// Appends records of 2-20 KB of text through the engine's record methods
// (Create, SetContents, AddMember, WriteRecord), then reads them back in
// random order (ReadRecordAsText reads the whole stored record). Prints
// records/s and MB/s for both, and for comparison the same bytes written
// with plain sequential write() and appended through the storage layer
// directly (DatabaseFiles, no interface text conversion); then the peak
// resident memory.
//
//   storage_bench [records] [folder] [--no-codec]
//
// Defaults: 100000 records in $TMPDIR. The engine writes them twice: first
// with no vocabulary registered (contents stored as text pages), then with
// the build's global vocabulary installed (contents encoded), which is the
// database the reads use. With --no-codec the engine's contents codec is
// taken out and only the second run is made, without encoding.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "qelix/engine/kvr.h"
#include "common/registry/registry.h"
#include "qelix/engine/handshake.h"
#include "engine/service/engine.h"
#include "engine/service/global_vocabulary.h"
#include "engine/service/engine_state.h"
#include "engine/storage/database_files.h"
#include "engine/storage/page_format.h"

namespace fs = std::filesystem;
using namespace qelix;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// CPU seconds of this process (user + system): on a shared, loaded
// machine these say more than the wall clock.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

std::string MakeText(std::mt19937& rng, size_t size) {
  static const char* const kWords[] = {"storage", "record", "page", "index", "vocabulary",
                                       "document", "search", "engine", "text", "поиск",
                                       "документ", "страница", "the", "of", "and"};
  std::string text;
  while (text.size() < size) {
    text += kWords[rng() % std::size(kWords)];
    text += rng() % 12 == 0 ? ".\n" : " ";
  }
  text.resize(size);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  return text;
}

// Drops the file's pages from the page cache so reads go to the disk.
void Evict(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t count = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 100000;
  const fs::path folder =
      (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) / ("qx_storage_bench." +
                                                                    std::to_string(getpid()));
  fs::create_directories(folder);
  setenv("QELIX_HOME", folder.c_str(), 1);
  if (service::EngineStartup() != 0) {
    std::fprintf(stderr, "engine start-up failed\n");
    return 1;
  }

  const bool no_codec = argc > 3 && std::string(argv[3]) == "--no-codec";
  if (no_codec) service::State().contentsCodec = nullptr;

  std::shared_ptr<IKVRFlat> flat;
  if (com::CreateInstance(CLSID_KVRFlat, com::CLSCTX_INPROC_SERVER, &flat) != 0) {
    std::fprintf(stderr, "cannot create KVRFlat\n");
    return 1;
  }
  auto record = com::QueryInterface<IKVRRecord>(flat);
  const std::string db_path = (folder / "bench" / "bench.kvr").string();
  base::Credentials credentials = base::MakeCredentials();
  uint32_t id = 0;
  if (flat->CreateNew(credentials.login, credentials.password, db_path, std::string("bench"), 0,
                      &id) != 0) {
    std::fprintf(stderr, "cannot create the database\n");
    return 1;
  }

  // The texts are made up front so that only the engine is timed.
  std::mt19937 rng(42);
  std::vector<std::string> texts(count);
  for (auto& t : texts) t = MakeText(rng, 2048 + rng() % (18 * 1024));
  const uint64_t text_bytes =
      std::accumulate(texts.begin(), texts.end(), uint64_t{0},
                      [](uint64_t sum, const std::string& t) { return sum + t.size(); });

  // The same bytes as the engine will store (a header page plus the text
  // rounded to pages, per record) with plain sequential write() calls on
  // the same disk, synced at the end like the engine's run below.
  const std::string raw_path = (folder / "raw.bin").string();
  std::vector<char> chunk(24 * 1024, 'x');
  auto start = Clock::now();
  double cpu = CpuSeconds();
  int fd = open(raw_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (uint32_t i = 0; i < count; ++i) {
    size_t n = storage::RoundUpToPage(texts[i].size()) + storage::kPageSize;
    if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) break;
  }
  fdatasync(fd);
  close(fd);
  const double raw_s = Seconds(start);
  const double raw_cpu = CpuSeconds() - cpu;
  fs::remove(raw_path);

  // The storage layer alone: the same record bytes appended through
  // DatabaseFiles, without the interface's text conversion.
  const std::string layer_path = (folder / "layer" / "layer.kvr").string();
  double layer_s = 0, layer_cpu = 0;
  {
    storage::DatabaseFiles layer(layer_path, "layer");
    layer.Open();
    std::string bytes;
    start = Clock::now();
    cpu = CpuSeconds();
    for (uint32_t i = 0; i < count; ++i) {
      bytes.assign(storage::kPageSize + storage::RoundUpToPage(texts[i].size()), ' ');
      if (!layer.AppendRecord(bytes)) {
        std::fprintf(stderr, "AppendRecord failed at %u\n", i);
        return 1;
      }
    }
    layer.Save();
    Evict(layer_path);
    layer_s = Seconds(start);
    layer_cpu = CpuSeconds() - cpu;
  }
  fs::remove_all(folder / "layer");

  // The engine's record methods, as a writer calls them; `db` is a
  // connection to a fresh database.
  auto write_all = [&](uint32_t db, const std::string& path, double* seconds, double* cpu_seconds) {
    auto t0 = Clock::now();
    double c0 = CpuSeconds();
    for (uint32_t i = 0; i < count; ++i) {
      record->Create(db, std::string("Document"), 0);
      record->SetContents(db, texts[i], 0);
      com::Variant name = com::Variant::String("/bench/doc" + std::to_string(i) + ".txt");
      com::Variant size = com::Variant::I4(static_cast<int32_t>(texts[i].size()));
      record->AddMember(db, std::string("FileName"), &name, 0);
      record->AddMember(db, std::string("Size"), &size, 0);
      if (flat->WriteRecord(db, 0) != 0) {
        std::fprintf(stderr, "WriteRecord failed at %u\n", i);
        std::exit(1);
      }
    }
    flat->SaveDataBase(db, 0);
    Evict(path);  // syncs the main data file
    *seconds = Seconds(t0);
    *cpu_seconds = CpuSeconds() - c0;
  };

  // Without a vocabulary (none registered): the contents stay text, and
  // every record asks the registry for one and logs that there is none.
  double plain_s = 0, plain_cpu = 0;
  uint64_t plain_stored = 0;
  if (!no_codec) {
    const std::string plain_path = (folder / "plain" / "plain.kvr").string();
    uint32_t plain_id = 0;
    credentials = base::MakeCredentials();  // they are good for a short time only
    if (flat->CreateNew(credentials.login, credentials.password, plain_path, std::string("plain"), 0,
                        &plain_id) != 0) {
      std::fprintf(stderr, "cannot create the database\n");
      return 1;
    }
    write_all(plain_id, plain_path, &plain_s, &plain_cpu);
    plain_stored = fs::file_size(plain_path) - storage::kPageSize;
    flat->Disconnect(plain_id);
    fs::remove_all(folder / "plain");
  }

  // The product's configuration: the global vocabulary installed.
  bool with_vocabulary = false;
#ifdef QELIX_GLOBAL_VOCABULARY
  if (!no_codec && fs::exists(QELIX_GLOBAL_VOCABULARY)) {
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Vocabs", "global",
                       registry::Value::String(QELIX_GLOBAL_VOCABULARY));
    service::EngineLock lock = service::LockEngine();
    service::LoadGlobalVocabularies();
    with_vocabulary = true;
  }
#endif
  double write_s = 0, write_cpu = 0;
  write_all(id, db_path, &write_s, &write_cpu);
  const uint64_t stored = fs::file_size(db_path) - storage::kPageSize;

  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  auto read_all = [&](double* seconds, double* cpu_seconds) {
    std::string text;
    auto t0 = Clock::now();
    double c0 = CpuSeconds();
    for (uint32_t n : order) {
      if (flat->ReadRecordAsText(id, n, &text) != 0 || text.empty()) {
        std::fprintf(stderr, "ReadRecordAsText failed at %u\n", n);
        std::exit(1);
      }
    }
    *seconds = Seconds(t0);
    *cpu_seconds = CpuSeconds() - c0;
  };
  // The write phase ended with the file evicted: the first pass reads
  // from the disk, the second from the page cache.
  double warm_s = 0, cold_s = 0, warm_cpu = 0, cold_cpu = 0;
  read_all(&cold_s, &cold_cpu);
  read_all(&warm_s, &warm_cpu);

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const double mb = 1024.0 * 1024.0;
  std::printf("records: %u, text %.1f MB, stored %.1f MB\n", count, text_bytes / mb, stored / mb);
  std::printf("%-22s %10s %9s %8s %8s\n", "", "records/s", "MB/s", "wall s", "cpu s");
  auto row = [&](const char* what, double wall, double cpu_s) {
    std::printf("%-22s %10.0f %9.1f %8.2f %8.2f\n", what, count / wall, stored / mb / wall, wall,
                cpu_s);
  };
  row(with_vocabulary ? "write, engine + voc" : "write, engine", write_s, write_cpu);
  if (plain_s > 0) {
    std::printf("%-22s %10.0f %9.1f %8.2f %8.2f   (text pages, %.1f MB stored)\n", "write, engine no voc",
                count / plain_s, plain_stored / mb / plain_s, plain_s, plain_cpu, plain_stored / mb);
  }
  row("write, raw write()", raw_s, raw_cpu);
  row("write, storage layer", layer_s, layer_cpu);
  row("random read, disk", cold_s, cold_cpu);
  row("random read, cached", warm_s, warm_cpu);
  std::printf("write time against raw write(): engine %.2fx, storage layer %.2fx (wall); "
              "CPU time: engine %.2fx, storage layer %.2fx\n",
              write_s / raw_s, layer_s / raw_s, write_cpu / raw_cpu, layer_cpu / raw_cpu);
  std::printf("peak resident memory: %.1f MB (texts held in memory: %.1f MB)\n",
              usage.ru_maxrss / 1024.0, text_bytes / mb);

  flat->Disconnect(id);
  record.reset();
  flat.reset();
  service::EngineShutdown();
  fs::remove_all(folder);
  return 0;
}
