/*
 * Collects a PDF file's objects by scanning its text for "obj" ... "endobj" and splitting each
 * object into a parsed top-level dictionary and the body after it; nested dictionaries become
 * extra objects that have no number. An object cap and a shared parse budget, both grown from the
 * input size, bound how many objects are kept and how many dictionary bytes are parsed. Once all
 * objects are added, Resolve builds the number index and turns reference and number texts into
 * object and number values. Lookup, TextOf, NumberOf, References and Is then read the resolved
 * table.
 */
#include "retrieval/pdf/object_table.h"

#include <algorithm>

#include "retrieval/pdf/lexer.h"

namespace qelix::pdf {
namespace {

// Keys are stored cut to this many bytes, so a Lookup with a longer key never matches.
constexpr size_t kMaxKeyLength = 31;
// Dictionaries nested deeper than this are kept as raw text instead of becoming objects, which
// bounds the recursion of ParseDictionary.
constexpr int kMaxDictionaryDepth = 32;

// Only these three bytes count as the separator before "obj" and after "endobj"; a tab there does
// not.
bool IsLineBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }
bool IsRegular(char c) {
  return !IsPdfWhite(static_cast<uint8_t>(c)) && !IsPdfDelimiter(static_cast<uint8_t>(c));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsPdfWhite(static_cast<uint8_t>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsPdfWhite(static_cast<uint8_t>(s.back()))) s.remove_suffix(1);
  return s;
}

// The number fills the high 32 bits and the generation the low 32, so "12 0" and "0 12" give
// different keys.
uint64_t Key(int32_t number, int32_t generation) {
  return static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32 | static_cast<uint32_t>(generation);
}

// Reads the decimal digits that end just before `end` (after skipping
// blanks backwards); returns -1 when there are none. `end` moves to the
// first digit.
int32_t DigitsBefore(std::string_view s, size_t& end) {
  while (end > 0 && IsPdfWhite(static_cast<uint8_t>(s[end - 1]))) --end;
  // At most ten digits are taken, so the 64-bit sum cannot overflow, and values above INT32_MAX
  // give -1. For "12 0 obj", the first call reads 0 and the second, starting from that 0, reads
  // 12.
  size_t first = end;
  while (first > 0 && s[first - 1] >= '0' && s[first - 1] <= '9' && end - first < 10) --first;
  if (first == end) return -1;
  int64_t value = 0;
  for (size_t i = first; i < end; ++i) value = value * 10 + (s[i] - '0');
  end = first;
  return value > INT32_MAX ? -1 : static_cast<int32_t>(value);
}

// Position of the first "endobj" at or after `from` that is followed by a
// blank, CR, LF or the end of the data; npos when none.
size_t FindEndobj(std::string_view s, size_t from) {
  for (;;) {
    size_t e = s.find("endobj", from);
    if (e == std::string_view::npos) return e;
    size_t after = e + 6;
    // An "endobj" glued to the next byte, as in "endobjx", is passed over, and the search resumes
    // after it.
    if (after == s.size() || IsLineBlank(s[after])) return e;
    from = after;
  }
}

// Length of the nested dictionary "<< ... >>" at the start of `s`.
size_t SkipDictionary(std::string_view s) {
  int depth = 0;
  // Literal strings are jumped over so that "<<" or ">>" inside them do not count; an unbalanced
  // dictionary takes the whole rest.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '<' && s[i + 1] == '<') {
      ++depth;
      ++i;
    } else if (s[i] == '>' && s[i + 1] == '>') {
      ++i;
      if (--depth == 0) return i + 1;
    } else if (s[i] == '(') {
      i += LiteralStringLength(s.substr(i)) - 1;
    }
  }
  return s.size();
}

}  // namespace

int ObjectTable::NewObject() {
  objects_.emplace_back();
  return static_cast<int>(objects_.size() - 1);
}

std::string_view ObjectTable::Keep(std::string buffer) {
  buffers_.push_back(std::move(buffer));
  return buffers_.back();
}

