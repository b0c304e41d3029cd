// Which reader turns a document into text, chosen by its extension.
#pragma once

#include <string_view>

#include "common/draxil/reader_host.h"

namespace qelix::draxil {

struct ReaderEntry {
  const char* extensions;  // blank-separated, lower case
  ReaderFunction read;
  bool detectCodePage;     // false: the text's code page is already known
};

// The reader for `extension` (any case), or null when none is registered.
const ReaderEntry* FindReader(std::string_view extension);

}  // namespace qelix::draxil
