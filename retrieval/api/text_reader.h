// The plain-text reader: the document's bytes are its text; the common
// clean-up does the rest (code page, title).
#pragma once

#include "common/draxil/reader_host.h"

namespace qelix::draxil {

// 0 on success; 2 when there is no buffer or the bytes cannot be read.
int ReadPlainText(RetrievalRequest& request, ReaderHost& host);

}  // namespace qelix::draxil
