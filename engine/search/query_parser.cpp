#include "engine/search/query_parser.h"

#include "engine/index/word_codes.h"
#include "engine/search/hits.h"

namespace qelix::search {

namespace {

bool IsQueryCharacter(uint8_t c) { return index::IsWordChar(c) || c == '_' || c == '=' || c == '#'; }

}  // namespace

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
    size_t close = query.find('}', open + 1);
    const std::string_view condition =
        query.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    from = close == std::string_view::npos ? query.size() : close + 1;

    const size_t equals = condition.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view field = condition.substr(0, equals);
    std::string word;
    auto flush = [&] {
      if (word.empty()) return;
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
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0xC0 || c == 0xA8 ||
        c == 0xB8)
      return true;
  }
  return false;
}

std::optional<std::string> SingleTerm(std::string_view query) {
  std::optional<std::string> term;
  std::string token;
  for (size_t i = 0; i <= query.size(); ++i) {
    const uint8_t c = i < query.size() ? static_cast<uint8_t>(query[i]) : 0;
    if (c == '(' || c == ')') return std::nullopt;
    if (c != 0 && IsQueryCharacter(c)) {
      if (token.size() < kMaxTokenLength) token.push_back(static_cast<char>(c));
    } else if (!token.empty()) {
      if (term) return std::nullopt;
      term = std::move(token);
      token.clear();
    }
  }
  return term;
}

HitList RunQuery(std::string_view query, int32_t distance, const TokenEvaluator& evaluate) {
  HitList accumulator = EmptyVector(distance);
  HitList group = EmptyVector(distance);
  bool has_value = false;
  bool in_group = false;
  std::string token;

  auto join = [&](HitList v) {
    if (!v.valid()) return;
    if (in_group) {
      if (group.size() == 0 && !v.span().may_escape) {
        // The union with an empty group is the term itself, scores included.
        const int32_t d = group.distance();
        group = std::move(v);
        group.set_distance(d);
      } else {
        group = OrLists(group.span(), v.span());
      }
      return;
    }
    if (has_value) {
      accumulator.set_distance(distance);
      accumulator = AndLists(accumulator.span(), v.span());
    } else {
      accumulator = std::move(v);
      accumulator.ClearScores();
      accumulator.set_distance(distance);
      has_value = true;
    }
  };

  // The terminating NUL ends the last token.
  for (size_t i = 0; i <= query.size(); ++i) {
    const uint8_t c = i < query.size() ? static_cast<uint8_t>(query[i]) : 0;
    if (c == '(') {
      in_group = true;
      group = EmptyVector(distance);
    }
    if (c != 0 && IsQueryCharacter(c)) {
      if (token.size() < kMaxTokenLength) token.push_back(static_cast<char>(c));
    } else if (!token.empty()) {
      if (std::optional<HitList> v = evaluate(token, &distance)) join(std::move(*v));
      token.clear();
    }
    if (c == ')') {
      if (has_value) {
        accumulator = AndLists(accumulator.span(), group.span());
      } else {
        // The group takes the distance in force when it closes.
        accumulator = group;
        accumulator.ClearScores();
        accumulator.set_distance(distance);
        has_value = true;
      }
      in_group = false;
    }
  }
  return accumulator;
}

}  // namespace qelix::search