void ObjectTable::Scan(std::string_view file) {
  // Input that does not start with "%PDF" adds no objects.
  if (file.substr(0, 4) != "%PDF") return;
  // Each call raises the object cap by one object per 11 bytes, so a 1,100-byte file allows 100
  // more objects. It also raises the parse budget by four bytes per file byte plus 1 MiB.
  capacity_ += file.size() / 11;
  parse_budget_ += 4 * file.size() + (1u << 20);
  size_t pos = 0;
  size_t endobj = 0;
  bool endobj_known = false;
  for (;;) {
    size_t p = file.find("obj", pos);
    if (p == std::string_view::npos) break;
    pos = p + 3;
    // Only an "obj" right after a blank, CR or LF starts an object, which also rules out the "obj"
    // inside every "endobj".
    if (p == 0 || !IsLineBlank(file[p - 1])) continue;
    // The last "endobj" found is reused while it still lies past this "obj", so "obj" words inside
    // one object's data start no new search. When no later "endobj" exists, the scan ends.
    if (!endobj_known || endobj < p + 3) {
      endobj = FindEndobj(file, p + 3);
      endobj_known = true;
    }
    if (endobj == std::string_view::npos) break;
    if (objects_.size() >= capacity_) break;

    size_t digits_end = p;
    int32_t generation = DigitsBefore(file, digits_end);
    // When there is no generation, the number is not read either. Such an object keeps number -1
    // and is left out of the index.
    int32_t number = generation < 0 ? -1 : DigitsBefore(file, digits_end);
    int index = NewObject();
    objects_[index].number = number;
    objects_[index].generation = generation < 0 ? 0 : generation;
    objects_[index].position = p;
    // The text ends at the object's "endobj", while the tail runs on to the end of the file.
    ParseObjectText(index, file.substr(p + 3, endobj - (p + 3)), file.substr(p + 3));
  }
}

int ObjectTable::AddObject(int32_t number, int32_t generation, size_t position, std::string_view text,
                           bool in_object_stream) {
  // Returns -1 without adding anything once the cap is reached. Otherwise the parse budget grows
  // by four bytes per byte of text before parsing.
  if (objects_.size() >= capacity_) return -1;
  parse_budget_ += 4 * text.size();
  int index = NewObject();
  objects_[index].number = number;
  objects_[index].generation = generation;
  objects_[index].position = position;
  objects_[index].in_object_stream = in_object_stream;
  ParseObjectText(index, text, text);
  return index;
}

void ObjectTable::ParseObjectText(int index, std::string_view text, std::string_view tail) {
  size_t i = 0;
  while (i < text.size() && IsPdfWhite(static_cast<uint8_t>(text[i]))) ++i;
  size_t body_start = 0;
  // A dictionary is parsed only when one follows the leading white space and budget remains.
  // Otherwise body_start stays 0 and the body keeps the whole text, leading white space included.
  if (text.substr(i, 2) == "<<" && parse_budget_ > 0) {
    body_start = ParseDictionary(index, text, i + 2, 0);
  }
  objects_[index].body = text.substr(body_start);
  objects_[index].tail = tail.substr(body_start);
}

