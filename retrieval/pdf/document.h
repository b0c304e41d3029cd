// One PDF file opened for text extraction: its object table (with the
// members of compressed object streams added), its decryption when it is
// encrypted with an empty user password, and the decoding of its streams
// (filters with their decode parameters) under a budget.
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
#include "retrieval/pdf/security_handler.h"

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
  // when decoding gives nothing, when the budget is spent or when the file
  // is locked.
  std::string DecodeStream(int object);

  // True when the file is encrypted with a user password: nothing in it
  // can be read.
  bool locked() const { return security_.state() == SecurityHandler::State::kLocked; }

  // The bytes of a string held by `object` (a table index), decrypted when
  // the file is encrypted.
  std::string DecryptString(int object, std::string bytes) const;

  // Keeps `data` alive as long as the document.
  std::string_view Keep(std::string data) { return objects_.Keep(std::move(data)); }

 private:
  void OpenSecurity(std::string_view file);
  void ExpandObjectStreams();
  bool StreamIsEncrypted(int object) const;

  ObjectTable objects_;
  SecurityHandler security_;
  size_t decode_budget_;
  int decoding_depth_ = 0;  // decode parameters may name streams (JBIG2 globals)
};

}  // namespace qelix::pdf
