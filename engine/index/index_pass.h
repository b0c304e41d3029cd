// The second indexing pass: the runs left by the vocabulary pass merged in
// levels of 16 (run n of level L + 1 from runs 16n .. 16n + 15 of level L)
// while 48 or more remain, then the index file written from the rest. The
// run count file is read and deleted first; every merged run is deleted
// as soon as it has been used. The engine wraps it with the database's
// status bits, users and progress.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qelix::index {

struct IndexPassInput {
  std::string main_path;  // file-system path of the main data file
  uint32_t pages = 0;     // N, for the progress value
  // The thread marker: running() is read before every merge; stop()
  // clears it after a failed merge.
  std::function<bool()> running;
  std::function<void()> stop;
  std::function<void(uint32_t)> progress;
};

struct IndexPassResult {
  int result = -1;           // 0 once the runs were taken up
  uint32_t result_code = 0;  // 3 when cancelled or a merge or the write failed
};

IndexPassResult RunIndexPass(const IndexPassInput& input);

// Deletes what a vocabulary pass left for the next index pass: the runs
// its run count file names, and that file.
void RemoveWaitingRuns(const std::string& main_path);

}  // namespace qelix::index
