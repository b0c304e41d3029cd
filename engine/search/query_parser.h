// The query grammar: field conditions in braces, tokens, OR groups in
// parentheses, and the accumulator that joins terms by proximity.
//
// A query character is a word character or one of '_', '=', '#'; any other
// character ends the current token, and tokens keep at most 250
// characters. "(" opens an OR group, ")" joins the group into the
// accumulator as one term; a token outside a group joins the accumulator
// under the distance in force. What a token means is the caller's
// business (TokenEvaluator); the text is Windows-1251.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/search/hits.h"

namespace qelix::search {

inline constexpr size_t kMaxTokenLength = 250;

// The query split into the conditions string and the rest: every
// "{F=w1 w2 ...}" is removed from the query and adds "F=w1 F=w2 ... "
// (parentheses of the value copied as they stand).
struct SplitQuery {
  std::string conditions;
  std::string rest;
};
SplitQuery ExtractFieldConditions(std::string_view query);

// Whether `text` holds a Latin or Cyrillic letter or a digit.
bool HasLetterOrDigit(std::string_view text);

// The query's only token, when it has exactly one and no parentheses.
std::optional<std::string> SingleTerm(std::string_view query);

// What one token contributes: a vector to join (an invalid one is
// ignored), or nothing (dropped tokens, distance changes). The evaluator
// may change the distance in force through `distance`.
using TokenEvaluator = std::function<std::optional<HitList>(std::string_view token, int32_t* distance)>;

// Runs the query over one database: the accumulator, starting empty with
// `distance`. Answers the accumulator (empty when no term joined).
HitList RunQuery(std::string_view query, int32_t distance, const TokenEvaluator& evaluate);

}  // namespace qelix::search
