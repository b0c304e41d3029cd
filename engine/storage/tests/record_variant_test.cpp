/*
 * Tests the conversion between com::Variant values and record members. MemberFromVariant takes a
 * member's type, value and stored length from the variant's type. MemberToVariant turns a member
 * back, expanding its references unless told not to. Strings are UTF-8 in variants and
 * Windows-1251 bytes in members.
 */
#include "engine/storage/record_variant.h"

#include <gtest/gtest.h>

namespace qelix::storage {
namespace {

using com::Variant;

TEST(RecordVariant, MembersAreStoredAsTheirAutomationTypeSays) {
  struct Case {
    Variant value;
    MemberType type;
    int32_t integer;
    double real;
    uint32_t length;
  };
  // UI4 0xFFFFFFFF keeps its bits as integer -1. True is stored as -1 with length 1. An empty
  // variant and a byte array both become integer 0 of length 4. Reals take length 8.
  const Case cases[] = {
      {Variant::I2(-5), MemberType::kInteger, -5, 0, 4},
      {Variant::I4(70000), MemberType::kInteger, 70000, 0, 4},
      {Variant::UI4(0xFFFFFFFFu), MemberType::kInteger, -1, 0, 4},
      {Variant::R4(1.5f), MemberType::kReal, 0, 1.5, 8},
      {Variant::R8(2.25), MemberType::kReal, 0, 2.25, 8},
      {Variant::Bool(true), MemberType::kInteger, -1, 0, 1},
      {Variant::Bool(false), MemberType::kInteger, 0, 0, 1},
      {Variant(), MemberType::kInteger, 0, 0, 4},
      {Variant::UI1Array({1, 2}), MemberType::kInteger, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.type());
    RecordMember m = MemberFromVariant("M", c.value);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.integer, c.integer);
    EXPECT_EQ(m.real, c.real);
    EXPECT_EQ(m.length, c.length);
  }
}

TEST(RecordVariant, StringsCrossInUtf8AndStayWindows1251Inside) {
  RecordMember m = MemberFromVariant("Name", Variant::String("Привет"));
  EXPECT_EQ(m.type, MemberType::kString);
  EXPECT_EQ(m.string, "\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(m.length, 6u);

  RecordObject record;
  record.SetMember(m);
  record.SetMember(RecordMember::String("Ref", "{{Name}}!"));
  record.SetMember(RecordMember::Real("R", 0.5));
  // With false, {{Name}} expands and the result converts back to UTF-8. With true, the raw string
  // is returned. Reals come back as R8 and integers as I4.
  EXPECT_EQ(MemberToVariant(record, *record.FindMember("Ref"), false), Variant::String("Привет!"));
  EXPECT_EQ(MemberToVariant(record, *record.FindMember("Ref"), true), Variant::String("{{Name}}!"));
  EXPECT_EQ(MemberToVariant(record, *record.FindMember("R"), false), Variant::R8(0.5));
  EXPECT_EQ(MemberToVariant(record, RecordMember::Integer("I", 3), false), Variant::I4(3));
}

}  // namespace
}  // namespace qelix::storage
