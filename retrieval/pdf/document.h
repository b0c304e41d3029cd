// One PDF file opened for text extraction: its object table (with the
// members of compressed object streams added) and the decoding of its
// streams under a budget.
//
// Every stream decodes to at most DecodedSizeLimit(stored length) bytes,
// and all streams of a document together to at most 64 MB + 50 × the file
// size, so a crafted file cannot make extraction run for long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/pdf/object_table.h"

namespace qelix::pdf {

class PdfDocument {
 public:
  explicit PdfDocument(std::string_view file);

  const ObjectTable& objects() const { return objects_; }

  // The value of `key` in the dictionary of `object`, or nullptr.
  const Value* Lookup(int object, std::string_view key) const { return objects_.Lookup(object, key); }

  // The stored (still encoded) data of the stream of `object`; empty when
  // the object has no stream.
  std::string_view RawStreamData(int object) const;

  // The names of the stream's /Filter entry, without "/".
  std::vector<std::string> FilterNames(int object) const;

  // The decoded data of the stream of `object`; empty when it has none,
  // when decoding gives nothing or when the budget is spent.
  std::string DecodeStream(int object);

  // Keeps `data` alive as long as the document.
  std::string_view Keep(std::string data) { return objects_.Keep(std::move(data)); }

 private:
  void ExpandObjectStreams();

  ObjectTable objects_;
  size_t decode_budget_;
};

}  // namespace qelix::pdf
