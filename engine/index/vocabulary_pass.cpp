/*
 * Indexes the main data file in chunks of pages and writes one sorted run file per chunk, then the
 * date list, the field table and a run count file. RunVocabularyPass maps every page to its
 * record, sizes the chunk from available memory and calls IndexPages. IndexPages reads each chunk
 * with one ReadFully and hands each page to a PageIndexer, which fills the run and the side tables
 * in `out->tables`. The chunk buffer also serves as the sort's scratch in FinishRun. `out->result`
 * becomes 0 only after the run count file is written.
 */
#include "engine/index/vocabulary_pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <exception>

#include "engine/base/log.h"
#include "engine/index/index_format.h"
#include "engine/index/file_io.h"
#include "engine/index/item_sort.h"
#include "engine/memory/physical_memory.h"
#include "engine/storage/page_format.h"

namespace qelix::index {

static_assert(std::endian::native == std::endian::little, "runs are written as the items lie in memory");

namespace {

using base::EngineLog;
using storage::kPageSize;

// Upper bound on the budget in bytes; a chunk holds budget / kPageSize pages.
constexpr uint64_t kMaxChunkBytes = 5000000;

// Non-zero replaces the computed chunk size; it is set only through SetChunkPagesForTesting.
std::atomic<uint32_t> g_chunk_pages_for_testing{0};

// Sorts and writes one run, borrowing the chunk's page buffer `scratch`
// for the sort; a file that cannot be created is skipped. False when the
// run was only partly written: its words would be missing from the index.
bool FinishRun(OccurrenceRun& run, const std::string& path, memory::Array<uint64_t>& scratch) {
  if (run.size() > 2) EngineLog("Sorting...\n");
  // WriteMerged hands the run's items, split at the segments SortSegments returns, to the
  // callback, which writes them raw; the little-endian static_assert fixes their byte order in the
  // file.
  const std::vector<size_t> segments = SortSegments(run.data(), run.size(), scratch.data(), scratch.size());
  EngineLog("Writing %d words\n", static_cast<int>(run.size()));
  if (run.size() == 0) EngineLog("Error! Index is empty!\n");
  std::FILE* f = CreateForWriting(path);
  if (!f) return true;
  const std::string header = RunHeader(kRunMagic, kHeaderSize, 0);
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  ok = ok && WriteMerged(run.data(), segments, [f](const uint64_t* items, size_t n) {
    return std::fwrite(items, sizeof(uint64_t), n, f) == n;
  });
  // fclose runs even after a failed write, so the FILE is always closed, and its result is folded
  // into `ok`.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) EngineLog("Error! Can't write %s. Exiting...\n", path.c_str());
  return ok;
}

bool WriteWords(const std::string& path, const uint32_t* words, size_t count) {
  std::FILE* f = CreateForWriting(path);
  if (!f) return false;
  // With count 0 the file is still created and left empty.
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i) storage::PutU32(bytes.data() + 4 * i, words[i]);
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The chunk loop and the side tables; `out->tables_built` stays false when
// the pass ends before them.
void IndexPages(const VocabularyPassInput& input, const memory::Array<uint32_t>& map, uint32_t chunk,
                uint64_t budget, VocabularyPassResult* out) {
  const uint32_t n_pages = out->pages;
  // Whole 64-bit words, so that the run's sort can borrow the buffer.
  memory::Array<uint64_t> buffer;
  // chunk * kPageSize + 4 bytes, rounded up to whole 8-byte words.
  if (!buffer.Resize((uint64_t{chunk} * kPageSize + 4 + 7) / 8)) {
    EngineLog("Not enough memory to create text buffer (%d bytes needed)!\n",
              static_cast<int>(uint64_t{chunk} * (kPageSize + 1)));
    out->result_code = kResultOutOfMemory;
    return;
  }
  // Stop words are left out only once the database reaches kStopWordPages pages.
  PageIndexer indexer(input.vocabulary.get(), n_pages >= kStopWordPages, &out->tables);
  if (!indexer.ok()) {
    EngineLog("Not enough even a minimum of memory (%d bytes)\n", static_cast<int>(indexer.table_bytes()));
    out->result_code = kResultOutOfMemory;
    return;
  }
  const int fd = ::open(input.main_path.c_str(), O_RDONLY | O_CLOEXEC);
  EngineLog("Start\n");
  OccurrenceRun run;
  for (uint32_t u = 0; u < n_pages; u += chunk) {
    const uint32_t n = std::min(chunk, n_pages - u);
    uint8_t* pages = reinterpret_cast<uint8_t*>(buffer.data());
    // Page g starts at file offset kPageSize + g * kPageSize, one page in, so each chunk of n
    // pages is read by a single ReadFully; with fd < 0 no chunk is read, but a run is still
    // written for each.
    const bool read = fd >= 0 && ReadFully(fd, kPageSize + uint64_t{u} * kPageSize, pages, uint64_t{n} * kPageSize);
    // Items for a tenth of the budget; the budget passed in is at least 10 items' worth, so this
    // asks for at least one item. A failed reserve only sets the code and the chunk goes on.
    if (!run.Reserve(budget / 10 / sizeof(uint64_t))) out->result_code = kResultOutOfMemory;
    EngineLog("Creating mem. assoc...\n");
    if (read) {
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t g = u + k;
        const uint8_t* page = pages + uint64_t{k} * kPageSize;
        // map holds each page's record number. A page in the same record as the one before
        // continues text; page 0 and the first page of every record go to HeaderPage.
        if (g > 0 && map[g - 1] == map[g]) {
          indexer.TextPage(page, g, &run);
        } else {
          indexer.HeaderPage(page, g, &run);
        }
      }
    }
    if (run.overflowed()) out->result_code = kResultOutOfMemory;
    // Reported only while at least two pages remain after this chunk, with the pages done so far.
    if (uint64_t{u} + n + 1 < n_pages && input.progress) input.progress(u + n);
    // Checked after the chunk is indexed, so its run is still written before the loop stops.
    const bool last = input.cancelled && input.cancelled();
    if (last) EngineLog("Terminating creating assoc! Canceled by user.\n");
    // Runs are numbered by chunk index u / chunk, which equals out->runs before it is incremented.
    if (!FinishRun(run, RunPath(input.main_path, 0, u / chunk), buffer)) {
      if (fd >= 0) ::close(fd);
      return;  // result stays -1, as when the run count cannot be written
    }
    ++out->runs;
    if (last) break;
  }
  // Freed before the side tables are written; those live in out->tables.
  run.Free();
  buffer.Free();
  if (fd >= 0) ::close(fd);
  EngineLog("Stop\n");

