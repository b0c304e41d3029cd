// A reader host for reader tests: serves fixed document bytes and records
// the pictures a reader stores.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/draxil/reader_host.h"
#include "common/draxil/request.h"

namespace qelix::testing {

// One StorePicture call: a copy of its bytes and its final flag.
struct StoredPicture {
  std::vector<uint8_t> bytes;
  bool final = false;
};

// Serves the document from memory. Whether pictures can be stored is fixed at construction, while
// tests switch read failure and picture refusal through the public fields.
class TestHost : public draxil::ReaderHost {
 public:
  explicit TestHost(std::string document, bool canStore = false) : document_(std::move(document)), canStore_(canStore) {}

  bool ReadDocument(uint8_t* buffer, uint32_t capacity) override {
    // Fails when failRead is set or the document is longer than the capacity. No terminator is
    // written after the copy.
    if (failRead || document_.size() > capacity) return false;
    std::memcpy(buffer, document_.data(), document_.size());
    return true;
  }
  bool CanStorePictures() const override { return canStore_; }
  // A refusing host stores nothing and returns false.
  bool StorePicture(std::span<const uint8_t> picture, bool final) override {
    if (!acceptPictures) return false;
    stored.push_back({std::vector<uint8_t>(picture.begin(), picture.end()), final});
    return true;
  }

  bool failRead = false;
  bool acceptPictures = true;
  std::vector<StoredPicture> stored;

 private:
  std::string document_;
  bool canStore_;
};

// One reader call over `document` with a request sized to it.
struct ReaderRun {
  // Stays -1 until the reader has returned.
  int result = -1;
  std::string text;
  std::vector<StoredPicture> stored;
};

// The buffer has one more zeroed byte than the request size, so the text reads as a C string even
// when the reader fills the whole size, and it stops at the first NUL. The request is zeroed
// before its path and size are set. stored is copied from the host, so a reused host also passes
// back pictures from earlier runs.
template <typename Reader>
ReaderRun RunReader(Reader reader, TestHost& host, size_t size, const std::string& path = "document") {
  std::vector<char> buffer(size + 1, 0);
  auto request = std::make_unique<draxil::RetrievalRequest>();
  std::memset(request.get(), 0, sizeof *request);
  draxil::CopyField(request->path, sizeof request->path, path);
  request->size = static_cast<uint32_t>(size);
  request->buffer = buffer.data();
  ReaderRun run;
  run.result = reader(*request, host);
  run.text = buffer.data();
  run.stored = host.stored;
  return run;
}

// The request size equals the document size, so the host's capacity check passes unless failRead
// is set.
template <typename Reader>
ReaderRun RunReader(Reader reader, const std::string& document, bool canStore = false) {
  TestHost host(document, canStore);
  return RunReader(reader, host, document.size());
}

inline std::string ReadFixture(const std::string& relative) {
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  // Fixture paths resolve against QELIX_SOURCE_DIR, or the working directory when it is unset. A
  // missing file throws rather than returning empty text.
  if (!in) throw std::runtime_error("missing fixture " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qelix::testing
