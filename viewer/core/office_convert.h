// Word and RTF documents shown as PDF: LibreOffice converts them headless.
#pragma once

#include <cstdint>
#include <string>

namespace qelix::viewer {

// The LibreOffice program on the PATH ("soffice", else "libreoffice");
// empty when none is installed.
std::string FindOffice();

struct Conversion {
  std::string pdf;    // the PDF made; empty on failure
  std::string error;  // why it failed
};

// Converts `input` to PDF into `out_folder` with `office`, using
// `profile_folder` as LibreOffice's user profile (so a LibreOffice the
// user has open does not take the job over). The program runs without a
// shell in a process group of its own, which is killed after
// `timeout_ms`.
Conversion ConvertToPdf(const std::string& office, const std::string& input,
                        const std::string& out_folder, const std::string& profile_folder,
                        uint32_t timeout_ms);

}  // namespace qelix::viewer