// Parses dictionary entries from `pos` (just after "<<") to the matching
// ">>"; returns the position after it. Nested dictionaries become objects.
size_t ObjectTable::ParseDictionary(int index, std::string_view text, size_t pos, int depth) {
  const size_t start = pos;
  const size_t n = text.size();
  std::vector<DictEntry> entries;
  // Parsing stops when the budget runs out, so an oversized or unbalanced dictionary is cut off
  // and keeps the entries read so far.
  while (pos < n && pos - start < parse_budget_) {
    char c = text[pos];
    if (IsPdfWhite(static_cast<uint8_t>(c))) {
      ++pos;
      continue;
    }
    if (c == '>' && pos + 1 < n && text[pos + 1] == '>') {
      pos += 2;
      break;
    }
    // Bytes that do not start a key, such as leftovers of a value the branches below stopped short
    // of, are skipped one at a time.
    if (c != '/') {
      ++pos;
      continue;
    }
    size_t key_end = pos + 1;
    while (key_end < n && IsRegular(text[key_end])) ++key_end;
    DictEntry entry;
    entry.key = text.substr(pos + 1, std::min(key_end - pos - 1, kMaxKeyLength));
    pos = key_end;
    while (pos < n && IsPdfWhite(static_cast<uint8_t>(text[pos]))) ++pos;
    if (pos < n) {
      c = text[pos];
      size_t length;
      if (c == '(') {
        length = LiteralStringLength(text.substr(pos));
      } else if (c == '/') {
        // A name value keeps its leading "/", so its text reads as "/Image".
        length = 1;
        while (pos + length < n && IsRegular(text[pos + length])) ++length;
      } else if (c == '<' && pos + 1 < n && text[pos + 1] == '<') {
        // A nested dictionary becomes its own object, numbered from next_nested_ with generation
        // -1, which keeps it out of by_number_; it shares the parent's position. Past the depth
        // limit or the object cap, the dictionary is skipped and kept as text.
        if (depth < kMaxDictionaryDepth && objects_.size() < capacity_) {
          int child = NewObject();
          objects_[child].number = next_nested_++;
          objects_[child].generation = -1;
          objects_[child].position = objects_[index].position;
          size_t end = ParseDictionary(child, text, pos + 2, depth + 1);
          entry.value.kind = ValueKind::kObject;
          entry.value.object = child;
          length = end - pos;
        } else {
          length = SkipDictionary(text.substr(pos));
        }
      } else if (c == '<') {
        size_t close = text.find('>', pos);
        length = close == std::string_view::npos ? n - pos : close + 1 - pos;
      } else if (c == '[') {
        length = ArrayLength(text.substr(pos));
      } else {
        // Any other value runs up to the next "/" or ">". So "12 0 R " or "true " keeps its
        // trailing blank, which Resolved trims.
        length = 0;
        while (pos + length < n && text[pos + length] != '/' && text[pos + length] != '>') ++length;
      }
      // Only text values take the source slice; a nested dictionary keeps its kObject value.
      if (entry.value.kind == ValueKind::kText) entry.value.text = text.substr(pos, length);
      pos += length;
    }
    entries.push_back(entry);
  }
  if (depth == 0) {  // nested dictionaries are counted with their parent
    // Nested calls check the same budget from their own start, and the outermost call deducts the
    // bytes once. The budget bottoms out at 0, after which ParseObjectText parses no further
    // dictionaries.
    size_t used = pos - start;
    parse_budget_ = used < parse_budget_ ? parse_budget_ - used : 0;
  }
  objects_[index].has_dictionary = true;
  objects_[index].entries = std::move(entries);
  return pos;
}

void ObjectTable::BuildIndex() {
  by_number_.clear();
  for (size_t i = 0; i < objects_.size(); ++i) {
    const PdfObject& object = objects_[i];
    if (object.number < 0 || object.generation < 0) continue;
    // When number and generation repeat, the object at the greater file position wins, and on
    // equal positions the later one does. Objects with a negative number or generation, nested
    // dictionaries among them, are never indexed.
    auto [it, inserted] = by_number_.emplace(Key(object.number, object.generation), static_cast<int>(i));
    if (!inserted && objects_[it->second].position <= object.position) it->second = static_cast<int>(i);
  }
}

void ObjectTable::Resolve() {
  BuildIndex();
  for (PdfObject& object : objects_) {
    // The index must be built first, because Resolved looks references up through Find; values
    // that are already kObject pass through unchanged.
    for (DictEntry& entry : object.entries) entry.value = Resolved(entry.value);
  }
}

