// This reader's values rebuilt as poppler objects, for the parts of poppler
// that take them: the decode parameters of the stream filters, image colour
// spaces and Decode arrays. References are followed (to a bounded depth);
// streams are handed over already decoded; strings of an encrypted file are
// decrypted with the key of the object that holds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "retrieval/pdf/lexer.h"
#include "retrieval/pdf/object_table.h"
#include "retrieval/pdf/poppler_includes.h"

namespace qelix::pdf {

class PdfDocument;

class PopplerObjectBuilder {
 public:
  // `owner`: the table index of the object whose values are built (it
  // decides the string decryption key); -1 when none.
  PopplerObjectBuilder(PdfDocument& document, int owner) : document_(document), owner_(owner) {}

  // objNull for a missing value or when nesting is too deep.
  Object FromValue(const Value* value);

 private:
  Object FromValue(const Value* value, int depth);
  Object FromObject(int index, int depth);
  Object FromText(std::string_view text, int depth);
  Object Parse(const std::vector<Token>& tokens, size_t& pos, int depth);
  std::string String(std::string bytes) const;

  PdfDocument& document_;
  int owner_;
};

}  // namespace qelix::pdf
