// The access tokens vistrel puts into document-server URLs. The rule is
// the document server's own (engine/http/access_token.h); this is the one
// place the viewer reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelix::viewer {

// A token for `fileName` (the path after the token, as the server reads
// it: percent-decoded, Windows-1251) made at tick count `tick`.
std::string MakeDocumentToken(std::string_view fileName, uint32_t tick);
// Whether `token` is still good for `fileName` at tick count `now`.
bool DocumentTokenValid(std::string_view token, std::string_view fileName, uint32_t now);

}  // namespace qelix::viewer
