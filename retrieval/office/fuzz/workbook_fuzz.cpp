// Feeds arbitrary bytes to the workbook reader as a "Workbook" stream: the
// record walk, the shared-string table and the cell output.
#include <cstddef>
#include <cstdint>

#include "retrieval/office/workbook_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qelix::office::WorkbookText({data, size}, size);
  return 0;
}