  SideTables& t = out->tables;
  const size_t records = input.record_sizes.size();
  // Only min(dates, records) entries are written, so extra dates are dropped and fewer dates give
  // a shorter list.
  if (t.dates.size() != records)
    EngineLog("Warning! Number of records in date voc (%d) is not equal then %d\n",
              static_cast<int>(t.dates.size()), static_cast<int>(records));
  WriteWords(storage::CompanionPath(input.main_path, storage::kDateListExt), t.dates.data(),
             std::min(t.dates.size(), records));
  // Set here, so it holds even when the field table or the count file fails to write.
  out->tables_built = true;
  if (!t.fields.Write(storage::CompanionPath(input.main_path, storage::kFieldTableExt)))
    EngineLog("Error! Can't write Field table.\n");
  // The count file holds two 32-bit words: the runs written and kGroupCount.
  const uint32_t counts[2] = {out->runs, kGroupCount};
  if (!WriteWords(RunCountPath(input.main_path), counts, 2)) {
    EngineLog("Error! Can't write ReCode table. Exiting...\n");
    return;
  }
  out->result = 0;
}

}  // namespace

void SetChunkPagesForTesting(uint32_t pages) { g_chunk_pages_for_testing = pages; }

// Each record rounds up to whole pages, so a 0-byte record takes none and a record of kPageSize +
// 1 bytes takes 2; the sum saturates at UINT32_MAX.
uint32_t TotalPages(const std::vector<uint32_t>& record_sizes) {
  uint64_t n = 0;
  for (uint32_t size : record_sizes) n += (uint64_t{size} + kPageSize - 1) / kPageSize;
  return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
}

VocabularyPassResult RunVocabularyPass(const VocabularyPassInput& input) {
  VocabularyPassResult out;
  out.pages = TotalPages(input.record_sizes);
  const uint32_t n_pages = out.pages;
  memory::Array<uint32_t> map;
  if (!map.Resize(n_pages)) {
    EngineLog("Not enough even a minimum of memory (%d bytes)\n", static_cast<int>(uint64_t{n_pages} * 4));
    out.result_code = kResultOutOfMemory;
    return out;
  }
  // Fills map[p] with the record of page p; records of 0 bytes get no entry, and p < n_pages stops
  // the fill when the total saturated.
  uint32_t p = 0;
  for (uint32_t r = 0; r < input.record_sizes.size() && p < n_pages; ++r) {
    const uint64_t pages = (uint64_t{input.record_sizes[r]} + kPageSize - 1) / kPageSize;
    for (uint64_t k = 0; k < pages && p < n_pages; ++k) map[p++] = r;
  }
  try {
    uint64_t available = 0;
    memory::CheckMemory(0, &available);
    // A fifth and a half of available memory, capped at kMaxChunkBytes; for example 11000000 bytes
    // available gives a budget of 2000000.
    const uint64_t budget = std::min<uint64_t>(static_cast<uint64_t>(available / 5.5), kMaxChunkBytes);
    // Pages per chunk, at most all pages; 0 (little memory or no pages) becomes 1 below, and with
    // no pages the chunk loop never runs.
    uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(budget / kPageSize, n_pages));
    if (g_chunk_pages_for_testing) chunk = std::min(g_chunk_pages_for_testing.load(), n_pages);
    if (chunk == 0) chunk = 1;
    IndexPages(input, map, chunk, std::max<uint64_t>(budget, 10 * sizeof(uint64_t)), &out);
  } catch (const std::exception&) {
    EngineLog("Unknown error while creating voc!\n");
    out.result_code = kResultUnexpected;
    out.result = -1;
  }
  return out;
}

}  // namespace qelix::index
