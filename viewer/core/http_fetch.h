// HttpGet: one document fetched from the document server with a plain
// HTTP/1.0 GET.
//
// The request carries a "Host:" header with the server's name and port.
// The reply is used when its header ends ("\r\n\r\n") within
// kMaxHeaderBytes and its status is below 300. The body is what follows
// the header, "Content-length:" bytes of it when the header states a
// length; a body that ends before that length is a failure. The body is
// read in one loop straight into its buffer, sized at once to a stated
// length of up to 64 MB and otherwise grown as bytes arrive, never past
// `max_body`: a stated length above it is refused at once, and a reply
// without a length that runs past it is cut off and refused. A server that sends nothing for
// `idle_ms`, or has not finished within `total_ms`, has failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::viewer {

inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
// The largest item an attached data storage holds: its block length is a
// 32-bit number that counts the 8-byte item header too.
inline constexpr uint64_t kMaxDocumentBytes = 0xFFFFFFFFull - 8;

struct FetchLimits {
  uint64_t max_body = kMaxDocumentBytes;
  uint32_t idle_ms = 15000;
  uint32_t total_ms = 300000;
};

struct FetchResult {
  bool ok = false;        // a complete reply with a status below 300
  int status = 0;         // 0 when no status line was read
  std::string content_type;  // the media type, lower case, without parameters
  std::vector<uint8_t> body;
  std::string error;      // why it failed, for the log
};

FetchResult HttpGet(const std::string& host, uint16_t port, std::string_view hostHeader,
                    std::string_view target, const FetchLimits& limits = {});

// The parts of a reply header (`head` ends before the blank line).
struct ReplyHead {
  int status = 0;
  std::string content_type;
  bool has_length = false;
  uint64_t length = 0;
};
// False when the status line has no number or a stated length is not a
// number.
bool ParseReplyHead(std::string_view head, ReplyHead* out);

}  // namespace qelix::viewer
