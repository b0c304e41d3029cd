// The creator's two operations besides creation, each run on one worker
// thread with the same progress, cancel flag and log as a creation.
//
// Combine merges two databases into one of them or into a new database
// through the engine's CombineDataBases, then repairs the records that
// came from the database whose records follow in the target: their source
// aliases move to free slots of the target and their picture numbers
// shift behind the kept database's data records. Creation statistics are
// carried over (times, sizes and type counts summed, "CrPath" joined).
//
// Update indexes the files of the sources that a database does not know
// yet (neither as a record's FileName nor as a stored file) into a side
// database "$$_Upd_NAME" beside it, combines that into the database and
// deletes the side database.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/draxil/binding.h"
#include "creator/creation.h"

namespace qelix::creator {

// Bitmaps shown beside the combine's phases.
inline constexpr int kBitmapMerging = 141;
inline constexpr int kBitmapLinks = 142;

struct CombineSettings {
  std::string first, second;  // source database names
  std::string target;         // equal to a source, or a new database
  std::string target_path;    // file or folder handed to CreateNew for a new target
  uint32_t flags = 0;         // CombineDataBases flags: 0x1 deletes the sources
  int type_count = 10;        // "nType1".."nTypeN" carried over
  std::string log_path;
  uint32_t poll_interval_ms = 200;
  // False for the combine step of an update, which reports the end itself.
  bool report_end = true;
};

// Runs the combine; true when it ended without the cancel flag.
bool RunCombine(const CombineSettings& settings, const EngineFactory& engine,
                CreationProgress& progress, std::atomic<bool>& cancel);

struct UpdateSettings {
  std::string base_name;
  std::string source_list;  // empty: the database's "CrPath"
  std::string extensions;   // empty: the database's "CrFilter", else the library's list
  uint32_t flags = 0;       // given to the combine, which always deletes the side database
  std::string log_path;
  uint32_t poll_interval_ms = 200;
};

// The name of the side database of an update of `base_name`.
std::string SideDatabaseName(const std::string& base_name);

// Runs the update; true when it ended without the cancel flag, also when
// the sources held nothing new.
bool RunUpdate(const UpdateSettings& settings, const EngineFactory& engine,
               const draxil::Binding& draxil, CreationProgress& progress,
               std::atomic<bool>& cancel);

}  // namespace qelix::creator
