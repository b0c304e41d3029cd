/*
 * Fills the request's buffer with the DjVu text layer, capped at the document size. The fields are
 * set first, so they also hold on failure. Any path that returns an error and has a buffer leaves
 * an empty string in it.
 */
#include "retrieval/djvu/djvu_reader.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/draxil/doc_types.h"
#include "retrieval/djvu/djvu_text.h"
#include "retrieval/pdf/paged_text.h"

namespace qelix::djvu {

int ReadDjvu(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  request.typeCode = draxil::kTypeDjvu;
  request.autoPages = 0;
  request.memberCount = 0;
  if (request.buffer == nullptr) return 2;
  try {
    // The buffer is one byte longer so that data() is never null; first(request.size) then passes
    // only the real bytes.
    std::vector<uint8_t> file(size_t{request.size} + 1);  // never a null buffer, even for an empty item
    if (!host.ReadDocument(file.data(), request.size)) {
      request.buffer[0] = '\0';
      return 2;
    }
    // request.size is the capacity as well, so the text copied below holds at most that many
    // bytes.
    std::optional<std::string> text = ExtractDjvuText(std::span(file).first(request.size), request.size);
    if (!text) {
      request.buffer[0] = '\0';
      return -1;
    }
    std::memcpy(request.buffer, text->data(), text->size());
    // Joining can only shorten the text; the returned length is where the terminator goes.
    size_t length = pdf::JoinPagedLines(request.buffer, text->size());
    request.buffer[length] = '\0';
    return 0;
  } catch (const std::bad_alloc&) {
    request.buffer[0] = '\0';
    return 2;
  }
}

}  // namespace qelix::djvu
