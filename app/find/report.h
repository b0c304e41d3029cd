// How qelix-find prints a result: one JSON object, or lines for a reader.
//
// JSON: {"query", "databases", "found_pages", "found_documents", "msec",
// "documents": [{"record", "database", "file", "name", "type", "weight",
// "pages": [{"page", "snippet", "marks": [[offset, length], ...]}]}]}
// with offsets and lengths in characters of the snippet. Text goes out as
// valid UTF-8 (malformed bytes become U+FFFD).
//
// Text: the status line of the search, then per document its name, path
// and database, and per found page its snippet with the marks shown as
// [word], or in bold colour when `highlight` is set (a terminal).
#pragma once

#include <string>

#include "app/find/search.h"

namespace qelix::find {

std::string FormatJson(const FindResult& result);
std::string FormatText(const FindResult& result, bool highlight);

// "Found 3 pages in 1 document (by 15 msec)" / "No documents found  (search time 4 msec)".
std::string StatusLine(const FindResult& result);

}  // namespace qelix::find
