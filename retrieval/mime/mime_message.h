// A MIME message (e-mail or web archive) as the readers need it: the leaf
// parts in depth-first order with their types, Content-Location values,
// file names and decoded bodies. Parsing is done by GMime; no GMime type
// leaks out.
//
// Text parts come out in Windows-1251: a part that declares a charset the
// converter knows is converted from it (bytes invalid in it, and characters
// Windows-1251 lacks, become "?"); any other part is taken as UTF-8 when its
// bytes are UTF-8 (common/draxil/text_rules.h) and keeps its bytes
// otherwise, for the code-page detection that runs later.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::mime {

class MimeMessage {
 public:
  // Parses `bytes`; null when they are not a MIME message or would take
  // the parser unreasonably long (multiparts nested around very many
  // boundary-like lines).
  static std::unique_ptr<MimeMessage> Parse(std::string_view bytes);
  ~MimeMessage();
  MimeMessage(const MimeMessage&) = delete;
  MimeMessage& operator=(const MimeMessage&) = delete;

  struct TextPart {
    std::string body;       // Windows-1251 (see above), without NUL bytes
    bool isPlainText;       // a text/plain part, not markup
    std::string location;   // its Content-Location, may be empty
  };

  // The main text of a web archive or a saved message: the first text/html
  // part in depth-first order, else the last text/plain part; nullopt when
  // there is neither.
  std::optional<TextPart> FindMainText() const;

  // The body of a letter: the first text/plain part that is not an
  // attachment, else the first such text/html part; nullopt when there is
  // neither.
  std::optional<TextPart> FindLetterText() const;

  // File names (Windows-1251) of the leaf parts that carry one, in part
  // order, except the part FindLetterText chooses.
  std::vector<std::string> AttachmentNames() const;

  // The decoded body of the part whose Content-Location equals the first
  // of `locations` that any part has (compared ignoring case; the first such
  // part); null when none matches. Bodies are decoded once and live as long
  // as the message.
  const std::string* FindByLocation(const std::vector<std::string>& locations) const;

 private:
  struct Impl;
  explicit MimeMessage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qelix::mime
