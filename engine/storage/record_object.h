// RecordObject: one record in memory - a name, up to 256 typed members and
// a buffer of 2048-byte contents pages. Its text form (the record markup)
// is what a record header page and the database header page hold:
//
//   <o:NAME><o:MEMBER>VALUE</o:MEMBER>...</o:NAME>   then spaces to 2047
//
// All text here is Windows-1251; callers convert at the interfaces. Member
// names compare ignoring case. Values are not escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::storage {

enum class MemberType : uint32_t { kInteger = 3, kReal = 5, kString = 8 };

struct RecordMember {
  static constexpr size_t kMaxNameLength = 255;
  static constexpr size_t kMaxStringLength = 255;

  std::string name;
  MemberType type = MemberType::kInteger;
  int32_t integer = 0;
  double real = 0;
  std::string string;
  // 4 for integers, 8 for reals, the string length for strings, 1 for an
  // integer made from a truth value.
  uint32_t length = 4;

  static RecordMember Integer(std::string_view name, int32_t value);
  static RecordMember Real(std::string_view name, double value);
  static RecordMember String(std::string_view name, std::string_view value);

  // "%d" for integers, "%g" for reals, strings as stored.
  std::string ValueText() const;
};

class RecordObject {
 public:
  static constexpr size_t kMaxMembers = 256;
  static constexpr size_t kMaxObjectNameLength = 255;

  const std::string& name() const { return name_; }
  void set_name(std::string_view name);

  // Drops all members and the contents; the name stays.
  void Clear();

  size_t member_count() const { return members_.size(); }
  const RecordMember& member(size_t slot) const { return members_[slot]; }
  // The member of that name (ignoring case), or nullptr.
  const RecordMember* FindMember(std::string_view name) const;
  // Overwrites the member of that name in its slot, else adds it behind
  // the others. False (and no change) when it is new and 256 exist.
  // Names and string values longer than 255 characters are cut.
  bool SetMember(RecordMember member);

  // The value of a string member with every "{{name}}" replaced by the
  // value of that member, looked up here and then in the fallback record.
  std::string ExpandedValue(const RecordMember& member) const;
  const RecordObject* fallback() const { return fallback_; }
  void set_fallback(const RecordObject* record) { fallback_ = record; }

  // The markup, always exactly kMarkupLength (2047) characters; members
  // that do not fit are left out together with all after them.
  std::string ToText() const;
  // Clears the object and reads name and members from markup. Bytes after
  // the first zero byte are ignored; malformed markup ends the parse.
  void Parse(std::string_view text);

  // Splits text into 2048-byte pages, preferring to break at a space near
  // the page end. False when the buffer cannot be had.
  bool SetContents(std::string_view text);
  // Installs already paged (e.g. encoded) contents: `pages` bytes are
  // padded with zeros to whole pages. The members stay.
  bool SetContentsPages(std::string_view pages);
  uint32_t contents_page_count() const { return contents_page_count_; }
  uint64_t contents_size() const { return uint64_t{contents_page_count_} * 2048; }
  // Page k up to its first zero byte (at most 2048 characters); empty when
  // k is out of range.
  std::string ContentsPage(uint32_t k) const;
  // The pages as stored, contents_size() bytes followed by one zero byte.
  const std::vector<uint8_t>& contents() const { return contents_; }

 private:
  void AppendExpanded(std::string_view value, int depth, std::string* out) const;

  std::string name_;
  std::vector<RecordMember> members_;
  uint32_t contents_page_count_ = 0;
  std::vector<uint8_t> contents_;  // pages * 2048 + 1, or empty
  const RecordObject* fallback_ = nullptr;
};

}  // namespace qelix::storage
