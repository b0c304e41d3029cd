// Upper halves (bytes 0x80..0xFF) of the single-byte Cyrillic code pages as
// Unicode code points; 0 marks a byte the code page leaves undefined.
#pragma once

namespace qelix::text::tables {

extern const char16_t kCp1251[128];
extern const char16_t kCp866[128];
extern const char16_t kKoi8r[128];

}  // namespace qelix::text::tables
