/*
 * Implements the tokenizer and the string helpers declared with it. Next skips white space and %
 * comments, then picks the token kind from the first byte. Strings and arrays are only measured
 * here, by counting brackets; their bytes are decoded later, on demand, by DecodeLiteralString and
 * DecodeHexString. A run of regular bytes becomes a number when ParseNumber accepts it, and a
 * keyword otherwise.
 */
#include "retrieval/pdf/lexer.h"

namespace qelix::pdf {
namespace {

bool IsRegular(uint8_t c) { return !IsPdfWhite(c) && !IsPdfDelimiter(c); }

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Reads only a prefix: a sign, digits and an optional fraction, with no exponent. "12abc" gives 12
// and true, "-.5" gives -0.5, and "+" or "." alone give false because no digit was seen.
bool ParseNumber(std::string_view text, double& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  double result = 0;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    result = result * 10 + (text[i] - '0');
    digits = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      result += (text[i] - '0') * scale;
      scale *= 0.1;
      digits = true;
      ++i;
    }
  }
  if (!digits) return false;
  value = negative ? -result : result;
  return true;
}

// The "(" at text[0] raises the depth to 1, and a backslash skips the next byte. For "(a(b)c)d"
// the depth returns to 0 at index 6, so the length is 7.
size_t LiteralStringLength(std::string_view text) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i + 1;
    }
  }
  return text.size();
}

size_t ArrayLength(std::string_view text) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') {
      // The whole string is jumped over, so brackets inside it, as in "[(])]", do not change the
      // depth.
      i += LiteralStringLength(text.substr(i)) - 1;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return text.size();
}

Token Lexer::Next() {
  const size_t n = data_.size();
  // White space and comments may alternate, so the loop repeats until neither starts at pos_. A
  // comment stops before the CR or LF, which the next pass skips.
  for (;;) {
    while (pos_ < n && IsPdfWhite(data_[pos_])) ++pos_;
    if (pos_ < n && data_[pos_] == '%') {
      while (pos_ < n && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      continue;
    }
    break;
  }
  Token token;
  if (pos_ >= n) return token;
  const size_t start = pos_;
  const uint8_t c = data_[pos_];
  auto finish = [&](TokenKind kind, size_t end) {
    token.kind = kind;
    token.text = data_.substr(start, end - start);
    pos_ = end;
    return token;
  };
  switch (c) {
    case '(':
      return finish(TokenKind::kLiteralString, start + LiteralStringLength(data_.substr(start)));
    case '<': {
      if (start + 1 < n && data_[start + 1] == '<') return finish(TokenKind::kDictOpen, start + 2);
      // Anything other than "<<" is a hexadecimal string running to the first ">", or to the end
      // of the data when there is none.
      size_t close = data_.find('>', start + 1);
      return finish(TokenKind::kHexString, close == std::string_view::npos ? n : close + 1);
    }
    case '>':
      if (start + 1 < n && data_[start + 1] == '>') return finish(TokenKind::kDictClose, start + 2);
      return finish(TokenKind::kKeyword, start + 1);
    case '[':
      return finish(TokenKind::kArrayOpen, start + 1);
    case ']':
      return finish(TokenKind::kArrayClose, start + 1);
    case '/': {
      size_t end = start + 1;
      while (end < n && IsRegular(data_[end])) ++end;
      finish(TokenKind::kName, end);
      // The name's text drops the "/"; a "/" followed at once by a delimiter gives an empty name.
      token.text = data_.substr(start + 1, end - start - 1);
      return token;
    }
    default:
      break;
  }
  if (!IsRegular(c)) return finish(TokenKind::kKeyword, start + 1);  // ")", "{", "}"
  size_t end = start;
  while (end < n && IsRegular(data_[end])) ++end;
  finish(TokenKind::kKeyword, end);
  // A run that starts like a number stays a keyword when ParseNumber finds no digit ("-", "."). It
  // becomes a number even with trailing bytes: "3Tr" is the number 3 with text "3Tr".
  if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
    double value;
    if (ParseNumber(token.text, value)) {
      token.kind = TokenKind::kNumber;
      token.number = value;
    }
  }
  return token;
}

std::string DecodeLiteralString(std::string_view token) {
  std::string out;
  if (token.empty() || token[0] != '(') return out;
  size_t end = token.size();
  if (end >= 2 && token[end - 1] == ')') --end;
  out.reserve(end);
  for (size_t i = 1; i < end; ++i) {
    char c = token[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash at the very end is dropped.
    if (++i >= end) break;
    c = token[i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      // A backslash before CR, LF or CR LF removes the line break.
      case '\r':
        if (i + 1 < end && token[i + 1] == '\n') ++i;
        break;
      case '\n':
        break;
      default:
        if (c >= '0' && c <= '7') {
          int value = c - '0';
          // Up to three octal digits are read; "\101" gives 65, and "\777" is 511, which keeps
          // only its low byte 0xFF.
          for (int k = 0; k < 2 && i + 1 < end && token[i + 1] >= '0' && token[i + 1] <= '7'; ++k) {
            value = value * 8 + (token[++i] - '0');
          }
          out.push_back(static_cast<char>(value & 0xFF));
        } else {
          out.push_back(c);  // \( \) \\ and unknown escapes
        }
    }
  }
  return out;
}

std::string DecodeHexString(std::string_view token) {
  std::string out;
  // Bytes that are not hex digits are skipped, and an odd last digit is padded: "<4A5>" gives 0x4A
  // and 0x50.
  size_t begin = !token.empty() && token[0] == '<' ? 1 : 0;
  int high = -1;
  for (size_t i = begin; i < token.size() && token[i] != '>'; ++i) {
    int v = HexValue(static_cast<uint8_t>(token[i]));
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(static_cast<char>(high << 4));
  return out;
}

}  // namespace qelix::pdf
