// A ReaderHost over an in-memory document that records what the readers
// store, for the reader tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/draxil/reader_host.h"
#include "common/draxil/request.h"

namespace qelix::html::testing {

class TestHost : public draxil::ReaderHost {
 public:
  explicit TestHost(std::string document, bool canStore = true)
      : document_(std::move(document)), canStore_(canStore) {}

  bool ReadDocument(uint8_t* buffer, uint32_t capacity) override {
    if (failRead || document_.size() > capacity) return false;
    std::memcpy(buffer, document_.data(), document_.size());
    return true;
  }
  bool CanStorePictures() const override { return canStore_; }
  bool StorePicture(std::span<const uint8_t> picture, bool final) override {
    pictures.emplace_back(picture.begin(), picture.end());
    finalFlags.push_back(final);
    return true;
  }
  bool AddDataRecord(std::span<const uint8_t> itemBlock) override {
    records.emplace_back(itemBlock.begin(), itemBlock.end());
    return true;
  }

  // The path named by a stored link record.
  static std::string LinkPath(const std::string& record) { return record.c_str() + 8; }

  bool failRead = false;
  std::vector<std::string> pictures;
  std::vector<bool> finalFlags;
  std::vector<std::string> records;

 private:
  std::string document_;
  bool canStore_;
};

// A request over `document` as the retrieval library makes it: zero-filled,
// with a buffer of the document's size plus one.
struct TestRequest {
  TestRequest(const std::string& path, size_t documentSize) : buffer(documentSize + 1, '\0') {
    std::memset(&request, 0, sizeof request);
    draxil::CopyField(request.path, sizeof request.path, path);
    request.size = static_cast<uint32_t>(documentSize);
    request.buffer = buffer.data();
  }
  std::string Text() const { return request.buffer; }
  std::string Member(std::string_view name) const {
    for (int i = 0; i < request.memberCount; ++i) {
      if (name == request.members[i].name) return request.members[i].value;
    }
    return "<absent>";
  }

  std::vector<char> buffer;
  draxil::RetrievalRequest request;
};

// The bytes of tests/data/<name>; empty when the file is missing.
inline std::string ReadFixture(const std::string& name) {
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/retrieval/html/tests/data/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qelix::html::testing
