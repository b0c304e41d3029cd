// libFuzzer harness: any bytes through ReadRtf, pictures stored.
#include <cstring>
#include <span>
#include <vector>

#include "retrieval/rtf/rtf_reader.h"

namespace {

// Serves the fuzz input as the document and accepts every non-empty picture, so the reader's
// picture-storing paths run too.
class FuzzHost : public qelix::draxil::ReaderHost {
 public:
  FuzzHost(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ReadDocument(uint8_t* buffer, uint32_t capacity) override {
    // Input longer than the buffer is refused, which drives ReadRtf down its read-failure path.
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
  // One extra byte because ReadRtf writes a terminating zero at buffer[size].
  std::vector<char> buffer(size + 1, 0);
  qelix::draxil::RetrievalRequest request{};
  request.size = static_cast<uint32_t>(size);
  request.buffer = buffer.data();
  FuzzHost host(data, size);
  qelix::rtf::ReadRtf(request, host);
  return 0;
}
