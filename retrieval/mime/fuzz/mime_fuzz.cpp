// Feeds arbitrary bytes to the MIME parser and every question the readers
// ask of a parsed message: main text, letter text, attachments and the
// part lookup by location.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "retrieval/mime/mime_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto message = qelix::mime::MimeMessage::Parse({reinterpret_cast<const char*>(data), size});
  if (!message) return 0;
  const auto main = message->FindMainText();
  message->FindLetterText();
  message->AttachmentNames();
  if (main && !main->location.empty()) message->FindByLocation({main->location, "image001.jpg"});
  return 0;
}
