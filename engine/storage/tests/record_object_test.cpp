/*
 * Tests for RecordObject: the fixed-length markup that ToText writes and Parse reads back, how
 * parsed values get their types, limits on member count and size, expansion of {{Name}} references
 * through a fallback record, and the splitting of contents into pages. Each test builds a record
 * with set_name, SetMember or SetContents. It then checks the members directly or through a Parse
 * of the record's own text.
 */
#include "engine/storage/record_object.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/page_format.h"

namespace qelix::storage {
namespace {

TEST(RecordMarkup, DocumentWithStringAndIntegerRoundTrips) {
  RecordObject record;
  record.set_name("Document");
  ASSERT_TRUE(record.SetMember(RecordMember::String("FileName", "/docs/a.txt")));
  ASSERT_TRUE(record.SetMember(RecordMember::Integer("Size", 12)));

  const std::string expected_start =
      "<o:Document><o:FileName>/docs/a.txt</o:FileName><o:Size>12</o:Size></o:Document>";
  std::string text = record.ToText();
  // ToText always answers exactly kMarkupLength characters, and everything after the closing
  // object tag is blank padding, as the search for a non-space below confirms.
  ASSERT_EQ(text.size(), kMarkupLength);
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
  EXPECT_EQ(text.find_first_not_of(' ', expected_start.size()), std::string::npos);

  RecordObject parsed;
  parsed.Parse(text);
  EXPECT_EQ(parsed.name(), "Document");
  // Parse keeps members in the order they were written, so member(0) is FileName.
  ASSERT_EQ(parsed.member_count(), 2u);
  EXPECT_EQ(parsed.member(0).type, MemberType::kString);
  EXPECT_EQ(parsed.member(0).string, "/docs/a.txt");
  const RecordMember* size = parsed.FindMember("size");  // names ignore case
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->type, MemberType::kInteger);
  EXPECT_EQ(size->integer, 12);
}

// Each case gives a value's text, the type Parse should give it and its number. String cases
// compare the kept text instead. "2,5" still reads as a real, while other trailing characters such
// as in "12a" or "1e5e" leave the value a string.
TEST(RecordMarkup, ValuesAreTypedFromTheirText) {
  struct Case {
    const char* text;
    MemberType type;
    double number;
  };
  const Case cases[] = {
      {"12", MemberType::kInteger, 12},
      {"-7", MemberType::kInteger, -7},
      {"+7", MemberType::kInteger, 7},
      {"1.5e3", MemberType::kReal, 1500},
      {"1.5E+3", MemberType::kReal, 1500},
      {"2,5", MemberType::kReal, 2},  // the C conversion stops at ','
      {".5", MemberType::kReal, 0.5},
      {"1-2", MemberType::kString, 0},
      {"1.2.3", MemberType::kString, 0},
      {"", MemberType::kString, 0},
      {"-", MemberType::kString, 0},
      {"12a", MemberType::kString, 0},
      {"+-1", MemberType::kString, 0},
      {"1e5e", MemberType::kString, 0},
      {"99999999999", MemberType::kString, 0},  // beyond 32 bits: kept as text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordObject record;
    // Each value is wrapped as member V of a record R, so only the value's text differs between
    // cases.
    record.Parse(std::string("<o:R><o:V>") + c.text + "</o:V></o:R>");
    const RecordMember* m = record.FindMember("V");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, c.type);
    if (c.type == MemberType::kInteger) {
      EXPECT_EQ(m->integer, c.number);
    } else if (c.type == MemberType::kReal) {
      EXPECT_DOUBLE_EQ(m->real, c.number);
    } else {
      EXPECT_EQ(m->string, c.text);
    }
  }
}

// Parse keeps no nesting: Inner adds no member of its own, its member B joins Outer's members, and
// the outermost tag names the record.
TEST(RecordMarkup, NestedObjectsFlattenAndTheFirstNamesTheRecord) {
  RecordObject record;
  record.Parse("<o:Outer><o:A>1</o:A><o:Inner><o:B>x</o:B></o:Inner></o:Outer>");
  EXPECT_EQ(record.name(), "Outer");
  ASSERT_EQ(record.member_count(), 2u);
  EXPECT_EQ(record.member(0).name, "A");
  EXPECT_EQ(record.member(1).name, "B");
}

