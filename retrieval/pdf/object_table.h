// The objects of one PDF file, found by scanning for "obj" ... "endobj"
// rather than by reading the cross-reference table, so damaged files read
// as well as sound ones.
//
// Each object keeps its dictionary as a list of entries whose values stay
// text (names, strings, arrays, other tokens) unless they are numbers or
// references; a reference becomes the object it names, a nested dictionary
// becomes an object of its own (numbers from 1000001, generation -1). The
// table holds at most (file size / 11) objects, plus room for the objects
// unpacked from object streams. All views point into the file or into
// buffers the table owns; the file must outlive the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qelix::pdf {

enum class ValueKind : uint8_t { kNumber = 5, kText = 8, kObject = 13 };

struct Value {
  ValueKind kind = ValueKind::kText;
  std::string_view text;  // kText: the token as it stands ("/Name", "(..)", "[..]", "true")
  double number = 0;      // kNumber
  int32_t object = -1;    // kObject: index into the table
};

struct DictEntry {
  std::string_view key;  // the name without "/", at most 31 characters
  Value value;
};

struct PdfObject {
  int32_t number = -1;  // -1 when no number stood before "obj"
  int32_t generation = 0;
  size_t position = 0;  // where the object starts; decides between duplicates
  bool has_dictionary = false;
  std::vector<DictEntry> entries;
  std::string_view body;  // the text after the dictionary, up to "endobj"
  // From the start of `body` to the end of the buffer that holds it: a
  // stream's data may run past a stray "endobj" inside it.
  std::string_view tail;
  // Unpacked from an object stream (its strings are not encrypted on their own).
  bool in_object_stream = false;
};

inline constexpr int32_t kFirstNestedNumber = 1000001;

class ObjectTable {
 public:
  // Finds every object of `file` (which must begin with "%PDF"; otherwise
  // the table stays empty). References are not resolved yet.
  void Scan(std::string_view file);

  // Adds an object that stands in `text` without "obj"/"endobj" framing
  // (a member of an object stream, or a trailer dictionary with number -1);
  // `position` orders it among duplicates. Returns its index, or -1 when
  // the table is full.
  int AddObject(int32_t number, int32_t generation, size_t position, std::string_view text, bool in_object_stream);
  // Widens the table's limit (for the members of an object stream).
  void AddRoom(size_t objects) { capacity_ += objects; }

  // Keeps a buffer alive as long as the table; returns a view of it.
  std::string_view Keep(std::string buffer);

  // Indexes the objects by number and generation.
  void BuildIndex();
  // Indexes the objects and resolves every value in place: numbers become
  // kNumber, references kObject. Call once after all objects are added.
  void Resolve();

  // A copy of `value` resolved against the current index (the value itself
  // when it is resolved already).
  Value Resolved(const Value& value) const;

  // Index of the object with that number and generation (the one standing
  // last in the file when there are several), or -1.
  int Find(int32_t number, int32_t generation) const;

  size_t size() const { return objects_.size(); }
  const PdfObject& at(size_t index) const { return objects_[index]; }

  // The value of `key` in the dictionary of `object`, or nullptr.
  const Value* Lookup(int object, std::string_view key) const;

  // The object a value names, or -1.
  int ObjectOf(const Value* value) const;
  // The text of a value; for an object without a dictionary (an indirect
  // array or name), its body without surrounding blanks.
  std::string_view TextOf(const Value* value) const;
  // A number value, or the number in the text of the object it names.
  bool NumberOf(const Value* value, double& number) const;

  // The objects that an array text names by "n g R", in order (references
  // to missing objects left out).
  std::vector<int> References(std::string_view array_text) const;

  // True when the dictionary of `object` has `key` whose text is `text`.
  bool Is(int object, std::string_view key, std::string_view text) const;

 private:
  int NewObject();
  void ParseObjectText(int index, std::string_view text, std::string_view tail);
  size_t ParseDictionary(int index, std::string_view text, size_t pos, int depth);

  std::vector<PdfObject> objects_;
  std::deque<std::string> buffers_;
  std::unordered_map<uint64_t, int> by_number_;
  size_t capacity_ = 0;
  size_t parse_budget_ = 0;  // bytes the dictionary parser may still walk
  int32_t next_nested_ = kFirstNestedNumber;
};

}  // namespace qelix::pdf
