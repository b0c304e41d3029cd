// The integrity check of one database: every file that the engine keeps
// for it, read as it lies on disk and never written.
//
//   main data file   header page, record header pages (markup), and with
//                    encoded contents every value of every contents page
//   ".dbp"           page pointer entries: whole pages, inside the file,
//                    no two records sharing a page
//   ".rpp"           real-page tables against the records
//   ".date"          one date key per record, as the records' "WriteTime"
//   ".ff"            field table: order, numbering, every member name
//   ".ss"            index header, group directory, position lists,
//                    escapes, word codes and page numbers
//   ".mds"           attached data: compound file, counters, data records,
//                    item blocks, compressed items unpacked (checksums)
//   vocabulary       the global vocabulary the contents refer to
//
// Every length and offset is checked before it is used; any bytes give
// problem lines, never a crash. Large files are read in blocks.
#pragma once

#include <cstdint>
#include <string>

#include "tools/check/problems.h"

namespace qelix::check {

struct CheckOptions {
  std::string main_path;        // the main data file (".kvr")
  std::string vocabulary_path;  // the global vocabulary; empty: not checked
};

struct CheckSummary {
  uint32_t records = 0;
  uint64_t pages = 0;
  uint64_t index_positions = 0;
  uint32_t data_records = 0;
  bool vocabulary_checked = false;
};

CheckSummary CheckDatabase(const CheckOptions& options, Problems& problems);

}  // namespace qelix::check
