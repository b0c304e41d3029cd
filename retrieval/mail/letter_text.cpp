/*
 * Builds a letter's text from the entry's header block and a MIME parse of its stored bytes. When
 * the bytes do not parse, the text is the header block alone.
 */
#include "retrieval/mail/letter_text.h"

#include <memory>
#include <optional>

#include "common/draxil/request.h"
#include "retrieval/html/html_text.h"
#include "retrieval/mime/mime_message.h"

namespace qelix::mail {

std::string LetterText(const MessageEntry& entry, std::string_view stored) {
  if (!entry.isLetter) return {};
  std::string text = entry.headerBlock;
  if (std::unique_ptr<mime::MimeMessage> message = mime::MimeMessage::Parse(stored)) {
    if (std::optional<mime::MimeMessage::TextPart> body = message->FindLetterText()) {
      if (body->isPlainText) {
        text += body->body;
      } else {
        draxil::RetrievalRequest scratch{};  // takes the page title, which a letter does not use
        html::HtmlToText(body->body, html::ConversionOptions{}, scratch, text);
      }
    }
    const std::vector<std::string> names = message->AttachmentNames();
    // The attachment names follow a blank line. Example: body "Hi" and one attachment "a.pdf" give
    // "Hi\n\na.pdf\n".
    if (!names.empty() && !text.ends_with('\n')) text += '\n';
    for (const std::string& name : names) text += "\n" + name;
    if (!names.empty()) text += '\n';
  }
  // The text is cut to entry.size bytes, the size the listing reported for the item.
  if (text.size() > entry.size) text.resize(entry.size);
  return text;
}

}  // namespace qelix::mail
