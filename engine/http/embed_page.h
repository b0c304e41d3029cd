// The embed wrapper: a small page that embeds an attached file,
// "<html><body><embed %s SRC='http://%s:%d%s'></embed></body></html>" with
// the attributes, the server's address and port, and the file's path.
//
// The attributes come from the request (the query after its first seven
// characters); they are taken only as blank-separated name='value' pairs
// with alphanumeric names, and rewritten with escaped values. The path is
// escaped too, so no request text becomes markup of the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelix::http {

inline constexpr std::string_view kDefaultEmbedAttributes = "width='100%' height='100%'";

// The attributes rewritten, or nullopt when `text` holds anything else.
std::optional<std::string> EmbedAttributes(std::string_view text);

std::string EmbedPage(std::string_view attributes, std::string_view address, uint16_t port,
                      std::string_view path);

}  // namespace qelix::http
