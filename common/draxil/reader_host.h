// What a document reader of the retrieval library receives besides the
// request record: access to the document's raw bytes and to picture storage.
//
// Every reader has the signature `int ReadX(RetrievalRequest&, ReaderHost&)`
// and returns 0 on success, non-zero on failure (its documented codes). It
// writes NUL-terminated Windows-1251 text into request.buffer (size + 1
// bytes), sets typeCode and autoPages, and may add members. Readers never
// read outside their buffers and never throw.
#pragma once

#include <cstdint>
#include <span>

#include "common/draxil/request.h"

namespace qelix::draxil {

class ReaderHost {
 public:
  virtual ~ReaderHost() = default;

  // Reads the document's raw bytes (the request's current item) into
  // `buffer`, which holds `capacity` bytes. False when the item cannot be
  // read or is larger than `capacity`. The item's size is request.size.
  virtual bool ReadDocument(uint8_t* buffer, uint32_t capacity) = 0;

  // True when the request names an engine and a connection, so that
  // embedded pictures can be stored.
  virtual bool CanStorePictures() const = 0;

  // Stores one embedded picture as the next data record of the database.
  // `final`: store the bytes as they are; otherwise decode, scale and keep
  // the smaller of JPEG/PNG. Returns true when stored; only then does the
  // reader write the marker " HLNK%08x " with the picture's ordinal
  // (0 for the first picture stored in this document, then 1, 2, ...).
  virtual bool StorePicture(std::span<const uint8_t> picture, bool final) = 0;

  // Appends `itemBlock` (an attached-data item block: 32-bit block flags,
  // 32-bit total length, item bytes) as it stands as the next data record
  // of the database. Used for the link records of HTML pages, whose
  // markers count in the same ordinal sequence as stored pictures. Returns
  // true when stored; hosts that cannot store data records return false.
  virtual bool AddDataRecord(std::span<const uint8_t> itemBlock) {
    (void)itemBlock;
    return false;
  }
};

using ReaderFunction = int (*)(RetrievalRequest&, ReaderHost&);

}  // namespace qelix::draxil
