// Code-page conversion and Windows-1251 character classes.
//
// The engine, the retrieval library and the applications work on single-byte
// Windows-1251 text; interfaces speak UTF-8. This module converts between
// them and the other Russian code pages met in documents (DOS 866, KOI8-R),
// and gives the Windows-1251 case mapping and word-character set.
// All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelix::text {

enum class CodePage { kCp1251, kCp866, kKoi8r };

// Unicode code point of one byte of `page`; 0 for a byte the page leaves
// undefined (only 0x98 in Windows-1251).
char16_t ByteToUnicode(CodePage page, uint8_t byte);

// The byte of `page` for a code point, or -1 when the page has none.
int UnicodeToByte(CodePage page, char32_t cp);

// Decodes UTF-8 leniently: every malformed sequence yields U+FFFD.
std::u32string Utf8ToUtf32(std::string_view utf8);
void AppendUtf8(std::string& out, char32_t cp);

// Single-byte text <-> UTF-8. Code points the page lacks become `replacement`.
std::string ToUtf8(CodePage page, std::string_view bytes);
std::string FromUtf8(CodePage page, std::string_view utf8, char replacement = '?');

inline std::string Cp1251ToUtf8(std::string_view s) { return ToUtf8(CodePage::kCp1251, s); }
inline std::string Utf8ToCp1251(std::string_view s) { return FromUtf8(CodePage::kCp1251, s); }

// Byte-to-byte recoding between single-byte pages (through Unicode);
// bytes without a counterpart become `replacement`.
std::string Recode(CodePage from, CodePage to, std::string_view bytes, char replacement = '?');

// Windows-1251 case mapping as the ANSI code page defines it: ASCII
// letters, the Russian alphabet, Ё/ё and the other Cyrillic letters of the page.
uint8_t ToLower1251(uint8_t c);
uint8_t ToUpper1251(uint8_t c);
void ToLower1251InPlace(std::string& s);
void ToUpper1251InPlace(std::string& s);
std::string ToLower1251(std::string_view s);

// Case-insensitive comparison under the Windows-1251 mapping.
bool EqualsIgnoreCase1251(std::string_view a, std::string_view b);

// '&', '<', '>', '"' and '\'' as HTML character references (bytes of
// any ASCII-compatible encoding pass through).
std::string EscapeHtml(std::string_view text);

// Word characters of the whole system: 'A'-'Z', 'a'-'z', '0'-'9', the
// apostrophe and the Windows-1251 Cyrillic letters 0xC0-0xFF, 0xA8, 0xB8.
inline bool IsWordChar1251(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '\'' || c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

}  // namespace qelix::text
