// Text extraction from a whole PDF file, without the request record: the
// pages in page-tree order, each followed by "   PG'R%04X   ", with
// " HLNK%08x " markers where stored pictures stood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qelix::pdf {

// Where decoded pictures go; the extractor numbers them itself.
class PictureStore {
 public:
  virtual ~PictureStore() = default;
  // Stores one encoded picture (JPEG or PNG); true when it was stored.
  virtual bool Store(std::span<const uint8_t> encoded) = 0;
};

// Windows-1251 text of `file`, at most a little over `limit` bytes (callers
// cut it). `pictures` may be null: images are then skipped. Damaged input
// gives less text, never an error; allocation failures throw.
std::string ExtractPdfText(std::string_view file, PictureStore* pictures, size_t limit);

}  // namespace qelix::pdf
