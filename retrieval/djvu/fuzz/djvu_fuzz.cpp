// Feeds arbitrary bytes to ReadDjvu: the container walk, the BZZ decoder,
// the code-page conversion and the line joining.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "retrieval/djvu/djvu_reader.h"

namespace {

// Serves the fuzz bytes as the document. A read fails when they do not fit the capacity the reader
// asks with.
class FuzzHost : public qelix::draxil::ReaderHost {
 public:
  FuzzHost(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ReadDocument(uint8_t* buffer, uint32_t capacity) override {
    if (size_ > capacity) return false;
    if (size_ > 0) std::memcpy(buffer, data_, size_);
    return true;
  }
  bool CanStorePictures() const override { return false; }
  bool StorePicture(std::span<const uint8_t>, bool) override { return false; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 1 MiB are skipped, which keeps the size within uint32_t and each run short.
  if (size > (1u << 20)) return 0;
  qelix::draxil::RetrievalRequest request{};
  // Zeroed and one byte longer than the input, so the reader's terminator at index size fits.
  std::vector<char> buffer(size + 1, '\0');
  request.size = static_cast<uint32_t>(size);
  request.buffer = buffer.data();
  FuzzHost host(data, size);
  qelix::djvu::ReadDjvu(request, host);
  return 0;
}
