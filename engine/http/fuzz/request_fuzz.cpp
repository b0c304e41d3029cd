// Feeds arbitrary bytes to the document server's request handling: the
// request grammar, the host, token, cookie and name checks, the embed
// wrapper and include tags. An input is the request text, optionally
// followed by a NUL byte and the bytes of an attached page "page.html"
// (served through include tags); "Cookie: QELIX=fuzz" passes the token
// check for pages, and with an odd first byte the keys are the old
// checksum, whose tokens a fuzzer can find.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/http/request.h"
#include "engine/http/request_handler.h"
#include "engine/http/tests/fake_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view request = input.substr(0, nul);
  const std::string page = nul == std::string_view::npos ? "<p>Page</p>" : std::string(input.substr(nul + 1));

  qelix::http::testing::FakeSource source;
  source.Add("Docs", "page.html", page);
  source.Add("Docs", "part.htm", "<b>part</b><kvr_tag type=\"\" data=\"\\\"page.html\\\"\" options=\"htmlentities\">");
  source.Add("Docs", "report.pdf", "%PDF-1.4");
  const bool checksum = size > 0 && (data[0] & 1);
  qelix::http::TokenKeys keys = checksum ? qelix::http::ChecksumKeys(0x5A5A5A5Au)
                                         : qelix::http::HmacKeys(std::string(32, 's'));
  qelix::http::RequestHandler handler(source, keys, "fuzz");
  const qelix::http::Reply reply = handler.Handle(request, "127.0.0.1", 8080, 1000);
  if (reply.bodyOffset + reply.bodySize > reply.data.size()) __builtin_trap();

  const qelix::http::Request parsed = qelix::http::ParseRequest(request);
  const qelix::http::PathParts parts = qelix::http::SplitPath(parsed.path);
  qelix::http::FileNameServable(parts.fileName);
  qelix::http::ContentTypeFor(parts.fileName);
  if (parsed.host) qelix::http::HostAllowed(*parsed.host, "127.0.0.1", 8080);
  return 0;
}
