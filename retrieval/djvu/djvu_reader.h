// The DjVu reader of the retrieval library: the hidden text layer of every
// page, converted from UTF-8 to Windows-1251, each page ended by its page
// marker, then the paged-text line joining.
//
// Sets typeCode 0x10106, autoPages 0 and memberCount 0. Returns 0 (also for
// files without any text layer), 2 when there is no buffer or the document
// cannot be read, -1 when it does not begin with "AT&T" and "FORM".
#pragma once

#include "common/draxil/reader_host.h"
#include "common/draxil/request.h"

namespace qelix::djvu {

int ReadDjvu(draxil::RetrievalRequest& request, draxil::ReaderHost& host);

}  // namespace qelix::djvu
