// Decoding of stream data through the standard PDF filters (Flate, LZW,
// ASCIIHex, ASCII85, RunLength, CCITTFax, DCT, JBIG2, JPX), using the
// decoders of the poppler library, with their decode parameters (PNG and
// TIFF predictors, CCITT fax settings, JBIG2 globals...). A damaged or
// unknown filter ends the output early.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Object;  // poppler's

namespace qelix::pdf {

// The most a stream of `stored_length` bytes may decode to:
// min(15 999 999, 1000 × stored length + 1000).
size_t DecodedSizeLimit(size_t stored_length);

// Runs `data` through `filters` (names without "/", applied in order) and
// returns at most `limit` bytes of the result. With no filters the data
// is returned as it is (cut to `limit`). `decode_parms`, when given, is the
// stream's DecodeParms value (one dictionary, or an array with one entry
// per filter).
std::string DecodeFilters(std::string_view data, const std::vector<std::string>& filters, size_t limit,
                          const Object* decode_parms = nullptr);

}  // namespace qelix::pdf
