// RetrieveText's work: pick the reader by extension, run it, then run the
// common clean-up (cleanup.h) over its text.
#pragma once

#include <cstdint>

#include "common/draxil/reader_host.h"

namespace qelix::draxil {

// 0 on success, 1 on failure. Readers may throw; the export catches.
int RetrieveDocument(RetrievalRequest& request, uint32_t flags, ReaderHost& host);

// The clean-up steps after a successful reader.
void CleanUpText(RetrievalRequest& request, uint32_t flags);

}  // namespace qelix::draxil
