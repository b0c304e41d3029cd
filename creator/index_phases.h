// The two indexing phases of the creator, run on a database that holds
// records: the vocabulary pass (BuildVocabulary) and the index pass
// (BuildSearcher), each started on the engine's thread and polled for its
// progress until it ends or the cancel flag stops it. A failure shows its
// message and sets the cancel flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "creator/creation.h"
#include "qelix/engine/client.h"

namespace qelix::creator {

struct IndexPhase {
  engine::Connection& db;
  uint32_t poll_interval_ms;
  CreationProgress& progress;
  std::atomic<bool>& cancel;
};

// Both answer the milliseconds the phase took.
uint32_t RunVocabularyPhase(const IndexPhase& phase);
uint32_t RunIndexPhase(const IndexPhase& phase, bool option3);

}  // namespace qelix::creator
