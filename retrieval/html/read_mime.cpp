#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/draxil/doc_types.h"
#include "retrieval/html/html_reader.h"
#include "retrieval/html/html_text.h"
#include "retrieval/html/picture_path.h"
#include "retrieval/mime/mime_message.h"
#include "retrieval/html/xml_island.h"

namespace qelix::html {
namespace {

// Each image of the main text is looked up among the message's own parts
// by Content-Location and stored as a picture.
class PartPictureSink : public ImageSink {
 public:
  PartPictureSink(std::string_view documentPath, std::string_view baseLocation,
                  const mime::MimeMessage& message, draxil::ReaderHost& host)
      : documentPath_(documentPath), baseLocation_(baseLocation), message_(message), host_(host) {}

  bool StoreImage(std::string_view src) override {
    if (src.empty()) return false;
    const std::string* picture = message_.FindByLocation(Candidates(src));
    if (!picture || picture->empty()) return false;
    return host_.StorePicture(
        std::span(reinterpret_cast<const uint8_t*>(picture->data()), picture->size()), false);
  }

 private:
  // The src joined to the document's folder, the src as written, and the
  // src resolved against the location of the main text part, as archives
  // saved with relative links name their parts.
  std::vector<std::string> Candidates(std::string_view src) const {
    std::vector<std::string> names;
    names.push_back(PicturePath(documentPath_, src));
    names.emplace_back(src);
    if (!baseLocation_.empty() && src.find(':') == std::string_view::npos) {
      std::string resolved(DocumentFolder(baseLocation_));
      resolved += src;
      names.push_back(ResolveDots(resolved));
    }
    return names;
  }

  std::string_view documentPath_;
  std::string_view baseLocation_;
  const mime::MimeMessage& message_;
  draxil::ReaderHost& host_;
};

}  // namespace

int ReadMime(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  request.typeCode = draxil::kTypeMht;
  request.autoPages = 1;
  request.memberCount = 0;
  if (request.buffer == nullptr) return 2;
  if (!host.ReadDocument(reinterpret_cast<uint8_t*>(request.buffer), request.size)) return 2;
  request.buffer[request.size] = '\0';

  const std::unique_ptr<mime::MimeMessage> message =
      mime::MimeMessage::Parse(std::string_view(request.buffer, request.size));
  if (!message) return 1;
  std::optional<mime::MimeMessage::TextPart> main = message->FindMainText();
  if (!main) return 4;

  std::string& body = main->body;
  if (!main->isPlainText) TakeXmlIsland(body.data(), body.size(), request);

  const std::string_view documentPath(request.path, strnlen(request.path, draxil::kPathSize));
  PartPictureSink pictures(documentPath, main->location, *message, host);
  ConversionOptions options;
  // A plain-text part is not markup: its "<" and "&" stay text.
  options.plainText = main->isPlainText;
  if (host.CanStorePictures()) options.images = &pictures;
  std::string text;
  HtmlToText(body, options, request, text);

  const size_t kept = std::min<size_t>(text.size(), request.size);
  std::memcpy(request.buffer, text.data(), kept);
  request.buffer[kept] = '\0';
  return kept == 0 ? 3 : 0;
}

int ReadEml(draxil::RetrievalRequest& request, draxil::ReaderHost& host) {
  const int result = ReadMime(request, host);
  request.typeCode = draxil::kTypeEml;
  return result;
}

}  // namespace qelix::html
