// The text of a Word document, given its streams as bytes.
//
// Assembles the raw text, finds the pictures when the host can store them,
// and writes the text into request.buffer (request.size bytes at most, then
// a NUL). Each picture is stored when its marker is about to be written, so
// the pictures stored are exactly the ones marked, in marker order.
// Returns 0, or 3 when no text came out.
#pragma once

#include "common/draxil/reader_host.h"
#include "common/draxil/request.h"
#include "retrieval/word/fib.h"
#include "retrieval/word/word_streams.h"

namespace qelix::word {

int ExtractWordText(const Fib& fib, const WordStreams& streams, draxil::RetrievalRequest& request,
                    draxil::ReaderHost& host);

}  // namespace qelix::word
