// What the indexing methods (methods_index.cpp) offer the rest of the
// engine, and the one thing they take from the vocabulary methods. All
// are called with the engine lock held.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/index/index_handle.h"
#include "engine/service/engine_state.h"

namespace qelix::vocab {
class Vocabulary;
}

namespace qelix::service {

// open = 1: opens the database's index unless it is open (attaching the
// global vocabulary first) and answers 1, or 0 when the file cannot be
// opened; open = 0: closes it and answers 0.
int OpenIndex(DatabaseEntry& entry, int open);
// The database's open index, or null.
std::shared_ptr<const index::IndexHandle> IndexOf(const DatabaseEntry& entry);

// ClearDataBase, before the files are emptied: closes the index and
// deletes the runs waiting for an index pass, so that nothing of the old
// contents can be searched or indexed again.
void OnDatabaseClearing(DatabaseEntry& entry);

// Engine shutdown: asks every running vocabulary or index build to stop
// (as TerminateOperation does) and waits, with `lock` released, until all
// have ended; answers with `lock` held again and no build running.
void StopBuilds(EngineLock& lock);

// The global vocabulary, loaded when it is not (methods_vocab.cpp); null
// when none can be loaded.
std::shared_ptr<const vocab::Vocabulary> CurrentGlobalVocabulary();

}  // namespace qelix::service
