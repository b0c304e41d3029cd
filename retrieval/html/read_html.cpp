#include <algorithm>
#include <cstring>
#include <string>

#include "common/draxil/doc_types.h"
#include "retrieval/html/html_reader.h"
#include "retrieval/html/html_text.h"
#include "retrieval/html/picture_path.h"
#include "common/draxil/text_rules.h"
#include "retrieval/html/xml_island.h"

namespace qelix::html {
namespace {

// Each image of the page becomes a link record naming the image file.
class LinkSink : public ImageSink {
 public:
  LinkSink(std::string_view documentPath, draxil::ReaderHost& host)
      : documentPath_(documentPath), host_(host) {}

  bool StoreImage(std::string_view src) override {
    const std::string path = PicturePath(documentPath_, src);
    if (path.empty()) return false;
    const std::optional<LinkRecord> record = MakeLinkRecord(path);
    return record && host_.AddDataRecord(*record);
  }

 private:
  std::string_view documentPath_;
  draxil::ReaderHost& host_;
};

}  // namespace

int ReadHtml(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  request.typeCode = draxil::kTypeHtml;
  request.autoPages = 1;
  request.memberCount = 0;
  if (request.buffer == nullptr) return 2;
  if (!host.ReadDocument(reinterpret_cast<uint8_t*>(request.buffer), request.size)) return 2;
  request.buffer[request.size] = '\0';

  const size_t length = draxil::Utf8TextToWindows1251(request.buffer, strnlen(request.buffer, request.size));
  TakeXmlIsland(request.buffer, length, request);

  const std::string_view documentPath(request.path, strnlen(request.path, draxil::kPathSize));
  LinkSink links(documentPath, host);
  ConversionOptions options;
  if (host.CanStorePictures()) options.images = &links;
  std::string text;
  HtmlToText(std::string_view(request.buffer, length), options, request, text);

  // The text is at most as long as the page but for picture markers; it is
  // cut to the caller's buffer all the same.
  const size_t kept = std::min<size_t>(text.size(), request.size);
  std::memcpy(request.buffer, text.data(), kept);
  request.buffer[kept] = '\0';
  return kept == 0 ? 3 : 0;
}

}  // namespace qelix::html
