#include "viewer/core/location.h"

#include <cctype>

#include "common/text/text.h"
#include "engine/http/request.h"
#include "viewer/core/document_token.h"

namespace qelix::viewer {

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kFile = "file://";

// Compares `prefix` with the lowered start of `s`, so `prefix` must be given in lower case.
bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The extension of the last name of `path` (from its last '.'), lower case.
std::string ExtensionOf(std::string_view path) {
  // A dot before the last slash belongs to a folder, so "a.b/c" has none, while "x/y.PDF" gives
  // ".pdf".
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return "";
  return Lower(path.substr(dot));
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int PageNumber(std::string_view digits) {
  int page = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    // Past 100000000 further digits are ignored, keeping the value within int.
    page = page > 100000000 ? page : page * 10 + (c - '0');
  }
  return page;
}

// Letters, digits and the listed marks stay as they are, and '?' only in a query. Anything else,
// UTF-8 bytes included, becomes %XX, such as a space becoming "%20".
bool Unreserved(unsigned char c, bool query) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=': case ':':
    case '@': case '/':
      return true;
    case '?':
      return query;
    default:
      return false;
  }
}

std::string Escape(std::string_view text, bool query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c, query)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// "HOST[:PORT]" or "[V6]:PORT"; false for a bad port or an empty host.
bool SplitHostPort(std::string_view hostport, std::string* host, uint16_t* port) {
  std::string_view portText;
  // A bracketed IPv6 host keeps its colons, and a port may only follow the closing bracket.
  if (hostport.starts_with("[")) {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    *host = std::string(hostport.substr(1, close - 1));
    std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      portText = after.substr(1);
    }
  } else {
    // The last colon splits off the port: "srv:8080" gives "srv" and 8080. With no colon the whole
    // text is the host.
    const size_t colon = hostport.rfind(':');
    *host = std::string(hostport.substr(0, colon));
    if (colon != std::string_view::npos) portText = hostport.substr(colon + 1);
  }
  if (host->empty()) return false;
  *port = 80;
  if (portText.empty()) return true;
  // Five digits at most keep stoul in range. Zero and values past 65535 are refused.
  if (portText.size() > 5 || !AllDigits(portText)) return false;
  const unsigned value = static_cast<unsigned>(std::stoul(std::string(portText)));
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// The file name the server checks the token against.
std::string ServerName(std::string_view path) { return text::Utf8ToCp1251(path); }

