#include "retrieval/html/entities.h"

#include <cstddef>

namespace qelix::html {
namespace {

struct Entity {
  std::string_view name;  // with the leading "&"
  std::string_view text;
};

constexpr Entity kEntities[] = {
    {"&nbsp", " "},       {"&quot", "\""},       {"&amp", "&"},         {"&lt", "<"},
    {"&gt", ">"},         {"&OElig", "OE"},      {"&Scaron", "S"},      {"&Yuml", "Y"},
    {"&circ", "^"},       {"&tilde", "~"},       {"&ensp", " "},        {"&emsp", " "},
    {"&thinsp", " "},     {"&zwnj", "|"},        {"&zwj", "|"},         {"&lrm", ""},
    {"&rlm", ""},         {"&ndash", "-"},       {"&mdash", "\x97"},    {"&lsquo", "\x91"},
    {"&rsquo", "\x92"},   {"&sbquo", ","},       {"&ldquo", "\x93"},    {"&rdquo", "\x94"},
    {"&bdquo", "\""},     {"&dagger", "\x86"},   {"&permil", "\x89"},   {"&lsaquo", "<"},
    {"&rsaquo", ">"},
};
static_assert(std::size(kEntities) == 29);

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view EntityText(std::string_view text) {
  for (const Entity& e : kEntities) {
    if (StartsWithIgnoreCase(text, e.name)) return e.text;
  }
  return {};
}

}  // namespace qelix::html
