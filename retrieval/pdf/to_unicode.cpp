// ToUnicode CMaps: "beginbfchar" ... "endbfchar" pairs and "beginbfrange"
// ... "endbfrange" triples, destinations converted through the
// Unicode-to-text table.
#include <string>
#include <vector>

#include "retrieval/pdf/font.h"
#include "retrieval/pdf/lexer.h"

namespace qelix::pdf {
namespace {

// How many table entries the ranges of one map may set: a crafted map of
// many full ranges must not take long.
constexpr size_t kMaxRangeEntries = 1u << 20;

// The code of a source hex string (big-endian bytes); false above 0xFFFF.
bool SourceCode(const Token& token, uint32_t& code) {
  if (token.kind != TokenKind::kHexString) return false;
  std::string bytes = DecodeHexString(token.text);
  if (bytes.empty() || bytes.size() > 2) return false;
  code = 0;
  for (unsigned char b : bytes) code = code << 8 | b;
  return true;
}

// The UTF-16 units of a destination hex string: four digits per unit, a
// last shorter group padded with "0" on the right.
std::vector<uint32_t> DestinationUnits(const Token& token) {
  std::vector<uint32_t> units;
  uint32_t unit = 0;
  int digits = 0;
  for (char c : token.text) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    unit = unit << 4 | static_cast<uint32_t>(v);
    if (++digits == 4) {
      units.push_back(unit);
      unit = 0;
      digits = 0;
    }
  }
  if (digits > 0) units.push_back(unit << (4 * (4 - digits)));
  return units;
}

GlyphText TextOfUnits(const std::vector<uint32_t>& units) {
  GlyphText text;
  for (uint32_t u : units) AppendGlyphText(text, UnicodeToText(u));
  return text;
}

}  // namespace

void ApplyToUnicode(std::string_view cmap, CodeTable& table) {
  Lexer lexer(cmap);
  size_t range_entries = 0;
  for (Token t = lexer.Next(); t.kind != TokenKind::kEnd; t = lexer.Next()) {
    if (t.kind != TokenKind::kKeyword) continue;
    if (t.text == "beginbfchar") {
      for (;;) {
        Token source = lexer.Next();
        if (source.kind == TokenKind::kEnd || (source.kind == TokenKind::kKeyword && source.text == "endbfchar")) break;
        Token destination = lexer.Next();
        uint32_t code;
        if (SourceCode(source, code) && destination.kind == TokenKind::kHexString) {
          table.Set(code, TextOfUnits(DestinationUnits(destination)));
        }
      }
    } else if (t.text == "beginbfrange") {
      for (;;) {
        Token low_token = lexer.Next();
        if (low_token.kind == TokenKind::kEnd || (low_token.kind == TokenKind::kKeyword && low_token.text == "endbfrange")) break;
        Token high_token = lexer.Next();
        Token destination = lexer.Next();
        std::vector<std::vector<uint32_t>> listed;  // an array of destinations
        if (destination.kind == TokenKind::kArrayOpen) {
          for (Token d = lexer.Next(); d.kind != TokenKind::kEnd && d.kind != TokenKind::kArrayClose; d = lexer.Next()) {
            if (d.kind == TokenKind::kHexString) listed.push_back(DestinationUnits(d));
          }
        }
        uint32_t low, high;
        if (!SourceCode(low_token, low) || !SourceCode(high_token, high) || high < low) continue;
        if (destination.kind == TokenKind::kHexString) {
          std::vector<uint32_t> units = DestinationUnits(destination);
          if (units.empty()) continue;
          const uint32_t base = units.back();
          for (uint32_t k = 0; low + k <= high && base + k < 0x10000 && range_entries < kMaxRangeEntries; ++k) {
            units.back() = base + k;
            table.Set(low + k, TextOfUnits(units));
            ++range_entries;
          }
        } else {
          for (size_t k = 0; k < listed.size() && low + k <= high && range_entries < kMaxRangeEntries; ++k) {
            table.Set(low + static_cast<uint32_t>(k), TextOfUnits(listed[k]));
            ++range_entries;
          }
        }
      }
    }
  }
}

}  // namespace qelix::pdf
