// One open enumeration of a source: a folder, a ZIP archive, the mail store
// or a database's stored files, each a class of its own. The find-handle
// table owns one per slot.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "retrieval/api/exports.h"

namespace qelix::draxil {

class Enumeration {
 public:
  virtual ~Enumeration() = default;

  // Fills `item` with the next item and makes it current; false at the end.
  virtual bool Next(FindItem* item) = 0;

  // Reads the current item into `buffer` (`capacity` bytes). False when
  // there is no current item, it cannot be read or it does not fit.
  virtual bool ReadCurrent(uint8_t* buffer, uint32_t capacity) = 0;
};

// Opens the enumeration named by `searchPath` (see exports.h for the
// virtual forms); null when the source cannot be opened. The first item is
// not produced yet.
std::unique_ptr<Enumeration> OpenEnumeration(std::string_view searchPath, IKVRFlat* engine,
                                             uint32_t connectionId);

// Fills the name field, cut to fit.
void SetItemName(FindItem* item, std::string_view name);
void SetItemSize(FindItem* item, uint64_t size);

}  // namespace qelix::draxil
