// RequestHandler: turns one request into its reply, following the
// server's rules in order: the "Host:" check, the replay list of document
// paths, the token check (a request whose "Cookie:" line carries the
// server's cookie value skips it for non-documents), the database and file
// name checks, the embed wrapper (file name ending in ".embed") or the
// attached file with its content type, include tags in HTML. Not
// thread-safe: the server thread owns it.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http/access_token.h"
#include "engine/http/document_source.h"

namespace qelix::http {

inline constexpr size_t kReplayListLimit = 10;

struct Reply {
  std::string header;  // the whole reply when refused
  // The body, sent after the header: `bodySize` bytes at `bodyOffset` of
  // `data` (the stored item block, or the page made for the reply), so the
  // stored bytes go out without being copied again.
  std::vector<uint8_t> data;
  size_t bodyOffset = 0;
  size_t bodySize = 0;
  bool refused = false;

  std::span<const uint8_t> body() const { return {data.data() + bodyOffset, bodySize}; }
};

class RequestHandler {
 public:
  // `cookie`: the value of the cookie "QELIX" that this server sets (a
  // secret of the run; empty sets an empty value and exempts nothing).
  RequestHandler(DocumentSource& source, TokenKeys keys, std::string cookie);

  // `localAddress`/`localPort`: the connection's own end, for the embed
  // wrapper; `now`: the tick count.
  Reply Handle(std::string_view requestText, const std::string& localAddress, uint16_t localPort,
               uint32_t now);

 private:
  DocumentSource& source_;
  TokenKeys keys_;
  std::string cookie_;
  std::deque<std::string> replay_;
};

}  // namespace qelix::http
