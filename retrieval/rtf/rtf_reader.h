// The RTF reader of the retrieval library.
//
// ReadRtf turns a Rich Text Format document into plain single-byte text in
// one forward pass over its raw bytes, writing the text into request.buffer
// behind the read position. Only a handful of control words produce text;
// destinations such as the font table, headers and the information group are
// dropped with their groups. The text keeps the document's own code page.
// Embedded pictures (EMF, JPEG, PNG, and the bitmap of a Windows metafile)
// are stored through the host when it can store them, each leaving the marker
// " HLNK%08x " with its ordinal in the text.
//
// Sets typeCode 0x10102 and autoPages 1, leaves memberCount alone. Returns
// 0 on success, 2 when there is no buffer or the bytes cannot be read, 3 when
// the data holds no "{\rtf" or no text came out.
#pragma once

#include "common/draxil/reader_host.h"
#include "common/draxil/request.h"

namespace qelix::rtf {

int ReadRtf(draxil::RetrievalRequest& request, draxil::ReaderHost& host);

}  // namespace qelix::rtf
