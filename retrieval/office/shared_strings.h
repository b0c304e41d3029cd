// The shared-string table of a BIFF8 workbook (record SST and the
// CONTINUE records that directly follow it).
//
// The records' data are gathered back to back, with the offset where each
// record's data ends. Each string is a 16-bit character count, a flags
// byte (0x01 two-byte characters, 0x04 extended data, 0x08 rich-text runs),
// a 16-bit run count when 0x08 is set, a 32-bit extended-data size when
// 0x04 is set, the characters, then 4 bytes per run and the extended data.
// Characters that cross into the next record continue after that record's
// own flags byte, which gives their width anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qelix::office {

struct GatheredRecords {
  std::vector<uint8_t> data;
  std::vector<size_t> ends;  // where each record's data ends in `data`
};

// Up to `uniqueCount` strings as Windows-1251, in table order. A string that
// would read past the gathered data ends the table, as does running out of
// `budget` (each kept string costs its length plus one).
std::vector<std::string> ParseSharedStrings(const GatheredRecords& records, uint32_t uniqueCount, size_t& budget);

}  // namespace qelix::office
