// The document server's request grammar and its reply bytes.
//
// A request's URL is "/" database "/" token "/" file name, optionally
// followed by "?" and a query. Only the URL of the request line is used;
// the request text is also searched for "Keep-Alive" and for the cookie
// "QELIX=true". Path and query are percent-decoded ("%" and two hex digits
// give that byte, "%%" gives "%", "+" stays) and the path's UTF-8 becomes
// Windows-1251.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelix::http {

struct Request {
  std::string path;   // decoded, Windows-1251
  std::string query;  // decoded; empty when there is none
  bool hasQuery = false;
  bool keepAlive = false;
  bool cookie = false;  // carries "QELIX=true"
};

Request ParseRequest(std::string_view text);
std::string PercentDecode(std::string_view text);

struct PathParts {
  std::string database;
  std::string token;
  std::string fileName;
};
// Database = after the leading character up to the next '/' or '\',
// token = up to the next one, file name = the rest.
PathParts SplitPath(std::string_view path);

// The path's extension from its last "." (the whole path without one).
std::string_view Extension(std::string_view path);
// ".doc", ".rtf", ".txt", ".html", ".htm", ".mht", ".pdf", ".djvu",
// ".djv", ".mhtml", ".ppt", ".xls", ignoring case.
bool IsDocumentType(std::string_view path);
// Content type by the file name's extension ("text/html" by default).
const char* ContentTypeFor(std::string_view fileName);

// The reply header of a successful request.
std::string SuccessHeader(std::string_view contentType, size_t length, bool keepAlive);
// The whole reply of a refused request.
inline constexpr std::string_view kRefusal =
    "HTTP/1.0 404 Error\r\nServer: QELIX/1.8\r\nContent-type: text/html\r\n\r\n"
    "Error loading file!\r\n\r\n";

}  // namespace qelix::http
