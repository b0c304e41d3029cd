// Running pdftotext (poppler-utils) on a file, for comparisons.
#pragma once

#include <string>

namespace qelix::pdf::bench {

// pdftotext's UTF-8 text of `path`; false when it cannot be run. With
// `raw`, pdftotext keeps the content-stream order (its -raw mode) instead
// of sorting columns and tables by position.
bool RunPdftotext(const std::string& path, std::string& text, bool raw = false);

}  // namespace qelix::pdf::bench
