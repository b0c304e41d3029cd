/*
 * Implements the reader host on top of the request. Document reads go through the find table to
 * the enumeration named by the request's find handle. Pictures and data records go through the
 * engine link, but only when the request names an engine and a non-zero connection.
 */
#include "retrieval/api/find_handle_host.h"

#include <vector>

#include "retrieval/api/engine_link.h"
#include "retrieval/api/find_table.h"
#include "retrieval/api/item_block.h"
#include "retrieval/api/picture.h"

namespace qelix::draxil {

bool FindHandleReaderHost::ReadDocument(uint8_t* buffer, uint32_t capacity) {
  Enumeration* enumeration = find_table::Find(request_.findHandle);
  return enumeration != nullptr && buffer != nullptr && enumeration->ReadCurrent(buffer, capacity);
}

bool FindHandleReaderHost::CanStorePictures() const {
  return request_.engine != nullptr && request_.connectionId != 0;
}

// A picture that is not final is first passed through PrepareStoredPicture, and the prepared bytes
// are stored. A final picture is stored as given. Both are wrapped in a picture item block.
bool FindHandleReaderHost::StorePicture(std::span<const uint8_t> picture, bool final) {
  if (!CanStorePictures()) return false;
  std::vector<uint8_t> prepared;
  if (!final) {
    if (!PrepareStoredPicture(picture, &prepared)) return false;
    picture = prepared;
  }
  return StoreDataRecord(request_.engine, request_.connectionId,
                         MakeItemBlock(kBlockFlagsPicture, picture));
}

// The block is stored as given, without wrapping it.
bool FindHandleReaderHost::AddDataRecord(std::span<const uint8_t> itemBlock) {
  return CanStorePictures() && StoreDataRecord(request_.engine, request_.connectionId, itemBlock);
}

}  // namespace qelix::draxil
