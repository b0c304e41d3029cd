// Feeds arbitrary bytes to the presentation reader: the first byte gives
// the length of the "Current User" stream, the rest is the "PowerPoint
// Document" stream (edit chain, persist directory, record walks).
#include <cstddef>
#include <cstdint>

#include "retrieval/office/presentation_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t userLength = data[0] < size - 1 ? data[0] : size - 1;
  qelix::office::PresentationText({data + 1, userLength}, {data + 1 + userLength, size - 1 - userLength}, size);
  return 0;
}
