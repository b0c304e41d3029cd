// The query tree: a FindByText query parsed once (query_parser.h) and run
// over each database of a connection (matcher.h).
//
// A query is a sequence of terms, joined one after the other into an
// accumulator by proximity. A term is one token, or an OR group of tokens
// (parentheses). Every term carries the proximity distance in force where
// it stands: the search's own distance, unless a "##d" token before it set
// another (negative: ordered). How terms join is the matcher's business:
// a token term joins under its own distance, a group under the
// accumulator's, and the first term that yields a list becomes the
// accumulator and takes the term's distance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qelix::search {

// Tokens keep at most this many characters.
inline constexpr size_t kMaxTokenLength = 250;

struct QueryToken {
  enum class Kind {
    kWord,       // every form of a word, or a word the vocabulary lacks
    kSlot,       // "#a", "#b"...: the result saved in slot `slot`
    kPictures,   // "##p": the picture marks in the text
    kNothing,    // any other "#" token: matches nothing
    kCondition,  // field search: the word `text` in member `field`
  };
  Kind kind = Kind::kWord;
  std::string text;   // the token as written; for kCondition the value
  std::string field;  // kCondition only
  uint32_t slot = 0;  // kSlot only

  bool operator==(const QueryToken&) const = default;
};

struct QueryTerm {
  // One token, or for a group its alternatives (none: matches nothing).
  std::vector<QueryToken> tokens;
  bool group = false;
  // Set by "##d"; nullopt: the distance the search starts with.
  std::optional<int32_t> distance;

  bool operator==(const QueryTerm&) const = default;
};

struct Query {
  std::vector<QueryTerm> terms;

  // The only token of a query of one token term; null otherwise.
  const QueryToken* SingleToken() const {
    return terms.size() == 1 && !terms[0].group && terms[0].tokens.size() == 1 ? &terms[0].tokens[0] : nullptr;
  }
};

}  // namespace qelix::search
