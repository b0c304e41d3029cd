// The first indexing pass over one database's main data file: every page
// read in chunks, each chunk written as a sorted run "TMPIND01", then the
// date list (".date"), the field table (".ff") and the run count file.
// The engine (engine/service) wraps it with the database's status bits,
// users and tables.
//
// Memory: a page-to-record map of 4 bytes per page, a chunk of at most
// min(free memory / 5.5, 5000000) bytes of pages, a run that starts at a
// tenth of that budget in items, and the norm table of the vocabulary (4
// bytes per entry). The run is sorted through the chunk buffer, so the
// sort takes nothing more. Pages are read with one read per chunk through
// the PageReader the database's files hand out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/page_indexer.h"
#include "engine/storage/database_files.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::index {

// Pages at which stop words start to be left out of the index.
inline constexpr uint32_t kStopWordPages = 100000;

// Operation result codes (GetDWValue 4).
inline constexpr uint32_t kResultOutOfMemory = 1;
inline constexpr uint32_t kResultCancelled = 3;
inline constexpr uint32_t kResultUnexpected = 255;

struct VocabularyPassInput {
  std::string main_path;               // file-system path of the main data file (names the files written)
  storage::PageReader pages;           // the main data file's pages
  std::vector<uint32_t> record_sizes;  // bytes of each record, in record order
  std::shared_ptr<const vocab::Vocabulary> vocabulary;  // may be null
  // Read after every chunk; true ends the pass after that chunk.
  std::function<bool()> cancelled;
  std::function<void(uint32_t)> progress;
};

struct VocabularyPassResult {
  int result = -1;              // 0 when every file was written
  uint32_t result_code = 0;     // 0, kResultOutOfMemory or kResultUnexpected
  uint32_t pages = 0;           // N, the pages of all records
  uint32_t runs = 0;
  bool tables_built = false;    // `tables` hold the real-page tables
  SideTables tables;
};

// Total pages of records of these sizes (each rounded up to whole pages).
uint32_t TotalPages(const std::vector<uint32_t>& record_sizes);

VocabularyPassResult RunVocabularyPass(const VocabularyPassInput& input);

// Test hook: a non-zero value forces chunks of that many pages.
void SetChunkPagesForTesting(uint32_t pages);

}  // namespace qelix::index
