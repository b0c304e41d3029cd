// Building vocabulary entries from (form, norm) pairs.
//
// BuildEntries sorts the pairs in word order (then by norm), drops exact
// duplicates and forms longer than 24 bytes, and marks each run of equal
// forms with kSameAsNext / kSameAsPrevious. A form flagged as stop word in
// any pair is flagged in every entry of its run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/vocab/voc_entry.h"
#include "engine/vocab/voc_table.h"

namespace qelix::vocab {

struct FormNorm {
  std::string form;  // Windows-1251, lower case
  uint32_t norm_plus_one = 0;
  bool stop = false;
};

std::vector<VocEntry> BuildEntries(std::vector<FormNorm> forms);

// `number` entries' bytes from entry `start` on: copies of the entries
// that exist, zero bytes for the rest. Empty when start >= size.
std::vector<uint8_t> EntryBytes(const VocTable& table, size_t start, size_t number);

}  // namespace qelix::vocab
