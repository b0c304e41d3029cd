/*
 * Reads a plain-text document: its raw bytes become the text, NUL-terminated at request.size, and
 * UTF-8 is converted to Windows-1251 in place.
 */
#include "retrieval/api/text_reader.h"

#include <cstring>

#include "common/draxil/doc_types.h"
#include "common/draxil/text_rules.h"

namespace qelix::draxil {

int ReadPlainText(RetrievalRequest& request, ReaderHost& host) {
  // Set before the buffer checks, so a failed read still reports the text type.
  request.typeCode = kTypeText;
  request.autoPages = 1;
  if (request.buffer == nullptr) return 2;
  if (!host.ReadDocument(reinterpret_cast<uint8_t*>(request.buffer), request.size)) return 2;
  request.buffer[request.size] = '\0';
  Utf8TextToWindows1251(request.buffer, strnlen(request.buffer, request.size));
  request.memberCount = 0;
  return 0;
}

}  // namespace qelix::draxil
