/*
 * Fills a retrieval request with the text of a BIFF8 workbook's "Workbook" stream. Only a missing
 * buffer returns 2. An unopenable file, a missing stream or an allocation failure all return 0
 * with an empty text.
 */
#include <new>

#include "common/draxil/doc_types.h"
#include "retrieval/office/compound_document.h"
#include "retrieval/office/office_reader.h"
#include "retrieval/office/workbook_text.h"

namespace qelix::office {

int ReadSpreadsheet(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  request.typeCode = draxil::kTypeExcel;
  request.autoPages = 1;
  request.memberCount = 0;
  if (request.buffer == nullptr) return 2;
  request.buffer[0] = '\0';
  try {
    std::unique_ptr<CompoundDocument> document = CompoundDocument::Open(request, host);
    if (!document) return 0;
    std::optional<std::vector<uint8_t>> workbook = document->ReadStream(u"Workbook");
    if (!workbook) return 0;
    // The capacity passed is request.size; the copy writes text.size() bytes and then a
    // terminator.
    std::string text = WorkbookText(*workbook, request.size);
    text.copy(request.buffer, text.size());
    request.buffer[text.size()] = '\0';
  } catch (const std::bad_alloc&) {
    request.buffer[0] = '\0';
  }
  return 0;
}

}  // namespace qelix::office
