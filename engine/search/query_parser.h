// The query grammar: field conditions in braces, tokens, OR groups in
// parentheses, and the "#" tokens; the text is Windows-1251.
//
// A query character is a word character or one of '_', '=', '#'; any other
// character ends the current token. "(" opens a group (dropping what an
// unclosed group before it held), and a token still being read when "("
// comes belongs to the group; ")" makes the group one term (a ")" without
// "(" repeats the last group, or adds an empty one). A group never closed
// adds nothing.
//
// Text tokens: one that holds '_', '=' or '#' is dropped unless it holds
// exactly one '=' or some '#'; "#x" with x from 'a' up names result slot
// x - 'a'; "##dN" sets the distance of the terms after it; "##p" finds
// picture marks; other "#" tokens match nothing. Condition tokens are
// "field=value": everything before the first '=' names the field.
#pragma once

#include <string>
#include <string_view>

#include "engine/search/query.h"

namespace qelix::search {

enum class QuerySyntax {
  kText,        // what the user typed, with the field conditions taken out
  kConditions,  // the conditions string of ExtractFieldConditions
};

Query ParseQuery(std::string_view text, QuerySyntax syntax);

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

}  // namespace qelix::search
