/*
 * Runs the vocabulary and index builds on an engine connection and polls them every
 * poll_interval_ms. Progress is read through DWValue and scaled by the storage page count. Each
 * phase reports to the progress window and checks the shared cancel flag each round, asking the
 * engine to terminate its build when the flag is set. Afterwards each phase reads the engine's
 * stage, and a failure shows a message and sets cancel.
 */
#include "creator/index_phases.h"

#include <chrono>
#include <thread>

#include "creator/engine_values.h"

namespace qelix::creator {
namespace {

using Clock = std::chrono::steady_clock;

// The cast wraps after 2^32 ms, about 49.7 days.
uint32_t Elapsed(Clock::time_point since) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

uint32_t DWValue(const IndexPhase& phase, uint32_t code) { return phase.db.DWValue(code); }

// Storage pages: the builds count their progress in them.
uint32_t PageCount(const IndexPhase& phase) {
  // kStoragePages is the answer unless GetPageCount writes another value.
  uint32_t pages = engine::page_count::kStoragePages;
  phase.db.client().page().GetPageCount(phase.db.id(), &pages);
  return pages;
}

void Pause(const IndexPhase& phase) {
  std::this_thread::sleep_for(std::chrono::milliseconds(phase.poll_interval_ms));
}

void Stop(const IndexPhase& phase, const char* message) {
  phase.progress.Error(message);
  // Setting cancel makes a following phase stop its build early and report no error of its own.
  phase.cancel = true;
}

}  // namespace

uint32_t RunVocabularyPhase(const IndexPhase& phase) {
  const uint32_t pages = PageCount(phase);
  // With no pages, nothing is built and the phase answers 0 ms.
  if (pages == 0) return 0;
  const Clock::time_point start = Clock::now();
  phase.progress.Gauge(0);
  phase.progress.File("");
  phase.progress.Operation("Creating index...");
  phase.progress.Bitmap(kBitmapIndexing);
  phase.db.client().voc().BuildVocabulary(phase.db.id(), 1);
  while (true) {
    Pause(phase);
    if (phase.cancel.load()) {
      phase.db.client().flat().TerminateOperation(phase.db.id(), engine::operation::kStopVocabularyBuild, 0);
      break;
    }
    const uint32_t done = DWValue(phase, engine::value::kVocabularyProgress);
    // Traced: 250 pages done of 1000 gives gauge 250. The position is capped at 1000.
    phase.progress.Gauge(Permille(done, pages));
    if (done >= pages) break;
  }
  // The pass still writes its tables after the last page; the index pass
  // cannot start before it lets go of the database.
  while (DWValue(phase, engine::value::kStatus) & KVR_FLAG_BUSY) Pause(phase);
  const uint32_t elapsed = Elapsed(start);
  // A nonzero stage means the pass failed, but a cancelled pass reports nothing.
  if (DWValue(phase, engine::value::kStage) != 0 && !phase.cancel.load())
    Stop(phase, "Not enough physical memory to create vocabulary! Vocabulary will not be created!");
  return elapsed;
}

uint32_t RunIndexPhase(const IndexPhase& phase, bool option3) {
  const Clock::time_point start = Clock::now();
  phase.progress.Operation("Deflating index...");
  phase.progress.Bitmap(kBitmapDeflating);
  const uint32_t pages = PageCount(phase);
  phase.db.client().search().BuildSearcher(phase.db.id(), option3 ? 3 : 1);
  while (true) {
    Pause(phase);
    // On cancel the loop keeps polling, and asks to terminate each round, until the engine is no
    // longer busy.
    if (!(DWValue(phase, engine::value::kStatus) & KVR_FLAG_BUSY)) break;
    phase.progress.Gauge(Permille(DWValue(phase, engine::value::kIndexProgress), pages));
    if (phase.cancel.load())
      phase.db.client().flat().TerminateOperation(phase.db.id(), engine::operation::kStopIndexBuild, 0);
  }
  const uint32_t elapsed = Elapsed(start);
  // Stages 1 to 4 have messages; 0 and any other stage give null, so nothing is shown.
  const char* error = IndexErrorMessage(DWValue(phase, engine::value::kStage));
  if (error && !phase.cancel.load()) Stop(phase, error);
  return elapsed;
}

}  // namespace qelix::creator
