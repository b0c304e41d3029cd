/*
 * Exercises TakeXmlIsland and AddCustomProperties on hand-built pages: which elements become
 * request members, how long names and values are cut, the cap on member count, and how the island
 * is overwritten with blanks in place while the text around it stays.
 */
#include "retrieval/html/xml_island.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qelix::html {
namespace {

// A zero-filled request starts with memberCount 0, so the counts asserted below are exactly what
// the calls added.
draxil::RetrievalRequest EmptyRequest() {
  draxil::RetrievalRequest request;
  std::memset(&request, 0, sizeof request);
  return request;
}

TEST(XmlIsland, CustomPropertiesBecomeMembersAndTheIslandIsBlanked) {
  std::string page =
      "<p>before</p><xml><o:DocumentProperties><o:Author>A</o:Author></o:DocumentProperties>"
      "<o:CustomProperties><o:Project dt:dt=\"string\">Alpha</o:Project>"
      "<o:Outer><o:Inner>deep</o:Inner></o:Outer><o:Broken>no close"
      "<o:Empty></o:Empty></o:CustomProperties></xml><p>after</p>";
  draxil::RetrievalRequest request = EmptyRequest();
  TakeXmlIsland(page.data(), page.size(), request);

  // Only three members: Author lies outside CustomProperties, Outer holds another element so only
  // Inner counts, and Broken has no closing tag; Empty still yields a member with an empty value.
  ASSERT_EQ(request.memberCount, 3);
  EXPECT_STREQ(request.members[0].name, "Project");
  EXPECT_STREQ(request.members[0].value, "Alpha");
  EXPECT_STREQ(request.members[1].name, "Inner");
  EXPECT_STREQ(request.members[1].value, "deep");
  EXPECT_STREQ(request.members[2].name, "Empty");
  EXPECT_STREQ(request.members[2].value, "");

  const size_t island = page.find("<p>after");
  EXPECT_EQ(page.substr(0, 13), "<p>before</p>");
  // Every byte from offset 13 up to "<p>after" is a blank, so the page keeps its length and the
  // island's bytes are blanked rather than removed.
  EXPECT_EQ(page.find_first_not_of(' ', 13), island);
}

TEST(XmlIsland, LimitsAndMissingParts) {
  std::string island = "<o:CustomProperties>";
  const std::string longName(40, 'n');
  // A 40-byte name and a 300-byte value test the cuts: the asserts expect 31 and 259 bytes.
  island += "<o:" + longName + ">" + std::string(300, 'v') + "</o:" + longName + ">";
  for (int i = 0; i < 40; ++i) island += "<o:P" + std::to_string(i) + ">x</o:P" + std::to_string(i) + ">";
  island += "</o:CustomProperties>";
  draxil::RetrievalRequest request = EmptyRequest();
  AddCustomProperties(island, request);
  // The long element plus P0 to P39 make 41 candidates; only 32 are kept, so the last is P30 at
  // index 31.
  ASSERT_EQ(request.memberCount, 32);
  EXPECT_EQ(std::strlen(request.members[0].name), 31u);
  EXPECT_EQ(std::strlen(request.members[0].value), 259u);
  EXPECT_STREQ(request.members[31].name, "P30");

  // Unclosed island, upper-case tags, no properties block.
  for (std::string page : {"<xml><o:CustomProperties><o:A>1</o:A></o:CustomProperties>",
                           "<XML><o:A>1</o:A></XML>"}) {
    const std::string before = page;
    draxil::RetrievalRequest none = EmptyRequest();
    TakeXmlIsland(page.data(), page.size(), none);
    // The first page has no "</xml>" and the second has no properties block, so neither adds a
    // member; `before` keeps the page for the failure message.
    EXPECT_EQ(none.memberCount, 0) << before;
  }
  std::string upper = "<XML><o:CustomProperties><o:A>1</o:A></o:CustomProperties></XML>";
  draxil::RetrievalRequest one = EmptyRequest();
  TakeXmlIsland(upper.data(), upper.size(), one);
  EXPECT_EQ(one.memberCount, 1);
  // Upper-case tags are found too, and since this page is exactly one island, all of it turns into
  // blanks.
  EXPECT_EQ(upper, std::string(upper.size(), ' '));
}

}  // namespace
}  // namespace qelix::html
