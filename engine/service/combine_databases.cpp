// The combine thread. It takes the engine lock only to read or change the
// catalogue entries; the index merge and the page copy run without it, on
// files of their own. After every unlocked stretch it finds its entries
// again by address, so a database deleted meanwhile ends the combine.
#include "engine/service/combine_databases.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/base/log.h"
#include "engine/index/combine.h"
#include "engine/index/index_format.h"
#include "engine/memory/physical_memory.h"
#include "engine/service/catalogue.h"
#include "engine/service/combine_copy.h"
#include "engine/service/combine_progress.h"
#include "engine/service/database_index.h"
#include "engine/storage/page_format.h"
#include "qelix/engine/kvr.h"

namespace qelix::service {

namespace {

using base::EngineLog;
using storage::kPageSize;
using storage::PagePointer;

constexpr size_t kStackBytes = 1000000;
constexpr uint32_t kRunningBits = 0x1C;
constexpr uint32_t kWriteFailedStage = 2;
// The copy buffer is a quarter of the available memory, but no larger than
// this: a bigger buffer only holds memory longer without copying faster.
constexpr uint64_t kMaxCopyBuffer = uint64_t{64} << 20;

struct CombineJob {
  DatabaseEntry* first;
  DatabaseEntry* second;
  DatabaseEntry* target;
  uint32_t flags;
};

int CatalogueIndexOf(const DatabaseEntry* entry) {
  auto& catalogue = State().catalogue;
  for (size_t i = 0; i < catalogue.size(); ++i)
    if (catalogue[i].get() == entry) return static_cast<int>(i);
  return -1;
}
bool Listed(const DatabaseEntry* entry) { return CatalogueIndexOf(entry) >= 0; }

bool CanBeSource(const DatabaseEntry& entry) {
  return entry.is_open() && entry.files->record_count() > 0 &&
         !(entry.status & (KVR_FLAG_BUSY | KVR_FLAG_NOREAD));
}

// A file of the combine's own; closes itself.
struct Fd {
  int fd;
  Fd(const std::string& path, int flags) : fd(::open(path.c_str(), flags | O_CLOEXEC)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

uint64_t SizeOf(int fd) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// What the thread works with once its databases are ordered and owned.
struct Plan {
  DatabaseEntry* a = nullptr;  // its records come first
  DatabaseEntry* b = nullptr;  // its records follow A's
  DatabaseEntry* n = nullptr;  // the target
  std::vector<PagePointer> a_records, b_records;
  uint32_t total = 0;      // sA + sB pages
  uint64_t shift = 0;      // bytes by which B's records move
  std::string a_main, b_main, n_main;
  uint64_t a_bytes = 0, b_bytes = 0;
};

class Combiner {
 public:
  explicit Combiner(const CombineJob& job) : job_(job) {}
  void Run();

 private:
  bool StillListed() const { return Listed(p_.a) && Listed(p_.b) && Listed(p_.n); }
  bool Prepare();
  void MergeIndexes(const CombineProgress& progress);
  int CopyPages(const CombineProgress& progress);
  void UndoWrite(int error);
  void AppendB();
  void MergeAttachedData();
  void Finish();

  CombineJob job_;
  Plan p_;
  std::vector<DatabaseEntry*> users_;  // the users this thread added
  bool failed_ = false;
  uint64_t n_size_before_ = 0;  // N's main data file before B's pages, when N is A
};

// Steps 1-3: order the sources, take users, mark the databases.
bool Combiner::Prepare() {
  DatabaseEntry* first = job_.first;
  DatabaseEntry* second = job_.second;
  p_.n = job_.target;
  if (p_.n == second && p_.n != first) {
    p_.a = second;
    p_.b = first;
  } else if (p_.n == first) {
    p_.a = first;
    p_.b = second;
  } else {
    const bool second_larger = storage::DatabaseFiles::FileSize(FsPath(second->path)) >
                               storage::DatabaseFiles::FileSize(FsPath(first->path));
    p_.a = second_larger ? second : first;
    p_.b = second_larger ? first : second;
  }
  std::vector<DatabaseEntry*> owners = {p_.a, p_.b};
  if (p_.n != p_.a && p_.n != p_.b) owners.push_back(p_.n);
  for (DatabaseEntry* e : owners) {
    if (OpenDatabase(e->name) < 0) return false;
    users_.push_back(e);
  }
  storage::DatabaseFiles& fa = *p_.a->files;
  storage::DatabaseFiles& fb = *p_.b->files;
  if (fa.record_count() == 0 || fb.record_count() == 0) return false;
  p_.a_records.assign(fa.page_pointers().begin(), fa.page_pointers().end());
  p_.b_records.assign(fb.page_pointers().begin(), fb.page_pointers().end());
  p_.total = fa.page_count() + fb.page_count();
  p_.a->stage = 0;
  p_.n->stage = 0;
  p_.n->indexProgress = 0;
  for (DatabaseEntry* e : {p_.a, p_.b, p_.n}) {
    e->status |= kRunningBits;
    OpenIndex(*e, 0);
    e->vocabulary.reset();
  }
  const PagePointer& last = p_.a_records.back();
  p_.shift = last.offset + last.size - kPageSize;
  p_.a_main = FsPath(p_.a->path);
  p_.b_main = FsPath(p_.b->path);
  p_.n_main = FsPath(p_.n->path);
  p_.a_bytes = storage::DatabaseFiles::FileSize(p_.a_main);
  p_.b_bytes = storage::DatabaseFiles::FileSize(p_.b_main);
  return true;
}

// Step 6, without the lock.
void Combiner::MergeIndexes(const CombineProgress& progress) {
  EngineLog("Combining indexes files...\n");
  const std::string n_index = storage::CompanionPath(p_.n_main, storage::kIndexExt);
  const std::string merged = index::RunPath(p_.n_main, 0, 0);
  if (!index::CombineIndexFiles(storage::CompanionPath(p_.a_main, storage::kIndexExt),
                                storage::CompanionPath(p_.b_main, storage::kIndexExt), merged, p_.shift,
                                &p_.n->indexProgress, progress.merge_cap()))
    EngineLog("Error occured while combining indexes!\n");
  ::unlink(n_index.c_str());
  ::rename(merged.c_str(), n_index.c_str());
  if (job_.flags & kCombineDeleteSources) {
    if (p_.a != p_.n) ::unlink(storage::CompanionPath(p_.a_main, storage::kIndexExt).c_str());
    if (p_.b != p_.n) ::unlink(storage::CompanionPath(p_.b_main, storage::kIndexExt).c_str());
  }
}

// Step 7: A's pages (unless N is A) and then B's into N's main data file.
// Answers 0 or the system error of the failed read or write.
int Combiner::CopyPages(const CombineProgress& progress) {
  EngineLog("Combining .kvr files\n");
  uint64_t a_pages = 0;
  for (const PagePointer& r : p_.a_records) a_pages += storage::RoundUpToPage(r.size) / kPageSize;
  uint64_t b_pages = 0;
  for (const PagePointer& r : p_.b_records) b_pages += storage::RoundUpToPage(r.size) / kPageSize;
  const bool copy_a = p_.a != p_.n;
  const uint64_t needed = (b_pages + (copy_a ? a_pages : 0)) * kPageSize;

  uint64_t available = 0;
  memory::CheckMemory(0, &available);
  uint64_t buffer_bytes = std::min({available / 4, kMaxCopyBuffer, needed}) / kPageSize * kPageSize;
  memory::Array<uint8_t> buffer;
  if (!buffer.Resize(std::max<uint64_t>(buffer_bytes, kPageSize)) && !buffer.Resize(kPageSize)) return ENOMEM;

  Fd n(p_.n_main, O_RDWR);
  if (n.fd < 0) return errno;
  uint64_t copied_before = 0;
  auto report = [&](uint64_t done) { p_.n->indexProgress = progress.AfterCopying(copied_before + done); };

  if (copy_a) {
    {
      EngineLock lock = LockEngine();
      if (!StillListed()) return ENOENT;
      p_.n->files->Save();
      if (!p_.n->files->DropAllRecords()) return EIO;
    }
    Fd a(p_.a_main, O_RDONLY);
    if (a.fd < 0) return errno;
    if (int error = CopyPageRuns(a.fd, kPageSize, n.fd, kPageSize, a_pages * kPageSize, buffer, report))
      return error;
    copied_before = a_pages * kPageSize;
    EngineLock lock = LockEngine();
    if (!StillListed()) return ENOENT;
    if (!p_.n->files->AppendPagePointers(p_.a_records)) return ENOMEM;
  }
  Fd b(p_.b_main, O_RDONLY);
  if (b.fd < 0) return errno;
  n_size_before_ = SizeOf(n.fd);
  return CopyPageRuns(b.fd, kPageSize, n.fd, storage::RoundUpToPage(n_size_before_), b_pages * kPageSize, buffer,
                      report);
}

// A write failure: a new target is emptied; a target that is itself a
// source loses only the pages written for B, so its own records stay.
void Combiner::UndoWrite(int error) {
  EngineLog("Error writing file 0x%x\n", static_cast<unsigned>(error));
  failed_ = true;
  p_.n->stage = kWriteFailedStage;
  storage::DatabaseFiles& files = *p_.n->files;
  if (p_.n == p_.a) {
    Fd n(p_.n_main, O_RDWR);
    if (n.fd >= 0 && n_size_before_ > 0 && ::ftruncate(n.fd, static_cast<off_t>(n_size_before_)) != 0)
      EngineLog("Error writing file 0x%x\n", static_cast<unsigned>(errno));
  } else {
    files.DropAllRecords();
  }
  files.Save();
}

// Step 8: B's entries behind the last one of N, as if B's records lay back
// to back.
void Combiner::AppendB() {
  EngineLog("Combinig page pointers .dbp\n");
  storage::DatabaseFiles& files = *p_.n->files;
  const std::span<const PagePointer> existing = files.page_pointers();
  uint64_t next = existing.empty() ? kPageSize : existing.back().offset + existing.back().size;
  std::vector<PagePointer> appended;
  appended.reserve(p_.b_records.size());
  for (const PagePointer& r : p_.b_records) {
    appended.push_back(PagePointer{next, r.size, 0});
    next += r.size;
  }
  if (!files.AppendPagePointers(appended)) failed_ = true;
}

// Step 9. A data copy that fails keeps the sources: deleting them would
// lose what the target lacks.
void Combiner::MergeAttachedData() {
  EngineLog("Combinig data files .mds\n");
  storage::AttachedData* target = p_.n->attachedData.get();
  if (!target) {
    EngineLog("Error: datafile is NULL!\n");
    if (p_.a->attachedData || p_.b->attachedData) failed_ = true;
    return;
  }
  for (DatabaseEntry* source : {p_.a, p_.b}) {
    if (source == p_.n || !source->attachedData) continue;
    if (source == p_.b && p_.a == p_.b) break;
    if (!target->CopyFrom(*source->attachedData)) failed_ = true;
  }
}

// Steps 11-13.
void Combiner::Finish() {
  for (DatabaseEntry* e : users_)
    if (int index = CatalogueIndexOf(e); index >= 0) CloseDatabase(static_cast<uint32_t>(index));
  for (DatabaseEntry* e : {p_.a, p_.b, p_.n})
    if (e && Listed(e)) e->status = 0;
  if (!failed_ && (job_.flags & kCombineDeleteSources)) {
    for (DatabaseEntry* e : {p_.a, p_.b})
      if (e != p_.n)
        if (int index = CatalogueIndexOf(e); index >= 0) DeleteDatabase(static_cast<uint32_t>(index), true);
  }
  if (Listed(p_.n)) {
    p_.n->indexProgress = p_.total;
    p_.n->indexThreadMarker = 0;
  }
  if (failed_) EngineLog("Combining is not finished because of error!\n");
}

void Combiner::Run() {
  EngineLock lock = LockEngine();
  if (!Listed(job_.first) || !Listed(job_.second) || !Listed(job_.target)) {
    for (DatabaseEntry* e : {job_.first, job_.second, job_.target})
      if (Listed(e)) e->status = 0;
    return;
  }
  if (!Prepare()) {
    failed_ = true;
    Finish();
    return;
  }
  const CombineProgress progress(p_.total, p_.a_bytes, p_.b_bytes, p_.n == p_.a);
  lock.unlock();

  MergeIndexes(progress);
  const int error = CopyPages(progress);

  lock.lock();
  if (!StillListed()) {
    failed_ = true;
  } else if (error) {
    UndoWrite(error);
  } else {
    AppendB();
    MergeAttachedData();
    p_.n->flags = p_.a->flags;
    p_.n->files->set_flags(p_.a->flags);
    p_.n->files->Save();
  }
  Finish();
}

void* CombineThread(void* raw) {
  const CombineJob job = *static_cast<CombineJob*>(raw);
  delete static_cast<CombineJob*>(raw);
  Combiner(job).Run();
  return nullptr;
}

}  // namespace

void StartCombine(DatabaseEntry& first, DatabaseEntry& second, DatabaseEntry& target, uint32_t flags) {
  if (!CanBeSource(first) || !CanBeSource(second) || (target.status & KVR_FLAG_BUSY)) return;
  const uint32_t before[3] = {first.status, second.status, target.status};
  target.indexProgress = 0;
  first.status |= KVR_FLAG_BUSY;
  second.status |= KVR_FLAG_BUSY;
  target.status |= KVR_FLAG_BUSY;
  EngineLog("Combining DataBases width %d and %d records\n", static_cast<int>(first.files->record_count()),
            static_cast<int>(second.files->record_count()));

  auto* job = new CombineJob{&first, &second, &target, flags};
  const uint32_t marker = NewThreadMarker();
  target.indexThreadMarker = marker;
  pthread_attr_t attr;
  pthread_t handle{};
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&handle, &attr, CombineThread, job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    delete job;
    target.indexThreadMarker = 0;
    first.status = before[0];
    second.status = before[1];
    target.status = before[2];
    return;
  }
  EngineLog("Starting comb. asynchronially (thread: 0x%8.8x,id : %0x%8.8x)...\n", static_cast<unsigned>(handle),
            0u, marker);
}

}  // namespace qelix::service
