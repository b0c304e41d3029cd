// How a query line becomes the engine's request, the way the search
// application forms it: the line is lower-cased (Windows-1251 letters
// included); the words to mark are every form of the query words, as the
// engine's paradigms list them; the request gets the picture token and the
// field filter in front; the flags carry distance, order and text-only mode.
// All functions are pure; text is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelix::find {

inline constexpr uint32_t kDefaultDistance = 5;
inline constexpr uint32_t kMaxDistance = 255;
inline constexpr size_t kMaxFilterPairs = 256;

struct QueryModes {
  uint32_t distance = kDefaultDistance;  // 1..255, words apart at most
  bool ordered = false;                  // later words must follow earlier ones
  bool text_only = false;                // hits in a document's member page do not count
  bool pictures = false;                 // pages that show pictures
  // (field, value) pairs in the order given; pairs with an empty value are skipped.
  std::vector<std::pair<std::string, std::string>> filter;
};

// The line lower-cased under the Windows-1251 case mapping; characters
// outside that code page are kept as they are.
std::string LowerQuery(std::string_view utf8);

// What is handed to GetParadigmaWords: the lowered line without the
// saved-result tokens ("#" and a letter, up to the next blank).
std::string ParadigmaSource(std::string_view lowered);

// The mark words: the paradigm answer with "ё"/"Ё" read as "е"/"Е"; when
// that is empty, the lowered line without parentheses.
std::string MarkWordsFrom(std::string_view paradigms, std::string_view lowered);

// The request sent to FindByText: "##p " in front for a picture search,
// then each filter pair inserted in front as "{FIELD=VALUE} " (so the last
// pair comes first).
std::string FormRequest(std::string_view lowered, const QueryModes& modes);

// FindByText flags: order in bit 16, distance in bits 8-15, text only in bit 4.
uint32_t SearchFlags(const QueryModes& modes);

}  // namespace qelix::find
