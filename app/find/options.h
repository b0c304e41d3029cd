// The command line of qelix-find:
//   qelix-find [--db NAME[;NAME...]] [--distance N] [--ordered] [--text-only]
//              [--pictures] [--filter FIELD=VALUE]... [--sort rank|date|number]
//              [--limit N] [--json] QUERY
// Options take their value as the next argument or after "="; "--" ends
// the options. The words of QUERY may come as several arguments. A blank
// QUERY is allowed only with a filter or --pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/find/find_query.h"

namespace qelix::find {

enum class SortOrder { kRank, kDate, kNumber };

struct FindOptions {
  std::vector<std::string> databases;  // empty: every database of the catalogue
  QueryModes modes;
  SortOrder sort = SortOrder::kRank;
  uint32_t limit = 0;                  // documents to show; 0: all
  bool json = false;
  bool help = false;                   // --help: print the usage and stop
  bool version = false;                // --version: print the version and stop
  std::string query;
};

extern const char* const kUsage;
extern const char* const kHelp;  // what --help prints after the usage

// Parses argv[1..]; false with a one-line `error` for bad usage.
bool ParseOptions(int argc, const char* const* argv, FindOptions* options, std::string* error);

}  // namespace qelix::find
