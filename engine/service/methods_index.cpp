// Indexing methods of KVRFlat: BuildVocabulary and BuildSearcher with
// their build threads.
//
// A build owns its database through the status bits: the starter sets
// 0x16, the thread holds 0x1E (vocabulary) or 0x1C (index) and restores
// the status the database had before the start. The thread takes the
// engine lock only to read or change the entry; the pages, runs and index
// file are worked on without it. It finds its entry again by address after
// every unlocked stretch, so a database deleted meanwhile ends the build.
// Engine shutdown stops the builds and waits until every one has let go
// of the engine's state.
#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "engine/base/log.h"
#include "engine/index/field_table.h"
#include "engine/index/index_format.h"
#include "engine/index/index_pass.h"
#include "engine/index/vocabulary_pass.h"
#include "engine/service/catalogue.h"
#include "engine/service/connections.h"
#include "engine/service/database_index.h"
#include "engine/service/frame.h"
#include "engine/service/global_vocabulary.h"
#include "engine/service/index_builds.h"
#include "engine/service/kvrflat.h"

namespace qelix::service {

namespace {

using base::EngineLog;

constexpr size_t kBuildStackBytes = 1000000;
constexpr uint32_t kStartBits = 0x16;
constexpr uint32_t kVocabularyBits = 0x1E;
constexpr uint32_t kIndexBits = 0x1C;

// The builds running now, on their threads or in a caller's thread.
struct RunningBuilds {
  std::mutex mutex;
  std::condition_variable none;
  int count = 0;
};

RunningBuilds& Running() {
  static RunningBuilds running;
  return running;
}

void BuildStarted() {
  std::lock_guard lock(Running().mutex);
  ++Running().count;
}

// Called once the build no longer touches engine state.
void BuildEnded() {
  RunningBuilds& r = Running();
  std::lock_guard lock(r.mutex);
  if (--r.count == 0) r.none.notify_all();
}

// The entry if it is still in the catalogue.
DatabaseEntry* StillListed(DatabaseEntry* entry) {
  for (auto& e : State().catalogue)
    if (e.get() == entry) return entry;
  return nullptr;
}

int IndexOfEntry(const DatabaseEntry* entry) {
  auto& catalogue = State().catalogue;
  for (size_t i = 0; i < catalogue.size(); ++i)
    if (catalogue[i].get() == entry) return static_cast<int>(i);
  return -1;
}

bool CanStart(const DatabaseEntry& entry) {
  return entry.is_open() && entry.files->record_count() > 0 && !(entry.status & KVR_FLAG_BUSY);
}

// The parameter block handed to a build thread, which frees it.
struct BuildParameters {
  DatabaseEntry* entry;
  uint32_t flags;
  uint32_t status_before;  // the status before the starter's bits
};

// Runs `body` on a detached thread with the build stack size; false when
// the thread cannot be made. `handle` receives the thread's handle.
bool StartThread(void* (*body)(void*), BuildParameters* params, pthread_t* handle) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kBuildStackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const bool ok = pthread_create(handle, &attr, body, params) == 0;
  pthread_attr_destroy(&attr);
  return ok;
}

void CloseFilesKeepingUsers(DatabaseEntry& entry) {
  OpenIndex(entry, 0);
  entry.files->Close();
}

void VocabularyBuild(BuildParameters params) {
  DatabaseEntry* entry = params.entry;
  index::VocabularyPassInput input;
  uint32_t remembered = 0;
  {
    EngineLock lock = LockEngine();
    if (!StillListed(entry)) return;
    if (!entry->is_open()) {
      entry->status = StatusAfterBuild(*entry, params.status_before) & ~KVR_FLAG_BUSY;
      entry->vocabularyThreadMarker = 0;
      return;
    }
    entry->vocabularyProgress = 0;
    entry->stage = 0;
    ++entry->userCount;
    OpenIndex(*entry, 0);
    entry->vocabulary.reset();
    remembered = params.status_before;
    entry->status |= kVocabularyBits;
    input.vocabulary = CurrentGlobalVocabulary();
    input.main_path = FsPath(entry->path);
    input.pages = entry->files->OpenPageReader();
    for (uint32_t r = 0; r < entry->files->record_count(); ++r)
      input.record_sizes.push_back(entry->files->Locate(r).size);
    input.cancelled = [entry] { return entry->vocabularyThreadMarker == 0; };
    input.progress = [entry](uint32_t pages) { entry->vocabularyProgress = pages; };
  }
  index::VocabularyPassResult result = index::RunVocabularyPass(input);

  EngineLock lock = LockEngine();
  if (!StillListed(entry)) return;
  entry->stage = result.result_code;
  bool user_removed = false;
  if (result.tables_built && entry->is_open()) {
    entry->files->SetRealPages(result.tables.record_starts, result.tables.page_offsets);
    entry->files->SetDateList(std::move(result.tables.dates));
  }
  if (result.result == 0 && entry->is_open()) {
    entry->flags |= storage::kFlagContentsEncoded;
    entry->files->set_flags(entry->flags);
    entry->files->Save();
    CloseFilesKeepingUsers(*entry);
    --entry->userCount;
    user_removed = true;
    if (entry->userCount > 0) entry->files->Open();
    EngineLog("End\n");
  }
  entry->status = StatusAfterBuild(*entry, remembered) & ~KVR_FLAG_BUSY;
  entry->vocabularyProgress = result.pages;
  if (!user_removed && entry->userCount > 0) --entry->userCount;
  entry->vocabularyThreadMarker = 0;
}

void IndexBuild(BuildParameters params) {
  DatabaseEntry* entry = params.entry;
  index::IndexPassInput input;
  uint32_t remembered = 0;
  {
    EngineLock lock = LockEngine();
    if (!StillListed(entry)) return;
    if (entry->userCount++ == 0 && !entry->files->Open()) {
      entry->userCount = 0;
      entry->status = StatusAfterBuild(*entry, params.status_before) & ~KVR_FLAG_BUSY;
      entry->indexThreadMarker = 0;
      return;
    }
    input.pages = entry->files->page_count();
    entry->stage = 0;
    entry->indexProgress = 0;
    OpenIndex(*entry, 0);
    entry->vocabulary.reset();
    remembered = params.status_before & ~KVR_FLAG_BUSY;
    entry->status |= kIndexBits;
    input.main_path = FsPath(entry->path);
    input.running = [entry] { return entry->indexThreadMarker != 0; };
    input.stop = [entry] { entry->indexThreadMarker = 0; };
    input.progress = [entry](uint32_t pages) { entry->indexProgress = pages; };
  }
  const index::IndexPassResult result = index::RunIndexPass(input);

  EngineLock lock = LockEngine();
  if (!StillListed(entry)) return;
  bool user_removed = false;
  if (result.result == 0) {
    entry->stage = result.result_code;
    CurrentGlobalVocabulary();
    if (--entry->userCount == 0) CloseFilesKeepingUsers(*entry);
    user_removed = true;
    EngineLog("End\n");
  }
  entry->status = StatusAfterBuild(*entry, remembered) & ~KVR_FLAG_BUSY;
  entry->indexProgress = input.pages;
  if (!user_removed && entry->userCount > 0 && --entry->userCount == 0) CloseFilesKeepingUsers(*entry);
  entry->indexThreadMarker = 0;
}

void* VocabularyThread(void* raw) {
  BuildParameters params = *static_cast<BuildParameters*>(raw);
  delete static_cast<BuildParameters*>(raw);
  VocabularyBuild(params);
  BuildEnded();
  return nullptr;
}

void* IndexThread(void* raw) {
  BuildParameters params = *static_cast<BuildParameters*>(raw);
  delete static_cast<BuildParameters*>(raw);
  IndexBuild(params);
  BuildEnded();
  return nullptr;
}

// Starts a build thread for `entry` as both methods do; the starter's log
// lines name the build ("Voc" / "Assoc", "voc" / "assoc").
void StartBuild(DatabaseEntry& entry, uint32_t flags, bool vocabulary) {
  const int index = IndexOfEntry(&entry);
  const uint32_t status_before = entry.status;
  std::atomic<uint32_t>& progress = vocabulary ? entry.vocabularyProgress : entry.indexProgress;
  std::atomic<uint32_t>& marker = vocabulary ? entry.vocabularyThreadMarker : entry.indexThreadMarker;
  progress = 0;
  auto* params = new BuildParameters{&entry, flags, status_before};
  entry.status |= kStartBits;
  EngineLog(vocabulary ? "Creating Voc by %d records in nDB: %d\n" : "Creating Assoc by %d records in nDB: %d\n",
            static_cast<int>(entry.files->record_count()), index);
  const uint32_t id = NewThreadMarker();
  marker = id;
  pthread_t handle{};
  BuildStarted();
  if (!StartThread(vocabulary ? VocabularyThread : IndexThread, params, &handle)) {
    BuildEnded();
    delete params;
    marker = 0;
    entry.status = status_before;
    return;
  }
  EngineLog(vocabulary ? "Starting voc asynchronially (thread: 0x%8.8x,id : %0x%8.8x)...\n"
                       : "Starting assoc asynchronially (thread: 0x%8.8x,id : %0x%8.8x)...\n",
            static_cast<unsigned>(handle), 0u, id);
}

}  // namespace

