// The document server's request grammar and its reply bytes.
//
// A request's URL is "/" database "/" token "/" file name, optionally
// followed by "?" and a query. Of the request line only the URL is used;
// the request text is searched for "Keep-Alive", and the header lines
// "Host:" and "Cookie:" (names ignoring case) are read. Path and query are
// percent-decoded ("%" and two hex digits give that byte, "%%" gives "%",
// "+" stays) and the path's UTF-8 becomes Windows-1251.
//
// Every reply carries the server's security headers after the header
// lines of the historical replies: the content may not be sniffed into
// another type, and a page runs sandboxed (its scripts get an origin of
// their own, so they cannot read other replies of the server).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelix::http {

struct Request {
  std::string path;   // decoded, Windows-1251
  std::string query;  // decoded; empty when there is none
  bool hasQuery = false;
  bool keepAlive = false;
  // The value of the cookie "QELIX" of a "Cookie:" header line, if any.
  std::optional<std::string> cookie;
  // The "Host:" header's value, if the request has one.
  std::optional<std::string> host;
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
// Content type by the file name's extension: the table of the historical
// server, with "text/plain" for ".txt" and "application/octet-stream" for
// extensions it does not know (they are never turned into pages).
const char* ContentTypeFor(std::string_view fileName);

// Whether a requested file name may name an attached file: not a folder
// form (empty, ".", or ending in a separator, which would list a folder),
// no ".." component, no NUL byte (the storage pads odd-length names with
// one, so "a.doc\0" would find "a.doc" under a non-document extension),
// and not inside the storage's internal elements.
bool FileNameServable(std::string_view fileName);

// Whether a "Host:" value names this server: a loopback name or address,
// or the address the client connected to, with the server's port.
bool HostAllowed(std::string_view host, std::string_view localAddress, uint16_t localPort);

// The reply header of a successful request; `cookie` is the value the
// server sets for "QELIX".
std::string SuccessHeader(std::string_view contentType, size_t length, bool keepAlive,
                          std::string_view cookie);
inline constexpr std::string_view kSecurityHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: sandbox allow-scripts\r\n";
// The whole reply of a refused request.
inline constexpr std::string_view kRefusal =
    "HTTP/1.0 404 Error\r\nServer: QELIX/1.8\r\nContent-type: text/html\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: sandbox allow-scripts\r\n\r\n"
    "Error loading file!\r\n\r\n";

}  // namespace qelix::http
