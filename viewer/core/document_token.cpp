#include "viewer/core/document_token.h"

#include "engine/http/access_token.h"

namespace qelix::viewer {

// The keys are read for every token: the installation may change them
// while a viewer runs.
std::string MakeDocumentToken(std::string_view fileName, uint32_t tick) {
  return http::MakeToken(tick, fileName, http::LoadTokenKeys());
}

bool DocumentTokenValid(std::string_view token, std::string_view fileName, uint32_t now) {
  return http::TokenValid(token, fileName, now, http::LoadTokenKeys());
}

}  // namespace qelix::viewer
