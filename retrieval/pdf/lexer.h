// Tokens of PDF syntax, shared by the dictionary values, the content
// streams and the ToUnicode maps.
//
// Lexer walks a byte range and yields one token at a time: numbers, names,
// literal and hexadecimal strings (raw, with their delimiters), the array
// and dictionary brackets, and bare keywords (operators, "R", "true").
// Comments are skipped. It never reads outside the range it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelix::pdf {

inline bool IsPdfWhite(uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

inline bool IsPdfDelimiter(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

enum class TokenKind {
  kEnd,
  kNumber,
  kName,           // text: the name without "/"
  kLiteralString,  // text: "(...)" as it stands in the source
  kHexString,      // text: "<...>" as it stands in the source
  kArrayOpen,
  kArrayClose,
  kDictOpen,
  kDictClose,
  kKeyword,        // operators, "R", "true", "null", stray bytes
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;
  double number = 0;
};

class Lexer {
 public:
  explicit Lexer(std::string_view data) : data_(data) {}

  // The next token; kEnd at the end of the data.
  Token Next();

  size_t position() const { return pos_; }
  void set_position(size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }
  std::string_view data() const { return data_; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// Length of the literal string starting with "(" at `text[0]`, up to and
// including its balancing ")" (a parenthesis after a backslash does not
// count); the whole rest when it is unbalanced.
size_t LiteralStringLength(std::string_view text);

// Length of the array starting with "[" at `text[0]` up to its balancing "]",
// skipping strings; the whole rest when unbalanced.
size_t ArrayLength(std::string_view text);

// The bytes of a literal string token "(...)" with its escapes resolved
// (\n \r \t \b \f \( \) \\, octal \ddd, a backslash before a line break
// joins the lines).
std::string DecodeLiteralString(std::string_view token);

// The bytes of a hexadecimal string token "<...>"; white space is skipped
// and an odd last digit is followed by "0".
std::string DecodeHexString(std::string_view token);

// A number read from the start of `text` ("12", "-3.5", ".5"); false when
// `text` does not start with one.
bool ParseNumber(std::string_view text, double& value);

}  // namespace qelix::pdf
