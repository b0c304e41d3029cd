// The single checks of CheckDatabase and what they hand each other. Each
// check reports to Problems and fills its part of DatabaseFacts; later
// checks use what earlier ones learnt (the records, the vocabulary, the
// member names), and skip a cross-check when its source was unusable.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/page_format.h"
#include "engine/vocab/voc_entry.h"
#include "tools/check/problems.h"

namespace qelix::check {

using MemberName = std::array<char, vocab::kWordBytes>;

struct MemberNameOrder {
  bool operator()(const MemberName& a, const MemberName& b) const {
    return vocab::CompareWords(a.data(), b.data()) < 0;
  }
};

struct DatabaseFacts {
  std::string main_path;
  uint64_t main_size = 0;
  bool main_readable = false;
  uint32_t flags = 0;  // database Flags from the header page
  bool indexed() const { return (flags & storage::kFlagContentsEncoded) != 0; }

  // The page pointer table; usable[i] when record i lies inside the main
  // data file on whole pages.
  std::vector<storage::PagePointer> records;
  std::vector<bool> usable;
  uint64_t page_count = 0;  // sum of the records' pages

  // The global vocabulary; nullopt when it is not checked.
  std::optional<std::vector<vocab::VocEntry>> vocabulary;

  // Gathered from the record header pages that parse.
  std::set<MemberName, MemberNameOrder> member_names;
  // Date keys as the vocabulary pass makes them, in page order.
  std::vector<uint32_t> date_keys;
  int64_t largest_pict_base = -1;

  // From ".ff": the number of fields, when the table is usable.
  std::optional<uint32_t> field_count;
  uint32_t data_records = 0;
  uint64_t index_positions = 0;
};

// The whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);

// The 24 bytes a member name is kept under (cut, NUL-padded).
MemberName MemberNameOf(std::string_view name);

// Reads and checks the vocabulary file; fills facts.vocabulary when it
// can be read at all (even with order problems).
void CheckVocabulary(const std::string& path, DatabaseFacts& facts, Problems& problems);
// Main data file, header page, ".dbp", every record.
void CheckRecords(DatabaseFacts& facts, Problems& problems);
void CheckRealPages(const DatabaseFacts& facts, Problems& problems);
void CheckFieldTable(DatabaseFacts& facts, Problems& problems);
void CheckDateList(const DatabaseFacts& facts, Problems& problems);
void CheckIndex(DatabaseFacts& facts, Problems& problems);
void CheckAttachedData(DatabaseFacts& facts, Problems& problems);

}  // namespace qelix::check
