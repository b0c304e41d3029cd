/*
 * Runs the second indexing pass. It reads and deletes the run count file, then merges the
 * vocabulary pass's level-0 runs sixteen at a time into higher levels until fewer than 48 remain.
 * The remaining runs go to WriteIndex, which builds the index file. Each merge checks the caller's
 * running() marker first and deletes its inputs whether or not it ran, and progress is reported
 * once per merge that ran.
 */
#include "engine/index/index_pass.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/base/log.h"
#include "engine/index/index_format.h"
#include "engine/index/run_merge.h"
#include "engine/index/vocabulary_pass.h"
#include "engine/storage/page_format.h"

namespace qelix::index {

namespace {

using base::EngineLog;

constexpr uint32_t kFanIn = 16;

// The count file is deleted as soon as it is read, so its runs are taken up only once. A file
// shorter than 8 bytes yields 0 for each missing count, and RunIndexPass rejects a zero count.
bool ReadRunCount(const std::string& path, uint32_t* runs, uint32_t* groups) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t bytes[8] = {};
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  ::unlink(path.c_str());
  *runs = got >= 4 ? storage::GetU32(bytes) : 0;
  *groups = got >= 8 ? storage::GetU32(bytes + 4) : 0;
  return true;
}

std::vector<std::string> Runs(const std::string& main, uint32_t level, uint32_t first, uint32_t count) {
  std::vector<std::string> paths;
  for (uint32_t n = first; n < first + count; ++n) paths.push_back(RunPath(main, level, n));
  return paths;
}

void RemoveAll(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) ::unlink(p.c_str());
}

}  // namespace

void RemoveWaitingRuns(const std::string& main_path) {
  uint32_t runs = 0, groups = 0;
  if (ReadRunCount(RunCountPath(main_path), &runs, &groups)) RemoveAll(Runs(main_path, 0, 0, runs));
}

IndexPassResult RunIndexPass(const IndexPassInput& in) {
  IndexPassResult out;
  uint32_t runs = 0, groups = 0;
  if (!ReadRunCount(RunCountPath(in.main_path), &runs, &groups)) {
    EngineLog("Error! Can't open ReCode table. Exiting...\n");
    return out;
  }
  EngineLog("Have read parameters: %d Files to concat contained %d groups\n", static_cast<int>(runs),
            static_cast<int>(groups));
  if (runs == 0 || groups == 0) {
    EngineLog("Error! Incorrect parameters!");
    return out;
  }

  const uint64_t n_pages = in.pages;
  // This is a rough number of merges, used only for progress. For example, runs = 100 gives 2 x
  // 100 / 16 + 1 = 13, and the reported value is capped at pages - 1 even if more merges happen.
  const uint64_t expected = uint64_t{2} * runs / kFanIn + 1;
  uint64_t merges = 0;
  auto merged_one = [&] {
    ++merges;
    if (in.progress && n_pages > 0)
      in.progress(static_cast<uint32_t>(std::min(merges * n_pages / expected, n_pages - 1)));
  };
  auto merge = [&](uint32_t level, uint32_t first, uint32_t count, uint32_t target) {
    const std::vector<std::string> inputs = Runs(in.main_path, level, first, count);
    if (in.running()) {
      if (!MergeRuns(inputs, RunPath(in.main_path, level + 1, target))) in.stop();
      merged_one();
    }
    RemoveAll(inputs);
  };

  uint32_t level = 0;
  uint32_t r = runs;
  // Example: r = 100 merges runs 0..95 into level-1 runs 0..5 and the 4 left over into run 6,
  // leaving r = 7 for the index write. A single leftover run is renamed to the next level instead
  // of being merged.
  while (r / kFanIn > 2) {
    for (uint32_t q = 0; q < r / kFanIn; ++q) merge(level, q * kFanIn, kFanIn, q);
    const uint32_t rest = r % kFanIn;
    if (rest == 1) {
      const std::string last = RunPath(in.main_path, level, r - 1);
      if (in.running()) {
        std::rename(last.c_str(), RunPath(in.main_path, level + 1, r / kFanIn).c_str());
      } else {
        ::unlink(last.c_str());
      }
    } else if (rest >= 2) {
      merge(level, r - rest, rest, r / kFanIn);
    }
    r = r / kFanIn + (rest == 0 ? 0 : 1);
    ++level;
    if (!in.running()) break;
  }

  // From here the runs count as taken up, so result is 0 even when the pass was cancelled or the
  // index write fails; only result_code tells those cases apart.
  out.result = 0;
  if (!in.running()) {
    out.result_code = kResultCancelled;
    return out;
  }
  const std::vector<std::string> last = Runs(in.main_path, level, 0, r);
  const std::string index_path = storage::CompanionPath(in.main_path, storage::kIndexExt);
  if (!WriteIndex(last, groups, index_path)) out.result_code = kResultCancelled;
  RemoveAll(last);
  return out;
}

}  // namespace qelix::index
