/*
 * Builds failure statuses whose message ends in the code as eight upper-case hex digits, such as
 * 0000001F.
 */
#include <cstdio>

#include "qelix/engine/client.h"

namespace qelix::engine {

std::string HexCode(com::HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof text, "%8.8X", static_cast<unsigned>(code));
  return text;
}

Status CallFailed(com::HRESULT code, const std::string& what) {
  return Status(code, what + " failed! Error " + HexCode(code));
}

}  // namespace qelix::engine
