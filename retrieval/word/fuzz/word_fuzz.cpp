// libFuzzer harness: the input is cut into the three streams of a Word
// document ("WordDocument", table, "Data") and read with pictures stored.
// Layout: two 32-bit little-endian lengths, then the streams back to back.
#include <cstring>
#include <span>
#include <vector>

#include "retrieval/word/fib.h"
#include "retrieval/word/word_document.h"

namespace {

class FuzzHost : public qelix::draxil::ReaderHost {
 public:
  bool ReadDocument(uint8_t*, uint32_t) override { return false; }
  bool CanStorePictures() const override { return true; }
  bool StorePicture(std::span<const uint8_t> picture, bool) override { return !picture.empty(); }
};

uint32_t Length(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  std::span<const uint8_t> rest(data + 8, size - 8);
  size_t wdLength = std::min<size_t>(Length(data), rest.size());
  std::span<const uint8_t> wd = rest.first(wdLength);
  rest = rest.subspan(wdLength);
  size_t tableLength = std::min<size_t>(Length(data + 4), rest.size());
  qelix::word::WordStreams streams{wd, rest.first(tableLength), rest.subspan(tableLength)};

  std::optional<qelix::word::Fib> fib = qelix::word::ParseFib(wd);
  if (!fib) return 0;
  std::vector<char> buffer(size + 1, 0);
  qelix::draxil::RetrievalRequest request{};
  request.size = static_cast<uint32_t>(size);
  request.buffer = buffer.data();
  FuzzHost host;
  qelix::word::ExtractWordText(*fib, streams, request, host);
  return 0;
}
