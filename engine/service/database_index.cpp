/*
 * Opens and closes the index handle held in DatabaseEntry::index, attaching the current global
 * vocabulary before each open, and clears a database's index by closing the handle before deleting
 * its waiting runs.
 */
#include "engine/service/database_index.h"

#include "engine/base/log.h"
#include "engine/index/index_pass.h"
#include "engine/service/catalogue.h"
#include "engine/service/global_vocabulary.h"
#include "engine/storage/page_format.h"

namespace qelix::service {

using base::EngineLog;

int OpenIndex(DatabaseEntry& entry, int open) {
  if (!open) {
    entry.index.reset();
    return 0;
  }
  // An index that is already open is kept as it is, and its vocabulary is not refreshed.
  if (entry.index) return 1;
  entry.vocabulary = CurrentGlobalVocabulary();
  EngineLog("Opening index handle\n");
  std::unique_ptr<index::IndexHandle> handle = index::IndexHandle::Open(
      storage::CompanionPath(FsPath(entry.path), storage::kIndexExt), State().parameters.indexLoadMode != 0);
  if (!handle) {
    EngineLog("Can't open index!\n");
    return 0;
  }
  EngineLog("Index open!\n");
  entry.index = std::move(handle);
  return 1;
}

void ClearIndex(DatabaseEntry& entry) {
  OpenIndex(entry, 0);
  index::RemoveWaitingRuns(FsPath(entry.path));
}

}  // namespace qelix::service
