// GMime's one-time initialisation and the parser options the readers share.
#pragma once

#include <gmime/gmime.h>

namespace qelix::mime {

// Initialises GMime once per process.
void InitGMime();

// Parser options for header values: raw 8-bit text is read as UTF-8 when it
// is UTF-8 and as Windows-1251 otherwise, so its bytes survive the round
// trip to Windows-1251.
GMimeParserOptions* HeaderOptions();

}  // namespace qelix::mime
