/*
 * Converts this reader's table values and object text into poppler Objects. FromValue resolves a
 * value and dispatches it: numbers become objects directly, table objects go through FromObject,
 * which builds a Dict or a stream over decoded data, and text goes through FromText, which
 * tokenizes it for Parse. Parse follows "n g R" references back into FromObject, so one depth
 * counter bounds all the recursion. owner_ names the indirect object being built, for string
 * decryption.
 */
#include "retrieval/pdf/poppler_objects.h"

#include <cmath>

#include "retrieval/pdf/document.h"

namespace qelix::pdf {
namespace {

constexpr int kMaxDepth = 8;
constexpr size_t kMaxTokens = 1u << 16;

Object Number(double n) {
  // Integral values below 2e9 become integers, which fit an int: 3.0 gives int 3, while 2.5 and
  // 3e9 stay real.
  if (n == std::floor(n) && std::fabs(n) < 2e9) return Object(static_cast<int>(n));
  return Object(n);
}

}  // namespace

Object PopplerObjectBuilder::FromValue(const Value* value) { return FromValue(value, 0); }

Object PopplerObjectBuilder::FromValue(const Value* value, int depth) {
  if (!value || depth > kMaxDepth) return Object(objNull);
  Value v = document_.objects().Resolved(*value);
  switch (v.kind) {
    case ValueKind::kNumber: return Number(v.number);
    case ValueKind::kObject: return FromObject(v.object, depth + 1);
    case ValueKind::kText: return FromText(v.text, depth + 1);
  }
  return Object(objNull);
}

Object PopplerObjectBuilder::FromObject(int index, int depth) {
  if (index < 0 || depth > kMaxDepth) return Object(objNull);
  const PdfObject& object = document_.objects().at(index);
  const int outer_owner = owner_;
  // Nested dictionaries carry generation -1, so they keep the owner of the object that holds them;
  // the outer owner is restored before returning.
  if (object.generation >= 0) owner_ = index;  // nested dictionaries belong to their holder
  Object result;
  if (!object.has_dictionary) {
    result = FromText(object.body, depth + 1);
  } else {
    Dict* dict = new Dict(static_cast<XRef*>(nullptr));
    for (const DictEntry& entry : object.entries) {
      dict->add(std::string(entry.key).c_str(), FromValue(&entry.value, depth + 1));
    }
    if (document_.RawStreamData(index).empty()) {
      result = Object(dict);
    } else {
      // The document keeps the decoded bytes, so the view given to MemStream lives as long as the
      // document.
      std::string_view data = document_.Keep(document_.DecodeStream(index));
      result = Object(static_cast<Stream*>(new MemStream(data.data(), 0, static_cast<Goffset>(data.size()), Object(dict))));
    }
  }
  owner_ = outer_owner;
  return result;
}

Object PopplerObjectBuilder::FromText(std::string_view text, int depth) {
  Lexer lexer(text);
  std::vector<Token> tokens;
  // Lexing stops at 65536 tokens, bounding the work on a huge array or body.
  for (Token t = lexer.Next(); t.kind != TokenKind::kEnd && tokens.size() < kMaxTokens; t = lexer.Next()) {
    tokens.push_back(t);
  }
  size_t pos = 0;
  return Parse(tokens, pos, depth);
}

std::string PopplerObjectBuilder::String(std::string bytes) const {
  return document_.DecryptString(owner_, std::move(bytes));
}

Object PopplerObjectBuilder::Parse(const std::vector<Token>& tokens, size_t& pos, int depth) {
  if (pos >= tokens.size()) return Object(objNull);
  const Token& t = tokens[pos++];  // consumed even when too deep, so callers' loops advance
  if (depth > kMaxDepth) return Object(objNull);
  switch (t.kind) {
    case TokenKind::kNumber:
      if (pos + 1 < tokens.size() && tokens[pos].kind == TokenKind::kNumber &&
          tokens[pos + 1].kind == TokenKind::kKeyword && tokens[pos + 1].text == "R") {
        // In "12 0 R" the first number is t and the second is tokens[pos]; a missing object gives
        // -1, which FromObject turns into null.
        int target = document_.objects().Find(static_cast<int32_t>(t.number), static_cast<int32_t>(tokens[pos].number));
        pos += 2;
        return FromObject(target, depth + 1);
      }
      return Number(t.number);
    case TokenKind::kName: return Object(objName, std::string(t.text).c_str());
    case TokenKind::kLiteralString: return Object(new GooString(String(DecodeLiteralString(t.text))));
    case TokenKind::kHexString: return Object(new GooString(String(DecodeHexString(t.text))));
    case TokenKind::kArrayOpen: {
      Array* array = new Array(static_cast<XRef*>(nullptr));
      while (pos < tokens.size() && tokens[pos].kind != TokenKind::kArrayClose) {
        array->add(Parse(tokens, pos, depth + 1));
      }
      // Skips the closing bracket; at the end of the tokens pos passes the size, which the next
      // Parse treats as the end.
      ++pos;
      return Object(array);
    }
    case TokenKind::kDictOpen: {
      Dict* dict = new Dict(static_cast<XRef*>(nullptr));
      // Pairs are read while a name stands in key position; anything else ends the entries and is
      // skipped up to ">>".
      while (pos < tokens.size() && tokens[pos].kind == TokenKind::kName) {
        std::string key(tokens[pos++].text);
        dict->add(key.c_str(), Parse(tokens, pos, depth + 1));
      }
      while (pos < tokens.size() && tokens[pos].kind != TokenKind::kDictClose) ++pos;
      ++pos;
      return Object(dict);
    }
    case TokenKind::kKeyword:
      if (t.text == "true") return Object(true);
      if (t.text == "false") return Object(false);
      // Any other keyword, "null" among them, gives null.
      return Object(objNull);
    default: return Object(objNull);
  }
}

}  // namespace qelix::pdf
