// The PDF reader of the retrieval library.
//
// ReadPdf sets typeCode 0x10601 and autoPages 0, reads the document's bytes
// through the host, extracts its text (storing drawn images as pictures
// when the host can store them), copies at most request.size bytes of it
// into request.buffer, sets the one member "Name" (the title, 80 bytes at
// most) and joins the lines of the paged text. Returns 0, or 2 when there
// is no buffer or the document cannot be read. Damaged content gives less
// or no text, never a failure.
#pragma once

#include "common/draxil/reader_host.h"
#include "common/draxil/request.h"

namespace qelix::pdf {

int ReadPdf(draxil::RetrievalRequest& request, draxil::ReaderHost& host);

}  // namespace qelix::pdf