Value ObjectTable::Resolved(const Value& original) const {
  Value value = original;
  if (value.kind != ValueKind::kText) return value;
  value.text = Trim(value.text);
  if (value.text.empty()) return value;
  char c = value.text[0];
  // Only text that starts like a number is examined; names, strings and arrays stay text.
  if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) return value;
  Lexer lexer(value.text);
  Token first = lexer.Next();
  if (first.kind != TokenKind::kNumber) return value;
  Token second = lexer.Next();
  Token third = lexer.Next();
  // A valid "n g R" whose target exists becomes kObject. Anything else, including a reference to a
  // missing object, becomes the number of its first token, so "7 0 R" without object 7 reads as 7.
  if (second.kind == TokenKind::kNumber && third.kind == TokenKind::kKeyword && third.text == "R" &&
      first.number >= 0 && first.number <= INT32_MAX && second.number >= 0 && second.number <= INT32_MAX) {
    int target = Find(static_cast<int32_t>(first.number), static_cast<int32_t>(second.number));
    if (target >= 0) {
      value.kind = ValueKind::kObject;
      value.object = target;
      return value;
    }
  }
  value.kind = ValueKind::kNumber;
  value.number = first.number;
  return value;
}

int ObjectTable::ObjectOf(const Value* value) const {
  if (!value) return -1;
  Value v = Resolved(*value);
  return v.kind == ValueKind::kObject ? v.object : -1;
}

int ObjectTable::Find(int32_t number, int32_t generation) const {
  auto it = by_number_.find(Key(number, generation));
  return it == by_number_.end() ? -1 : it->second;
}

const Value* ObjectTable::Lookup(int object, std::string_view key) const {
  if (object < 0 || static_cast<size_t>(object) >= objects_.size()) return nullptr;
  // When a dictionary repeats a key, the first entry wins; an object index out of range gives
  // nullptr.
  for (const DictEntry& entry : objects_[object].entries) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

std::string_view ObjectTable::TextOf(const Value* value) const {
  if (!value) return {};
  Value v = Resolved(*value);
  if (v.kind == ValueKind::kText) return v.text;
  // A reference to an object without a dictionary yields its trimmed body, such as the "1234" of
  // "8 0 obj 1234 endobj". Numbers and dictionary objects yield empty text.
  if (v.kind == ValueKind::kObject && !objects_[v.object].has_dictionary) return Trim(objects_[v.object].body);
  return {};
}

bool ObjectTable::NumberOf(const Value* value, double& number) const {
  if (!value) return false;
  Value v = Resolved(*value);
  if (v.kind == ValueKind::kNumber) {
    number = v.number;
    return true;
  }
  // Any other value is parsed from its TextOf text, which covers a reference to a number object:
  // "/Length 8 0 R" with object 8 holding "1234" gives 1234.
  return ParseNumber(TextOf(&v), number);
}

std::vector<int> ObjectTable::References(std::string_view array_text) const {
  std::vector<int> result;
  Lexer lexer(array_text);
  Token a = lexer.Next(), b = lexer.Next();
  // Three tokens slide along together, so every "n g R" triple is seen wherever it stands.
  // References to unknown objects are dropped, and fewer than three tokens give an empty result.
  for (Token c = lexer.Next(); c.kind != TokenKind::kEnd; a = b, b = c, c = lexer.Next()) {
    if (a.kind == TokenKind::kNumber && b.kind == TokenKind::kNumber && c.kind == TokenKind::kKeyword && c.text == "R" &&
        a.number >= 0 && a.number <= INT32_MAX && b.number >= 0 && b.number <= INT32_MAX) {
      int index = Find(static_cast<int32_t>(a.number), static_cast<int32_t>(b.number));
      if (index >= 0) result.push_back(index);
    }
  }
  return result;
}

bool ObjectTable::Is(int object, std::string_view key, std::string_view text) const {
  const Value* value = Lookup(object, key);
  // Only plain text values match, compared after trimming. References, nested dictionaries and
  // values that Resolve turned into numbers never match.
  return value && value->kind == ValueKind::kText && Trim(value->text) == text;
}

}  // namespace qelix::pdf
