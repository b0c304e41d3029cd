/*
 * Turns query text into a Query tree, and pulls brace field conditions out of raw query text.
 * ParseQuery scans the text byte by byte and gathers runs of query characters into tokens. It
 * hands each finished token to TextToken or ConditionToken, depending on the syntax, while '(' and
 * ')' steer tokens into an OR group that becomes one term. The distance set by a "##d" token lives
 * in ParseQuery and is stamped onto every term added after it. ExtractFieldConditions splits raw
 * text into the conditions string, parsed as kConditions, and the rest, parsed as kText.
 */
#include "engine/search/query_parser.h"

#include <cstdlib>
#include <optional>

#include "engine/index/word_codes.h"

namespace qelix::search {

namespace {

bool IsQueryCharacter(uint8_t c) { return index::IsWordChar(c) || c == '_' || c == '=' || c == '#'; }

// What a text token is; nullopt for a dropped token and for "##d", which
// sets `distance` when a number follows it.
std::optional<QueryToken> TextToken(std::string_view token, std::optional<int32_t>* distance) {
  int specials = 0, equals = 0, hashes = 0;
  for (const char c : token) {
    specials += c == '_' || c == '=' || c == '#';
    equals += c == '=';
    hashes += c == '#';
  }
  // Drops tokens such as "a_b" (a special, no '=', no '#') and "a==b" (two '='). A token with
  // exactly one '=', such as "a=b", goes on, and so does any token holding a '#'.
  if (specials > 0 && equals != 1 && hashes == 0) return std::nullopt;

  QueryToken t;
  t.text = std::string(token);
  // Any second byte from 'a' up makes a slot, bytes above 'z' included: "#a" is slot 0 and "#c" is
  // slot 2. A token starting "##" never lands here, because '#' lies below 'a'.
  if (token.size() >= 2 && token[0] == '#' && static_cast<uint8_t>(token[1]) >= 'a') {
    t.kind = QueryToken::Kind::kSlot;
    t.slot = static_cast<uint8_t>(token[1]) - 'a';
  } else if (token.starts_with("##d")) {
    const std::string number(token.substr(3));
    char* end = nullptr;
    const long value = std::strtol(number.c_str(), &end, 10);
    // Only digits actually read set the distance: "##d200" sets 200, while a bare "##d" leaves the
    // distance as it was. Either way the token adds no term.
    if (end != number.c_str()) *distance = static_cast<int32_t>(value);
    return std::nullopt;
  } else if (token.starts_with("##p")) {
    t.kind = QueryToken::Kind::kPictures;
  } else if (token[0] == '#') {
    t.kind = QueryToken::Kind::kNothing;
  }
  return t;
}

std::optional<QueryToken> ConditionToken(std::string_view token) {
  const size_t equals = token.find('=');
  // A '=' that comes first or last leaves the field or the value empty, so "=x", "x=" and tokens
  // without '=' are dropped. The value keeps any later '=' as it stands.
  if (equals == std::string_view::npos || equals == 0 || equals + 1 == token.size()) return std::nullopt;
  QueryToken t;
  t.kind = QueryToken::Kind::kCondition;
  t.field = std::string(token.substr(0, equals));
  t.text = std::string(token.substr(equals + 1));
  return t;
}

}  // namespace

Query ParseQuery(std::string_view text, QuerySyntax syntax) {
  Query query;
  std::optional<int32_t> distance;
  // The tokens of the group opened last; kept after ")" for a ")" that
  // has no "(" of its own.
  std::vector<QueryToken> group;
  bool in_group = false;
  std::string token;
  // The terminating NUL ends the last token.
  for (size_t i = 0; i <= text.size(); ++i) {
    const uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    // '(' is handled before the token check below, so a token ended by this very '(' is already
    // counted as part of the group.
    if (c == '(') {
      in_group = true;
      group.clear();
    }
    // Byte 0 always ends a token, so the last token is flushed at i == text.size().
    if (c != 0 && IsQueryCharacter(c)) {
      // A longer token keeps its first kMaxTokenLength characters. The rest is read and dropped,
      // not split off as a new token.
      if (token.size() < kMaxTokenLength) token.push_back(static_cast<char>(c));
    } else if (!token.empty()) {
      std::optional<QueryToken> t = syntax == QuerySyntax::kText ? TextToken(token, &distance) : ConditionToken(token);
      if (t && in_group) {
        group.push_back(std::move(*t));
      } else if (t) {
        query.terms.push_back({{std::move(*t)}, false, distance});
      }
      token.clear();
    }
    // The group is pushed after the flush above, so "(went house)" holds both words. `group` keeps
    // its tokens after this, so a second ")" pushes the same alternatives again.
    if (c == ')') {
      query.terms.push_back({group, true, distance});
      in_group = false;
    }
  }
  return query;
}

SplitQuery ExtractFieldConditions(std::string_view query) {
  SplitQuery out;
  size_t from = 0;
  while (true) {
    const size_t open = query.find('{', from);
    if (open == std::string_view::npos) {
      out.rest.append(query.substr(from));
      break;
    }
    out.rest.append(query.substr(from, open - from));
    // Without a closing brace the condition runs to the end of the text, and nothing after the '{'
    // reaches rest.
    size_t close = query.find('}', open + 1);
    const std::string_view condition =
        query.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    from = close == std::string_view::npos ? query.size() : close + 1;

    const size_t equals = condition.find('=');
    // A brace without '=', or with an empty field, is still removed from rest but adds no
    // condition.
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view field = condition.substr(0, equals);
    std::string word;
    auto flush = [&] {
      if (word.empty()) return;
      // Example: "{Name=beta gamma}" adds "Name=beta Name=gamma ", and "{F=(a b)}" adds "(F=a F=b
      // )".
      out.conditions.append(field).append("=").append(word).append(" ");
      word.clear();
    };
    for (const char ch : condition.substr(equals + 1)) {
      if (index::IsWordChar(static_cast<uint8_t>(ch))) {
        if (word.size() < kMaxTokenLength) word.push_back(ch);
        continue;
      }
      flush();
      if (ch == '(' || ch == ')') out.conditions.push_back(ch);
    }
    flush();
  }
  return out;
}

bool HasLetterOrDigit(std::string_view text) {
  for (const char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    // In Windows-1251, bytes 0xC0 and up are the Cyrillic letters А to я, and 0xA8 and 0xB8 are Ё
    // and ё.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0xC0 || c == 0xA8 ||
        c == 0xB8)
      return true;
  }
  return false;
}

}  // namespace qelix::search
