/*
 * Parses HTTP request text into a Request and supplies the checks and pieces that request handling
 * needs. ParseRequest reads the Host and Cookie lines and the URL. The URL is split at its last
 * '?' and percent-decoded, and its path is converted from UTF-8 to Windows-1251. SplitPath cuts
 * the path into database, token and file name. FileNameServable and HostAllowed judge a name and a
 * Host header, ContentTypeFor and IsDocumentType map extensions, and SuccessHeader formats a 200
 * reply header. No function keeps state between calls.
 */
#include "engine/http/request.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>

#include "common/text/text.h"
#include "engine/storage/attached_format.h"

namespace qelix::http {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The value of cookie `name` in a "Cookie:" header value ("a=1; b=2").
std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t semicolon = header.find(';');
    // Pairs without '=' are skipped, and the first pair whose trimmed name matches wins, so "a=1;
    // QELIX = x " gives "x".
    const std::string_view pair = Trim(header.substr(0, semicolon));
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && Trim(pair.substr(0, eq)) == name)
      return std::string(Trim(pair.substr(eq + 1)));
    if (semicolon == std::string_view::npos) break;
    header.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

// Reads the "Host:" and "Cookie:" lines of the header (after the request
// line, up to the blank line).
void ReadHeaderLines(std::string_view text, Request* r) {
  // Starts at the end of the request line; each step takes the next line, and the first empty line
  // or the end of the text stops the loop.
  size_t at = text.find('\n');
  while (at != std::string_view::npos) {
    const size_t end = text.find('\n', at + 1);
    std::string_view line = text.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = Trim(line.substr(0, colon));
      const std::string_view value = Trim(line.substr(colon + 1));
      // Only the first Host line counts. A Cookie line without a QELIX pair leaves cookie empty,
      // so a later Cookie line is still examined.
      if (EqualsIgnoringCase(name, "Host") && !r->host) {
        r->host = std::string(value);
      } else if (EqualsIgnoringCase(name, "Cookie") && !r->cookie) {
        r->cookie = CookieValue(value, "QELIX");
      }
    }
    at = end;
  }
}

bool IsLoopbackHost(std::string_view name) {
  if (EqualsIgnoringCase(name, "localhost") || name == "::1") return true;
  in_addr v4{};
  const std::string text(name);
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "%%" decodes to one '%', and a '%' not followed by two hex digits is kept as it is, so
    // "a%2Fb%zz" gives "a/b%zz".
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Request ParseRequest(std::string_view text) {
  Request r;
  // The text is searched whole, so "Keep-Alive" anywhere, in a header or in the URL, sets the
  // flag.
  r.keepAlive = text.find("Keep-Alive") != std::string_view::npos;
  ReadHeaderLines(text, &r);
  // The second whitespace-separated word of the request is the URL.
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  while (i < text.size() && !IsBlank(text[i])) ++i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  size_t end = i;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  std::string_view url = text.substr(i, end - i);
  // The last '?' separates path from query. Decoding happens after the split, so an encoded "%3F"
  // never splits, and an earlier '?' stays in the path.
  const size_t q = url.rfind('?');
  if (q != std::string_view::npos) {
    r.query = PercentDecode(url.substr(q + 1));
    r.hasQuery = true;
    url = url.substr(0, q);
  }
  r.path = text::Utf8ToCp1251(PercentDecode(url));
  return r;
}

// "/Docs/abc/sub/page.html" gives database "Docs", token "abc" and file name "sub/page.html".
// Either separator may be used, the first character is skipped without being checked, and missing
// parts stay empty.
PathParts SplitPath(std::string_view path) {
  PathParts parts;
  auto next = [&](size_t from) {
    const size_t at = path.find_first_of("/\\", from);
    return at == std::string_view::npos ? path.size() : at;
  };
  if (path.empty()) return parts;
  const size_t dbEnd = next(1);
  parts.database = std::string(path.substr(1, dbEnd - 1));
  if (dbEnd >= path.size()) return parts;
  const size_t tokenEnd = next(dbEnd + 1);
  parts.token = std::string(path.substr(dbEnd + 1, tokenEnd - dbEnd - 1));
  if (tokenEnd < path.size()) parts.fileName = std::string(path.substr(tokenEnd + 1));
  return parts;
}

std::string_view Extension(std::string_view path) {
  const size_t dot = path.rfind('.');
  // With no dot the whole path is returned, which equals a listed extension only when the name
  // itself is, say, ".pdf".
  return dot == std::string_view::npos ? path : path.substr(dot);
}

bool IsDocumentType(std::string_view path) {
  static constexpr std::string_view kTypes[] = {".doc", ".rtf",  ".txt",  ".html",
                                                ".htm", ".mht",  ".pdf",  ".djvu",
                                                ".djv", ".mhtml", ".ppt", ".xls"};
  const std::string_view ext = Extension(path);
  for (std::string_view t : kTypes)
    if (EqualsIgnoringCase(ext, t)) return true;
  return false;
}

const char* ContentTypeFor(std::string_view fileName) {
  struct Type {
    std::string_view ext;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".jpg", "image/jpeg"},           {".png", "image/png"},
      {".bmp", "image/bmp"},            {".gif", "image/gif"},
      {".doc", "application/msword"},   {".rtf", "application/msword"},
      {".pdf", "application/pdf"},      {".djvu", "image/x.djvu"},
      {".djv", "image/x.djvu"},         {".mht", "message/rfc822"},
      {".mhtml", "message/rfc822"},     {".ppt", "application/x-mspowerpoint"},
      {".htm", "text/html"},            {".html", "text/html"},
      {".txt", "text/plain"},
  };
  const std::string_view ext = Extension(fileName);
  for (const Type& t : kTypes)
    if (EqualsIgnoringCase(ext, t.ext)) return t.type;
  return "application/octet-stream";
}

