// Feeds arbitrary bytes to ReadPdf, with picture storing on, so that the
// scanner, the decoders, the fonts, the interpreter, the image conversion
// and the line joining all see hostile input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "retrieval/pdf/pdf_reader.h"

namespace {

class FuzzHost : public qelix::draxil::ReaderHost {
 public:
  FuzzHost(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ReadDocument(uint8_t* buffer, uint32_t capacity) override {
    if (size_ > capacity) return false;
    if (size_ > 0) std::memcpy(buffer, data_, size_);
    return true;
  }
  bool CanStorePictures() const override { return true; }
  bool StorePicture(std::span<const uint8_t> picture, bool) override { return !picture.empty(); }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  qelix::draxil::RetrievalRequest request{};
  std::vector<char> buffer(size + 1, '\0');
  request.size = static_cast<uint32_t>(size);
  request.buffer = buffer.data();
  FuzzHost host(data, size);
  qelix::pdf::ReadPdf(request, host);
  return 0;
}
