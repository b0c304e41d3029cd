// GMime's one-time initialisation, the parser options the readers share,
// and converters to UTF-8 kept open per thread.
#pragma once

#include <gmime/gmime.h>

#include <string_view>

namespace qelix::mime {

// Initialises GMime once per process.
void InitGMime();

// Parser options for header values: raw 8-bit text is read as UTF-8 when it
// is UTF-8 and as Windows-1251 otherwise, so its bytes survive the round
// trip to Windows-1251.
GMimeParserOptions* HeaderOptions();

// A converter from `charset` to UTF-8 in its initial state, or
// (iconv_t)-1 when the charset is unknown. It stays open for the calling
// thread (the caller never closes it): opening and closing a converter
// loads and unloads the C library's module of that charset, which costs
// more than converting a letter.
iconv_t ConverterToUtf8(std::string_view charset);

// Opens the converters of the charsets that the encoded words of a raw
// header value name, so that GMime's decoding finds their modules loaded.
void KeepCharsetsOf(std::string_view raw);

}  // namespace qelix::mime