// A record written without members reads back as the same empty object,
// not as a member named after it; the markup stays the same through any
// number of rounds.
TEST(RecordMarkup, RecordWithoutMembersRoundTrips) {
  // Covers both a named record and one with an empty name.
  for (const char* name : {"Document", ""}) {
    RecordObject written;
    written.set_name(name);
    RecordObject read;
    read.Parse(written.ToText());
    EXPECT_EQ(read.name(), name);
    EXPECT_EQ(read.member_count(), 0u) << name;
    EXPECT_EQ(read.ToText(), written.ToText()) << name;
  }
}

// An unnamed record keeps all its members: its closing tag is the unnamed
// one, not the first closing tag of a member.
TEST(RecordMarkup, UnnamedRecordKeepsItsMembers) {
  RecordObject written;
  written.SetMember(RecordMember::String("Name", "{{FileName}}"));
  written.SetMember(RecordMember::Integer("Size", 12));
  RecordObject read;
  read.Parse(written.ToText());
  ASSERT_EQ(read.member_count(), 2u);
  EXPECT_EQ(read.member(0).name, "Name");
  EXPECT_EQ(read.ToText(), written.ToText());
}

// Parse stops at the first member that lacks its closing tag and keeps the members read before it.
// When the object's own closing tag is missing, it keeps none. A second Parse replaces the earlier
// members rather than adding to them.
TEST(RecordMarkup, UnterminatedElementEndsTheParse) {
  RecordObject record;
  record.Parse("<o:R><o:A>1</o:A><o:B>2</o:R>");
  ASSERT_EQ(record.member_count(), 1u);
  EXPECT_EQ(record.member(0).name, "A");
  record.Parse("<o:R><o:A>1</o:A>");  // the object itself never ends
  EXPECT_EQ(record.member_count(), 0u);
}

// Twenty 200-character members are more than the fixed markup length holds. ToText writes only a
// leading run of whole members and still closes the object, so the text parses with its name.
TEST(RecordMarkup, MembersThatDoNotFitThePageAreLeftOut) {
  RecordObject record;
  record.set_name("Document");
  for (int i = 0; i < 20; ++i) {
    // 'a' + i gives each member its own fill letter, so a member read out of order would fail the
    // comparison below.
    record.SetMember(RecordMember::String("M" + std::to_string(i), std::string(200, 'a' + i)));
  }
  std::string text = record.ToText();
  ASSERT_EQ(text.size(), kMarkupLength);
  RecordObject parsed;
  parsed.Parse(text);
  EXPECT_EQ(parsed.name(), "Document");
  ASSERT_GT(parsed.member_count(), 0u);
  ASSERT_LT(parsed.member_count(), 20u);
  for (size_t i = 0; i < parsed.member_count(); ++i) {
    EXPECT_EQ(parsed.member(i).string, record.member(i).string);
  }
  EXPECT_EQ(record.member_count(), 20u);  // in memory they stay
}

// A record holds at most 256 members, and SetMember answers false for a new name beyond that.
// Replacing an existing member still succeeds: "M7" matches "m7" regardless of case, keeps
// position 7 and can change type from integer to string.
TEST(RecordMembers, The257thMemberIsRefusedAndExistingNamesAreOverwritten) {
  RecordObject record;
  for (int i = 0; i < 256; ++i) {
    ASSERT_TRUE(record.SetMember(RecordMember::Integer("m" + std::to_string(i), i)));
  }
  EXPECT_FALSE(record.SetMember(RecordMember::Integer("one-too-many", 1)));
  EXPECT_TRUE(record.SetMember(RecordMember::String("M7", "seven")));
  EXPECT_EQ(record.member_count(), 256u);
  EXPECT_EQ(record.member(7).string, "seven");
}

