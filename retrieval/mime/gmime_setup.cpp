#include "retrieval/mime/gmime_setup.h"

#include <mutex>

namespace qelix::mime {

void InitGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

GMimeParserOptions* HeaderOptions() {
  static GMimeParserOptions* options = [] {
    InitGMime();
    GMimeParserOptions* made = g_mime_parser_options_new();
    const char* charsets[] = {"UTF-8", "windows-1251", nullptr};
    g_mime_parser_options_set_fallback_charsets(made, charsets);
    return made;
  }();
  return options;
}

}  // namespace qelix::mime
