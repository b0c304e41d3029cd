/*
 * Finds the replacement text of an HTML entity by a linear scan of a small table whose names carry
 * the leading "&".
 */
#include "retrieval/html/entities.h"

#include <cstddef>

#include "common/text/text.h"

namespace qelix::html {
namespace {

struct Entity {
  std::string_view name;  // with the leading "&"
  std::string_view text;
};

// Because rows are tried in order as prefixes, a name placed after a shorter name that prefixes it
// would never be reached.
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

}  // namespace

std::string_view EntityText(std::string_view text) {
  for (const Entity& e : kEntities) {
    // substr clips at the end of text, so a text shorter than a name fails that row; "&AMP;"
    // matches "&amp".
    if (text::EqualsIgnoreCase1251(text.substr(0, e.name.size()), e.name)) return e.text;
  }
  return {};
}

}  // namespace qelix::html
