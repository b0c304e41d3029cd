#include "retrieval/pdf/pdf_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/draxil/doc_types.h"
#include "retrieval/pdf/paged_text.h"
#include "retrieval/pdf/pdf_text.h"
#include "common/draxil/text_rules.h"

namespace qelix::pdf {
namespace {

constexpr size_t kTitleLimit = 80;

// Pictures are handed over encoded and final: the reader has chosen the
// smaller of JPEG and PNG at the image's own size.
class HostPictures : public PictureStore {
 public:
  explicit HostPictures(draxil::ReaderHost& host) : host_(host) {}
  bool Store(std::span<const uint8_t> encoded) override { return host_.StorePicture(encoded, true); }

 private:
  draxil::ReaderHost& host_;
};

}  // namespace

int ReadPdf(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  request.typeCode = draxil::kTypePdf;
  request.autoPages = 0;
  if (!request.buffer) return 2;
  const size_t size = request.size;
  std::string text;
  try {
    std::vector<uint8_t> file(size + 1);  // never empty: hosts may copy into it
    if (!host.ReadDocument(file.data(), request.size)) return 2;
    HostPictures pictures(host);
    text = ExtractPdfText(std::string_view(reinterpret_cast<const char*>(file.data()), size),
                          host.CanStorePictures() ? &pictures : nullptr, size);
  } catch (...) {  // out of memory: the document gives no text
    text.clear();
  }
  const size_t length = text.size() < size ? text.size() : size;
  std::memcpy(request.buffer, text.data(), length);
  request.buffer[length] = '\0';

  request.memberCount = 0;
  draxil::AddMember(request, "Name", draxil::TitleFromText(std::string_view(request.buffer, length), kTitleLimit));

  const size_t joined = JoinPagedLines(request.buffer, length);
  std::memset(request.buffer + joined, 0, length - joined + 1);
  return 0;
}

}  // namespace qelix::pdf