// One to eight upper-case hex digits, then '_' and at least one more character, as in "1A2B_x".
bool LooksLikeToken(std::string_view segment) {
  const size_t bar = segment.find('_');
  if (bar == 0 || bar == std::string_view::npos || bar > 8 || bar + 1 == segment.size())
    return false;
  for (char c : segment.substr(0, bar))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

std::string EscapeForUrl(std::string_view text) { return Escape(text, false); }

// The token is left unescaped. '/' stays unescaped too, so the path keeps its folders.
std::string Location::ObjectPath() const {
  return "/" + EscapeForUrl(database) + "/" + token + "/" + EscapeForUrl(path);
}

std::string Location::HostHeader() const {
  // A host holding a colon is IPv6 and gets back the brackets SplitHostPort removed. The port is
  // always written.
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string Location::Url(bool with_query) const {
  std::string url = "http://" + HostHeader() + ObjectPath();
  if (with_query && has_query) url += "?" + Escape(query, true);
  return url;
}

std::optional<Location> ParseLocation(std::string_view text, uint32_t tick) {
  // Texts of three characters or fewer are refused.
  if (text.size() <= 3) return std::nullopt;
  Location location;
  std::string s(text);
  const bool http = StartsWithIgnoringCase(s, kHttp);
  // A name may hold a '#' of its own; only "#" and digits at the end is a page.
  const size_t hash = s.rfind('#');
  // For http any last '#' ends the location. For a file, only '#' followed by nothing but digits:
  // "a#1.txt" keeps its '#', and "a.txt#" gives page 0.
  if (hash != std::string::npos && (http || AllDigits(std::string_view(s).substr(hash + 1)))) {
    location.page = PageNumber(std::string_view(s).substr(hash + 1));
    s.resize(hash);
  }
  if (!http) {
    if (StartsWithIgnoringCase(s, kFile)) {
      s = http::PercentDecode(std::string_view(s).substr(kFile.size()));
      if (StartsWithIgnoringCase(s, "localhost/")) s.erase(0, 9);
    } else if (s.find("://") != std::string::npos) {
      return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    location.file = s;
    location.extension = ExtensionOf(s);
    return location;
  }

  location.http = true;
  for (char& c : s)
    if (c == '\\') c = '/';
  const std::string_view rest = std::string_view(s).substr(kHttp.size());
  const size_t hostEnd = rest.find('/');
  if (hostEnd == std::string_view::npos) return std::nullopt;
  if (!SplitHostPort(rest.substr(0, hostEnd), &location.host, &location.port))
    return std::nullopt;
  const size_t dbEnd = rest.find('/', hostEnd + 1);
  if (dbEnd == std::string_view::npos || dbEnd == hostEnd + 1) return std::nullopt;
  location.database = std::string(rest.substr(hostEnd + 1, dbEnd - hostEnd - 1));
  std::string_view path = rest.substr(dbEnd + 1);
  const size_t question = path.find('?');
  if (question != std::string_view::npos) {
    location.query = std::string(path.substr(question + 1));
    location.has_query = true;
    path = path.substr(0, question);
  }
  if (path.empty()) return std::nullopt;
  location.path = std::string(path);
  location.extension = ExtensionOf(location.path);
  // The token is made for the path in Windows-1251, the name the server checks it against.
  location.token = MakeDocumentToken(ServerName(location.path), tick);
  return location;
}

// Expects a decoded "/DB/TOKEN/PATH". It returns that path with a fresh token, or nullopt when the
// shape does not fit or nothing needs renewing.
std::optional<std::string> RenewedServerPath(std::string_view decoded, uint32_t now) {
  if (!decoded.starts_with("/")) return std::nullopt;
  const size_t dbEnd = decoded.find('/', 1);
  if (dbEnd == std::string_view::npos) return std::nullopt;
  const size_t tokenEnd = decoded.find('/', dbEnd + 1);
  if (tokenEnd == std::string_view::npos || tokenEnd + 1 == decoded.size()) return std::nullopt;
  const std::string_view database = decoded.substr(1, dbEnd - 1);
  const std::string_view token = decoded.substr(dbEnd + 1, tokenEnd - dbEnd - 1);
  const std::string_view path = decoded.substr(tokenEnd + 1);
  const std::string name = ServerName(path);
  // A valid token is kept, except for document types, which always get a fresh one.
  if (DocumentTokenValid(token, name, now) && !http::IsDocumentType(path)) return std::nullopt;
  return "/" + std::string(database) + "/" + MakeDocumentToken(name, now) + "/" + std::string(path);
}

bool NavigatesInPlace(std::string_view url) {
  if (StartsWithIgnoringCase(url, "javascript:")) return true;
  url = url.substr(0, url.find_first_of("?#"));
  const size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    const size_t pathStart = url.find('/', scheme + 3);
    url = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
  }
  const std::string ext = ExtensionOf(url);
  return ext.empty() || ext == ".html" || ext == ".htm" || ext == ".mhtml" || ext == ".mht";
}

std::string WithoutToken(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t hostEnd = url.find('/', scheme + 3);
  if (hostEnd == std::string_view::npos) return std::string(url);
  const size_t dbEnd = url.find('/', hostEnd + 1);
  if (dbEnd == std::string_view::npos) return std::string(url);
  const size_t tokenEnd = url.find('/', dbEnd + 1);
  if (tokenEnd == std::string_view::npos || tokenEnd + 1 == url.size()) return std::string(url);
  if (!LooksLikeToken(url.substr(dbEnd + 1, tokenEnd - dbEnd - 1))) return std::string(url);
  return std::string(url.substr(0, dbEnd + 1)) + std::string(url.substr(tokenEnd + 1));
}

}  // namespace qelix::viewer
