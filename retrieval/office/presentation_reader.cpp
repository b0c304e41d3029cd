/*
 * Fills a retrieval request from a PowerPoint 97-2003 compound file: it opens the file through the
 * host, reads the "Current User" and "PowerPoint Document" streams, and writes PresentationText's
 * result into the caller's buffer in Windows-1251. It may also add a "Name" member. Any failure,
 * allocation failure included, returns 2.
 */
#include <new>

#include <string_view>

#include "common/draxil/doc_types.h"
#include "common/draxil/request.h"
#include "common/draxil/text_rules.h"
#include "retrieval/office/compound_document.h"
#include "retrieval/office/office_reader.h"
#include "retrieval/office/presentation_text.h"

namespace qelix::office {

int ReadPresentation(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  request.typeCode = draxil::kTypePowerPoint;
  request.autoPages = 1;
  request.memberCount = 0;
  if (request.buffer == nullptr) return 2;
  request.buffer[0] = '\0';
  try {
    std::unique_ptr<CompoundDocument> document = CompoundDocument::Open(request, host);
    if (!document) return 2;
    std::optional<std::vector<uint8_t>> currentUser = document->ReadStream(u"Current User");
    std::optional<std::vector<uint8_t>> stream = document->ReadStream(u"PowerPoint Document");
    if (!currentUser || !stream) return 2;
    size_t titleStart = 0;
    // The capacity is request.size, and up to that many characters plus a terminator are written,
    // so the buffer must hold request.size + 1 bytes.
    std::optional<std::u16string> text = PresentationText(*currentUser, *stream, request.size, &titleStart);
    if (!text) return 2;
    for (size_t i = 0; i < text->size(); ++i) request.buffer[i] = ToCp1251((*text)[i]);
    request.buffer[text->size()] = '\0';
    // Master placeholders ("Click to edit...") stay searchable text but are
    // no title: the title starts at the first slide's own text.
    if (titleStart > 0 && titleStart < text->size()) {
      // ToCp1251 turns each UTF-16 unit into exactly one byte, so titleStart, an index into the
      // UTF-16 text, also indexes request.buffer.
      draxil::AddMember(request, "Name",
                        draxil::TitleFromText(std::string_view(request.buffer + titleStart, text->size() - titleStart),
                                              draxil::kTitleLimit));
    }
    return 0;
  } catch (const std::bad_alloc&) {
    request.buffer[0] = '\0';
    return 2;
  }
}

}  // namespace qelix::office
