// Running pdftotext (poppler-utils) on a file, for comparisons.
#pragma once

#include <string>

namespace qelix::pdf::bench {

// pdftotext's UTF-8 text of `path`; false when it cannot be run.
bool RunPdftotext(const std::string& path, std::string& text);

}  // namespace qelix::pdf::bench
