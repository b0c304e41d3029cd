// A MIME message (e-mail or web archive) as the MIME reader needs it: the
// leaf parts in depth-first order with their types, Content-Location values
// and decoded bodies. Parsing is done by GMime; no GMime type leaks out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::html {

class MimeMessage {
 public:
  // Parses `bytes`; null when they are not a MIME message or would take
  // the parser unreasonably long (multiparts nested around very many
  // boundary-like lines).
  static std::unique_ptr<MimeMessage> Parse(std::string_view bytes);
  ~MimeMessage();
  MimeMessage(const MimeMessage&) = delete;
  MimeMessage& operator=(const MimeMessage&) = delete;

  struct MainText {
    std::string body;       // decoded from its transfer encoding
    bool isPlainText;       // a text/plain part, not markup
    std::string location;   // its Content-Location, may be empty
    // The body was converted from its declared charset to Windows-1251;
    // otherwise (no charset, or an unknown one) it holds the bytes as sent.
    bool inWindows1251;
  };
  // The first text/html part in depth-first order, else the last
  // text/plain part; nullopt when there is neither.
  std::optional<MainText> FindMainText() const;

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

}  // namespace qelix::html
