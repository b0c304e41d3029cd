/*
 * Maps glyph codes to text using sparse 256-entry pages laid over a base encoding. It also merges
 * glyph texts, folding an accent into the letter before it through a fixed composition table.
 */
#include "retrieval/pdf/code_table.h"

namespace qelix::pdf {

void AppendGlyphText(GlyphText& text, GlyphText more) {
  // An accent that arrives with no text before it falls through to the copy loop, and its accent
  // field is not stored in text.
  if (more.IsAccent() && text.length > 0) {
    char& last = text.bytes[text.length - 1];
    last = static_cast<char>(ComposeAccent(static_cast<uint8_t>(last), more.accent));
    return;
  }
  // Bytes past the third are dropped, so 2 bytes followed by 2 more keep 3.
  for (uint8_t i = 0; i < more.length && text.length < 3; ++i) text.bytes[text.length++] = more.bytes[i];
}

uint8_t ComposeAccent(uint8_t letter, Accent accent) {
  struct Composition {
    uint8_t letter;
    Accent accent;
    uint8_t composed;
  };
  static constexpr Composition kCompositions[] = {
      {0xE5, Accent::kDieresis, 0xB8}, {0xC5, Accent::kDieresis, 0xA8},  // ё Ё
      {0xB3, Accent::kDieresis, 0xBF}, {0xB2, Accent::kDieresis, 0xAF},  // ї Ї
      {0xE8, Accent::kBreve, 0xE9},    {0xC8, Accent::kBreve, 0xC9},     // й Й
      {0xF3, Accent::kBreve, 0xA2},    {0xD3, Accent::kBreve, 0xA1},     // ў Ў
      {0xE3, Accent::kAcute, 0x83},    {0xC3, Accent::kAcute, 0x81},     // ѓ Ѓ
      {0xEA, Accent::kAcute, 0x9D},    {0xCA, Accent::kAcute, 0x8D},     // ќ Ќ
  };
  // This is a linear search, and a pair that is not in the table returns the letter unchanged.
  for (const Composition& c : kCompositions) {
    if (c.letter == letter && c.accent == accent) return c.composed;
  }
  return letter;
}

GlyphText CodeTable::Text(uint32_t code) const {
  if (code <= 0xFFFF) {
    // The high byte picks the page and the low byte the entry: code 0x0441 reads page 4, entry
    // 0x41.
    const Page* page = pages_[code >> 8].get();
    if (page && (*page)[code & 0xFF].set) return (*page)[code & 0xFF].text;
  }
  // Unset entries, codes above 0xFFFF and missing pages fall back to the base.
  if (base_ == CodeBase::kUnicode) return UnicodeToText(code);
  return BuiltinGlyph(base_, code);
}

void CodeTable::Set(uint32_t code, GlyphText text) {
  if (code > 0xFFFF) return;
  std::unique_ptr<Page>& page = pages_[code >> 8];
  if (!page) page = std::make_unique<Page>();
  (*page)[code & 0xFF] = Entry{true, text};
}

}  // namespace qelix::pdf
