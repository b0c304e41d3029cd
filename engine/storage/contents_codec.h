// ContentsCodec: the seam between record storage and the contents
// encoding through the global vocabulary. The engine installs a codec
// when a vocabulary is loaded; without one, records keep their contents
// as text pages and pages are handed out as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/storage/record_object.h"

namespace qelix::storage {

class ContentsCodec {
 public:
  virtual ~ContentsCodec() = default;
  // Replaces the record's text pages by encoded pages. False when the
  // output cannot be allocated (the record's contents are then empty).
  virtual bool Encode(RecordObject* record) = 0;
  // The text of `length` bytes of encoded pages.
  virtual std::string Decode(const uint8_t* data, size_t length) = 0;
};

}  // namespace qelix::storage
