// Locations handed to the viewer and the rules for document-server URLs.
//
// A location is a local file (a path or a "file://" URL) or a URL of the
// document server, "http://HOST[:PORT]/DATABASE/PATH[?QUERY]", either one
// optionally followed by "#" and a page number. Backslashes count as
// slashes. Every request to the server carries a fresh access token
// between the database and the path: "/DATABASE/TOKEN/PATH".
//
// Paths here are text (UTF-8, not percent-escaped); EscapeForUrl makes
// the form that goes on the wire, which the server decodes back to the
// same text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelix::viewer {

struct Location {
  bool http = false;
  int page = 0;  // the number after "#", 0 when none
  std::string extension;  // of the file or the document path, lower case, with the '.'

  std::string file;  // local file: its path

  // Document server.
  std::string host;  // without brackets or port
  uint16_t port = 80;
  std::string database;
  std::string path;  // after the token, without the leading '/'
  std::string query;
  bool has_query = false;
  std::string token;

  // "/DATABASE/TOKEN/PATH", escaped: the request target of a fetch.
  std::string ObjectPath() const;
  // "http://HOST:PORT/DATABASE/TOKEN/PATH[?QUERY]", escaped.
  std::string Url(bool with_query = true) const;
  // The "Host:" value, "HOST:PORT".
  std::string HostHeader() const;
};

// Parses `text`; an HTTP location gets a token made at tick count `tick`.
// nullopt for 3 characters or less, for an HTTP URL without a database
// and a path, and for other schemes.
std::optional<Location> ParseLocation(std::string_view text, uint32_t tick);

// Percent-escapes every byte that may not stand in a URL path as it is
// ('%' included).
std::string EscapeForUrl(std::string_view text);

// The document-server path `decoded` ("/DATABASE/TOKEN/PATH", decoded)
// with a new token made at `now`, when the request needs one: its token
// is no longer valid for PATH, or PATH names a document (the server
// serves a document path once, so a reload needs a new token). nullopt
// when the path keeps its token or has fewer than three parts.
std::optional<std::string> RenewedServerPath(std::string_view decoded, uint32_t now);

// Whether a link followed in the HTML view opens there: "javascript:"
// links and pages (".html", ".htm", ".mhtml", ".mht", or no extension).
// Any other link is a document for a viewer of its own.
bool NavigatesInPlace(std::string_view url);

// A document-server URL "SCHEME://HOST/DATABASE/TOKEN/PATH" without its
// token, "SCHEME://HOST/DATABASE/PATH"; other URLs as they are.
std::string WithoutToken(std::string_view url);

}  // namespace qelix::viewer
