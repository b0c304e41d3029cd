/*
 * Sets up GMime once per process and builds the shared header parser options on first use. Also
 * keeps a per-thread cache of converters to UTF-8, keyed by lower-cased charset name.
 * KeepCharsetsOf opens, through that cache, the charsets named in a header's encoded words before
 * GMime decodes the header.
 */
#include "retrieval/mime/gmime_setup.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "common/text/text.h"

namespace qelix::mime {

void InitGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

GMimeParserOptions* HeaderOptions() {
  static GMimeParserOptions* options = [] {
    InitGMime();
    GMimeParserOptions* made = g_mime_parser_options_new();
    // The null entry ends the list; the fallbacks are tried in the order given.
    const char* charsets[] = {"UTF-8", "windows-1251", nullptr};
    g_mime_parser_options_set_fallback_charsets(made, charsets);
    return made;
  }();
  return options;
}

namespace {

constexpr size_t kMaxConverters = 64;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

class Converters {
 public:
  ~Converters() { Clear(); }

  iconv_t Get(std::string_view charset) {
    const std::string key = text::ToLower1251(charset);
    const auto found = open_.find(key);
    if (found != open_.end()) return found->second;
    // Clearing everything at 64 entries bounds the cache. Unknown charsets are cached too, as
    // (iconv_t)-1, so a repeated unknown name is not looked up again.
    if (open_.size() >= kMaxConverters) Clear();  // a letter naming ever new charsets
    const iconv_t converter = g_mime_iconv_open("UTF-8", key.c_str());
    open_.emplace(key, converter);
    return converter;
  }

 private:
  void Clear() {
    for (auto& [name, converter] : open_) {
      if (converter != kNoConverter) g_mime_iconv_close(converter);
    }
    open_.clear();
  }

  std::unordered_map<std::string, iconv_t> open_;
};

}  // namespace

iconv_t ConverterToUtf8(std::string_view charset) {
  InitGMime();
  thread_local Converters converters;
  const iconv_t converter = converters.Get(charset);
  // All-null arguments reset the shift state, so each caller starts clean on a converter that
  // other calls on this thread share.
  if (converter != kNoConverter) g_mime_iconv(converter, nullptr, nullptr, nullptr, nullptr);
  return converter;
}

void KeepCharsetsOf(std::string_view raw) {
  // "=?charset?" or "=?charset*language?".
  for (size_t at = raw.find("=?"); at != std::string_view::npos; at = raw.find("=?", at + 2)) {
    const size_t end = raw.find_first_of("?* \t", at + 2);
    // Skips a candidate when whitespace comes before any '?' or '*', or when the name is longer
    // than 40 bytes; "=?koi8-r?B?...", for example, opens koi8-r.
    if (end == std::string_view::npos || raw[end] == ' ' || raw[end] == '\t' || end - at > 42) continue;
    ConverterToUtf8(raw.substr(at + 2, end - at - 2));
  }
}

}  // namespace qelix::mime