bool FileNameServable(std::string_view fileName) {
  if (fileName.empty() || fileName.find('\0') != std::string_view::npos) return false;
  std::string_view first, last;
  size_t begin = 0;
  for (;;) {
    size_t end = fileName.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = fileName.size();
    last = fileName.substr(begin, end - begin);
    // Any ".." component refuses the name wherever it stands.
    if (last == "..") return false;
    // Empty and "." components are passed over for `first`, so ".\\a\\b.pdf" has first "a" and
    // last "b.pdf" and is accepted.
    if (first.empty() && last != ".") first = last;
    if (end == fileName.size()) break;
    begin = end + 1;
  }
  // A name ending in a separator or in "." names no file.
  if (last.empty() || last == ".") return false;
  // Refuses names whose first real component is the storage's counters or data-records name,
  // compared without case.
  return !EqualsIgnoringCase(first, storage::kCountersName) &&
         !EqualsIgnoringCase(first, storage::kDataRecordsName);
}

bool HostAllowed(std::string_view host, std::string_view localAddress, uint16_t localPort) {
  std::string_view name = host, port;
  // Bracketed form such as "[::1]:8080": anything after ']' other than an optional ":port" is
  // refused.
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
    port = host.substr(close + 1);
    if (!port.empty() && port.front() != ':') return false;
    if (!port.empty()) port.remove_prefix(1);
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
  }
  // No port, or an empty one after ':', means 80. More than five characters or any non-digit is
  // refused, so the number stays below 100000.
  uint32_t number = port.empty() ? 80 : 0;
  if (port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  // The port must equal the bound port, and the name must be a loopback name or exactly the
  // configured address, so "localhost:8080" passes only when localPort is 8080.
  if (number != localPort) return false;
  return IsLoopbackHost(name) || (!name.empty() && name == localAddress);
}

std::string SuccessHeader(std::string_view contentType, size_t length, bool keepAlive,
                          std::string_view cookie) {
  char buf[768];
  // Type and cookie are capped at 256 and 128 bytes before being formatted into the 768-byte
  // buffer.
  const std::string type(contentType.substr(0, 256));
  const std::string value(cookie.substr(0, 128));
  const std::string security(kSecurityHeaders);
  if (keepAlive) {
    std::snprintf(buf, sizeof buf,
                  "HTTP/1.0 200 OK\r\nServer: QELIX/1.8\r\nSet-Cookie: QELIX=%s;\r\n"
                  "Content-type: %s\r\nContent-length:%zu\r\nConnection: Keep-Alive\r\n%s\r\n",
                  value.c_str(), type.c_str(), length, security.c_str());
  } else {
    std::snprintf(buf, sizeof buf,
                  "HTTP/1.0 200 OK\r\nServer: QELIX/1.8\r\nSet-Cookie: QELIX=%s; \r\n"
                  "Content-type: %s\r\nContent-length:%zu\r\n%s\r\n",
                  value.c_str(), type.c_str(), length, security.c_str());
  }
  return buf;
}

}  // namespace qelix::http
