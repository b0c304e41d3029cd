// The plain-text reader: the document's bytes are its text; the common
// clean-up does the rest (code page, title). Text stored as UTF-8 (with a
// byte-order mark, or valid UTF-8 holding letters beyond ASCII) is turned
// into Windows-1251 here (text_rules.h), since the code-page detection knows only the
// single-byte Russian pages.
#pragma once

#include <cstddef>

#include "common/draxil/reader_host.h"

namespace qelix::draxil {

// 0 on success; 2 when there is no buffer or the bytes cannot be read.
int ReadPlainText(RetrievalRequest& request, ReaderHost& host);

}  // namespace qelix::draxil
