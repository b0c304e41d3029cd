#include "retrieval/pdf/code_table.h"

namespace qelix::pdf {

void AppendGlyphText(GlyphText& text, GlyphText more) {
  for (uint8_t i = 0; i < more.length && text.length < 3; ++i) text.bytes[text.length++] = more.bytes[i];
}

GlyphText CodeTable::Text(uint32_t code) const {
  if (code <= 0xFFFF) {
    const Page* page = pages_[code >> 8].get();
    if (page && (*page)[code & 0xFF].set) return (*page)[code & 0xFF].text;
  }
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
