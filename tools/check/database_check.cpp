/*
 * Runs the single checks of one database in order and sums up what they learnt. The vocabulary and
 * records come first because later checks use them.
 */
#include "tools/check/database_check.h"

#include <fcntl.h>

#include "engine/storage/file.h"
#include "tools/check/checks.h"

namespace qelix::check {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  storage::File file;
  uint64_t size = 0;
  if (!file.Open(path, O_RDONLY) || !file.Size(&size)) return false;
  bytes->resize(size);
  // An empty file succeeds without a read.
  return size == 0 || file.ReadAt(0, bytes->data(), size);
}

CheckSummary CheckDatabase(const CheckOptions& options, Problems& problems) {
  DatabaseFacts facts;
  facts.main_path = options.main_path;
  if (!options.vocabulary_path.empty()) CheckVocabulary(options.vocabulary_path, facts, problems);
  CheckRecords(facts, problems);
  // If the main data file cannot be read, the remaining checks have no records to compare against,
  // so they are skipped.
  if (facts.main_readable) {
    CheckRealPages(facts, problems);
    CheckFieldTable(facts, problems);
    CheckDateList(facts, problems);
    CheckIndex(facts, problems);
    CheckAttachedData(facts, problems);
  }
  CheckSummary summary;
  summary.records = static_cast<uint32_t>(facts.records.size());
  summary.pages = facts.page_count;
  summary.index_positions = facts.index_positions;
  summary.data_records = facts.data_records;
  summary.vocabulary_checked = facts.vocabulary.has_value();
  return summary;
}

}  // namespace qelix::check
