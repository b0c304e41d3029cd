#include "engine/http/request.h"

#include <cstdio>
#include <strings.h>

#include "common/text/text.h"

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

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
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
  r.keepAlive = text.find("Keep-Alive") != std::string_view::npos;
  r.cookie = text.find("QELIX=true") != std::string_view::npos;
  // The second whitespace-separated word of the request is the URL.
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  while (i < text.size() && !IsBlank(text[i])) ++i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  size_t end = i;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  std::string_view url = text.substr(i, end - i);
  const size_t q = url.rfind('?');
  if (q != std::string_view::npos) {
    r.query = PercentDecode(url.substr(q + 1));
    r.hasQuery = true;
    url = url.substr(0, q);
  }
  r.path = text::Utf8ToCp1251(PercentDecode(url));
  return r;
}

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
  };
  const std::string_view ext = Extension(fileName);
  for (const Type& t : kTypes)
    if (EqualsIgnoringCase(ext, t.ext)) return t.type;
  return "text/html";
}

std::string SuccessHeader(std::string_view contentType, size_t length, bool keepAlive) {
  char buf[512];
  const std::string type(contentType.substr(0, 256));
  if (keepAlive) {
    std::snprintf(buf, sizeof buf,
                  "HTTP/1.0 200 OK\r\nServer: QELIX/1.8\r\nSet-Cookie: QELIX=true;\r\n"
                  "Content-type: %s\r\nContent-length:%zu\r\nConnection: Keep-Alive\r\n\r\n",
                  type.c_str(), length);
  } else {
    std::snprintf(buf, sizeof buf,
                  "HTTP/1.0 200 OK\r\nServer: QELIX/1.8\r\nSet-Cookie: QELIX=true; \r\n"
                  "Content-type: %s\r\nContent-length:%zu\r\n\r\n",
                  type.c_str(), length);
  }
  return buf;
}

}  // namespace qelix::http
