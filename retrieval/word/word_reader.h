// The Word reader of the retrieval library.
//
// ReadWord reads binary Word documents (Word 97 and later, inside a compound
// file): the main text from the piece table, field results without their
// codes, AUTONUM numbers, cells, rows and paragraphs as TAB and LF, and the
// document's pictures (inline and floating) stored through the host with
// " HLNK%08x " markers. A document that is not an ordinary file is read
// through a private temporary copy that is always removed. Files named .doc
// that are really RTF go to the RTF reader, other non-compound files to the
// plain-text reading.
//
// Sets typeCode 0x10101 and autoPages 1 (the RTF and plain-text routes set
// their own codes). Returns 0 on success, 2 when the document, its compound
// file, the "WordDocument" stream or the table stream cannot be read, 3 when
// no text came out. memberCount is left at 0.
#pragma once

#include "common/draxil/reader_host.h"
#include "common/draxil/request.h"

namespace qelix::word {

int ReadWord(draxil::RetrievalRequest& request, draxil::ReaderHost& host);

}  // namespace qelix::word
