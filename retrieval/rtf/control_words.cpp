/*
 * Lookup tables that the RTF parser checks for each control word. A sorted list, searched by
 * binary search, names the destinations whose whole group is skipped. Two small tables, scanned in
 * order, map a word to the text it writes or to the picture format it declares. Each lookup keeps
 * no state: false or nullopt means the word is not in that table.
 */
#include "retrieval/rtf/control_words.h"

#include <algorithm>
#include <array>

namespace qelix::rtf {
namespace {

// Sorted, for binary search.
constexpr std::array<std::string_view, 33> kIgnoredDestinations = {
    "author",  "buptim",  "colortbl", "comment", "creatim",  "doccomm",  "fonttbl", "footer", "footerf",
    "footerl", "footerr", "footnote", "ftncn",   "ftnsep",   "ftnsepc",  "header",  "headerf", "headerl",
    "headerr", "info",    "keywords", "operator", "pict",    "printim",  "private1", "revtim", "rxe",
    "stylesheet", "subject", "tc", "title", "txe", "xe"};

// std::binary_search needs sorted input, so this fails the build if an entry is added out of
// order; is_sorted is usable in a constant expression from C++20.
static_assert(std::is_sorted(kIgnoredDestinations.begin(), kIgnoredDestinations.end()));

struct WordText {
  std::string_view word;
  std::string_view text;
};

// Each word is listed once, and the scan below returns the first match, so a duplicate entry would
// never be reached.
constexpr std::array<WordText, 13> kTextWords = {{
    {"par", "\n"},       {"row", "\n"},       {"sect", "\n"},          {"page", "\n"},
    {"tab", "\t"},       {"cell", "\t"},      {"emdash", "\x97"},      {"endash", "-"},
    {"bullet", "\x95"},  {"lquote", "'"},     {"rquote", "'"},         {"ldblquote", "\xAB"},
    {"rdblquote", "\xBB"},
}};

struct WordKind {
  std::string_view word;
  PictureKind kind;
};

// Each call returns one kind; the parser stores it on the current picture, so a later format word
// in the same group replaces an earlier one.
constexpr std::array<WordKind, 5> kPictureWords = {{
    {"emfblip", PictureKind::kEmf},
    {"wmetafile", PictureKind::kWmf},
    {"jpegblip", PictureKind::kJpeg},
    {"pngblip", PictureKind::kPng},
    {"dibitmap", PictureKind::kDib},
}};

}  // namespace

bool IsIgnoredDestination(std::string_view word) {
  return std::binary_search(kIgnoredDestinations.begin(), kIgnoredDestinations.end(), word);
}

// The returned view points into the static table, so it stays valid for the life of the program.
std::optional<std::string_view> TextOfWord(std::string_view word) {
  for (const WordText& w : kTextWords) {
    if (w.word == word) return w.text;
  }
  return std::nullopt;
}

std::optional<PictureKind> PictureKindOfWord(std::string_view word) {
  for (const WordKind& w : kPictureWords) {
    if (w.word == word) return w.kind;
  }
  return std::nullopt;
}

}  // namespace qelix::rtf
