// Feeds arbitrary bytes to ReadHtml and ReadMime (the first byte picks the
// reader) with picture storage on, so the image paths are exercised too.
// Build with clang (CC=clang CXX=clang++, -DQELIX_SANITIZE=ON and
// -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link for coverage of the readers),
// then: html_reader_fuzz -max_len=65536 -rss_limit_mb=1024 CORPUS_FOLDER
// (the fixtures in tests/data, prefixed with a byte 0 or 1, make a corpus).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "retrieval/html/html_reader.h"

namespace {

class FuzzHost : public qelix::draxil::ReaderHost {
 public:
  FuzzHost(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ReadDocument(uint8_t* buffer, uint32_t capacity) override {
    if (size_ > capacity) return false;
    std::memcpy(buffer, data_, size_);
    return true;
  }
  bool CanStorePictures() const override { return true; }
  bool StorePicture(std::span<const uint8_t>, bool) override { return true; }
  bool AddDataRecord(std::span<const uint8_t>) override { return true; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool mime = data[0] & 1;
  ++data;
  --size;
  std::vector<char> buffer(size + 1, 0);
  qelix::draxil::RetrievalRequest request{};
  std::strcpy(request.path, mime ? "/docs/page.mht" : "kvr:\\Db\\docs\\page.htm");
  request.size = static_cast<uint32_t>(size);
  request.buffer = buffer.data();
  FuzzHost host(data, size);
  if (mime) {
    qelix::html::ReadMime(request, host);
  } else {
    qelix::html::ReadHtml(request, host);
  }
  return 0;
}