// Names and string values are cut to 255 characters, and length records the string's size after
// the cut.
TEST(RecordMembers, LongNamesAndValuesAreCut) {
  RecordObject record;
  record.SetMember(RecordMember::String(std::string(300, 'n'), std::string(300, 'v')));
  EXPECT_EQ(record.member(0).name.size(), 255u);
  EXPECT_EQ(record.member(0).string.size(), 255u);
  EXPECT_EQ(record.member(0).length, 255u);
}

// ExpandedValue replaces each {{Name}} with that member's value, looking in the record first and
// then in its fallback. References inside a fetched value expand too, unknown names expand to
// nothing, and an unclosed "{{" stays as text.
TEST(RecordMembers, ReferencesExpandFromTheRecordAndItsFallback) {
  RecordObject header;
  header.SetMember(RecordMember::String("Root", "/srv/{{Share}}"));
  header.SetMember(RecordMember::String("Share", "docs"));
  RecordObject record;
  record.set_fallback(&header);
  record.SetMember(RecordMember::String("Path", "{{Root}}/{{Name}}.{{N}}{{Missing}}|{{Real}}"));
  record.SetMember(RecordMember::String("Name", "a"));
  record.SetMember(RecordMember::Integer("N", 3));
  record.SetMember(RecordMember::Real("Real", 2.5));
  record.SetMember(RecordMember::String("Self", "x{{Self}}"));
  record.SetMember(RecordMember::String("Open", "a{{Name"));

  // Trace: {{Root}} gives "/srv/{{Share}}", then "/srv/docs". "/" is kept, {{Name}} gives "a", N
  // gives "3", {{Missing}} gives "", and Real gives "2.5".
  EXPECT_EQ(record.ExpandedValue(*record.FindMember("Path")), "/srv/docs/a.3|2.5");
  // Expansion works on a copy, and the stored string keeps its references.
  EXPECT_EQ(record.FindMember("Path")->string, "{{Root}}/{{Name}}.{{N}}{{Missing}}|{{Real}}");
  EXPECT_EQ(record.ExpandedValue(*record.FindMember("Open")), "a{{Name");
  // A member that refers to itself expands a bounded number of times.
  EXPECT_EQ(record.ExpandedValue(*record.FindMember("Self")).substr(0, 3), "xxx");
}

TEST(RecordContents, PagesBreakAtSpacesNearTheEndOrAfter2023Characters) {
  RecordObject record;
  ASSERT_TRUE(record.SetContents(std::string(5000, 'x')));
  ASSERT_EQ(record.contents_page_count(), 3u);
  // With no space to break at, each page takes 2023 characters: 2023 + 2023 + 954 = 5000.
  // contents() holds three whole pages plus one byte, and a page past the last reads as empty.
  EXPECT_EQ(record.ContentsPage(0).size(), 2023u);
  EXPECT_EQ(record.ContentsPage(1).size(), 2023u);
  EXPECT_EQ(record.ContentsPage(2).size(), 954u);
  EXPECT_EQ(record.contents().size(), 3 * kPageSize + 1);
  EXPECT_EQ(record.ContentsPage(3), "");

  // The space at 2030 lies near the page end, so the first page breaks there and neither page
  // keeps the space.
  std::string text = std::string(2030, 'a') + " " + std::string(100, 'b');
  ASSERT_TRUE(record.SetContents(text));
  ASSERT_EQ(record.contents_page_count(), 2u);
  EXPECT_EQ(record.ContentsPage(0), std::string(2030, 'a'));
  EXPECT_EQ(record.ContentsPage(1), std::string(100, 'b'));

  // A space right at position 2048 gives a full page without a zero byte.
  text = std::string(2048, 'c') + " d";
  ASSERT_TRUE(record.SetContents(text));
  ASSERT_EQ(record.contents_page_count(), 2u);
  EXPECT_EQ(record.ContentsPage(0), std::string(2048, 'c'));
  EXPECT_EQ(record.ContentsPage(1), "d");

  // Empty contents give no pages.
  ASSERT_TRUE(record.SetContents(""));
  EXPECT_EQ(record.contents_page_count(), 0u);
}

}  // namespace
}  // namespace qelix::storage
