// Opens the compound file of a reader's document: by its path when that
// names an ordinary file, else from the document's bytes in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/cfb/cfb.h"
#include "common/draxil/reader_host.h"
#include "common/draxil/request.h"

namespace qelix::office {

class CompoundDocument {
 public:
  // nullptr when the document cannot be read or is no compound file.
  static std::unique_ptr<CompoundDocument> Open(const draxil::RetrievalRequest& request, draxil::ReaderHost& host);

  // The whole stream `name` of the root storage; nullopt when it is missing
  // or unreadable.
  std::optional<std::vector<uint8_t>> ReadStream(std::u16string_view name);

 private:
  std::vector<uint8_t> bytes_;  // the document, when it is read from memory
  std::unique_ptr<cfb::CompoundFile> file_;
};

// UTF-16 code units to Windows-1251; units the code page lacks become '?'
// and NUL becomes a blank, so that it cannot end the text early.
char ToCp1251(char16_t unit);

}  // namespace qelix::office