void StopBuilds(EngineLock& lock) {
  RunningBuilds& r = Running();
  for (;;) {
    for (auto& entry : State().catalogue) {
      entry->vocabularyThreadMarker = 0;
      entry->indexThreadMarker = 0;
    }
    std::unique_lock running(r.mutex);
    // With the engine lock held and none running, none can start.
    if (r.count == 0) return;
    lock.unlock();
    r.none.wait(running, [&r] { return r.count == 0; });
    running.unlock();
    lock.lock();
  }
}

HRESULT KVRFlat::BuildVocabulary(uint32_t Id, uint32_t Flags) {
  EngineLog("BUILDVOC\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return com::E_ACCESSDENIED;
  DatabaseEntry* entry = CurrentDatabase(*c);
  if (!entry || !CanStart(*entry)) return 0;
  if (Flags & 0x1) {
    StartBuild(*entry, Flags, true);
    return 0;
  }
  // In the caller's thread: the pass takes the lock itself.
  entry->vocabularyThreadMarker = NewThreadMarker();
  const BuildParameters params{entry, Flags, entry->status};
  entry->status |= KVR_FLAG_BUSY;  // no other build may start meanwhile
  BuildStarted();
  lock.unlock();
  VocabularyBuild(params);
  BuildEnded();
  return 0;
}

HRESULT KVRFlat::BuildSearcher(uint32_t Id, uint32_t Flags) {
  EngineLog("BUILDSRCH\n");
  EngineLock lock = LockEngine();
  ConnectionEntry* c = LookupConnection(Id, lock);
  if (!c) return 0;
  DatabaseEntry* entry = CurrentDatabase(*c);
  if (entry && CanStart(*entry)) StartBuild(*entry, Flags, false);
  return 0;
}

}  // namespace qelix::service
