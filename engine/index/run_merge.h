// Merging sorted runs of occurrence items: into one merged run
// ("TMPVOC02"), or into the index file ("KVRIND01") with its group
// directory and escape words.
//
// Every input is streamed in blocks whose size follows the free physical
// memory (half of 90 % for a run merge, at most 8000000 bytes per input
// for the index write); the output is written in blocks as well. Failures
// are logged as the engine does and answered with false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelix::index {

// Merges the runs `inputs` into the run file `output`.
bool MergeRuns(const std::vector<std::string>& inputs, const std::string& output);

// Writes the index file `output` for `groups` groups from the runs
// `inputs`; items whose word code is `groups` or more are left out.
bool WriteIndex(const std::vector<std::string>& inputs, uint32_t groups, const std::string& output);

}  // namespace qelix::index
