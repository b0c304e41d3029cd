// Feeds arbitrary bytes to the BZZ decoder with the limits the DjVu reader
// uses for small files.
#include <cstddef>
#include <cstdint>

#include "retrieval/djvu/bzz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qelix::djvu::BzzLimits limits;
  limits.output = 1u << 20;
  limits.work = 16u << 20;
  qelix::djvu::DecodeBzz({data, size}, limits);
  return 0;
}
