/*
 * Checks request-supplied embed attributes and builds the wrapper page around an attached file.
 * EmbedAttributes accepts only blank-separated name='value' pairs and rebuilds them with escaped
 * values. EmbedPage puts that result, the server's address and port, and the escaped path into one
 * embed tag.
 */
#include "engine/http/embed_page.h"

#include "common/text/text.h"

namespace qelix::http {

namespace {

bool IsAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::string> EmbedAttributes(std::string_view text) {
  std::string out;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) return out;
    const size_t nameStart = i;
    while (i < text.size() && IsAlphanumeric(text[i])) ++i;
    // The name must be non-empty and be followed directly by =' with no blank between them, so "w
    // ='1'" is refused here.
    if (i == nameStart || i + 1 >= text.size() || text[i] != '=' || text[i + 1] != '\'')
      return std::nullopt;
    const std::string_view name = text.substr(nameStart, i - nameStart);
    const size_t valueStart = i + 2;
    const size_t close = text.find('\'', valueStart);
    if (close == std::string_view::npos) return std::nullopt;
    i = close + 1;
    // A closing quote must end the text or be followed by a blank, so "a='1'b='2'" is refused.
    if (i < text.size() && !IsBlank(text[i])) return std::nullopt;
    if (!out.empty()) out += ' ';
    out += std::string(name) + "='" + text::EscapeHtml(text.substr(valueStart, close - valueStart)) + "'";
  }
}

std::string EmbedPage(std::string_view attributes, std::string_view address, uint16_t port,
                      std::string_view path) {
  return "<html><body><embed " + std::string(attributes) + " SRC='http://" + std::string(address) +
         ":" + std::to_string(port) + text::EscapeHtml(path) + "'></embed></body></html>";
}

}  // namespace qelix::http
