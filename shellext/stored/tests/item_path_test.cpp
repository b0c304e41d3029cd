// Item paths, shown names and where "Extract" writes back.
#include <gtest/gtest.h>

#include "shellext/stored/item_path.h"

namespace qelix::fendrel {
namespace {

// ParseItemPath drops empty parts, so "/Docs//home/anna/" becomes database "Docs" inside
// "home/anna". Each Parent() removes one folder until only the database is left, and one more
// reaches the top. A "." or ".." part makes parsing fail.
TEST(ItemPathTest, SplitsIntoDatabaseAndFolders) {
  const std::optional<ItemPath> item = ParseItemPath("/Docs//home/anna/");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->database, "Docs");
  EXPECT_EQ(item->Inside(), "home/anna");
  EXPECT_EQ(item->Text(), "Docs/home/anna");
  EXPECT_EQ(item->Name(), "anna");
  EXPECT_EQ(item->Parent().Text(), "Docs/home");
  EXPECT_TRUE(item->Parent().Parent().IsDatabase());
  EXPECT_TRUE(item->Parent().Parent().Parent().IsTop());
  EXPECT_TRUE(ParseItemPath("/")->IsTop());
  EXPECT_FALSE(ParseItemPath("/Docs/../etc"));
  EXPECT_FALSE(ParseItemPath("/Docs/./a"));
}

// The long name is 70 'r' plus ".txt", 74 characters, and it is stored through StoredElementName.
// The listing shows it cut to 58 'r' plus ".txt", but Find still matches the full 74-character
// name.
TEST(ShownListingTest, HidesStorageElementsShowsDrivesFindsElementNames) {
  const std::string long_name = std::string(70, 'r') + ".txt";
  const std::vector<engine::StoredEntry> listed = {
      {"D.a.t.a.S.t.r.e.a.m0", false, 24},
      {"D.a.t.a.S.t.o.r.a.g.e0", true, 0},
      {"C$", true, 0},
      {"home", true, 0},
      {engine::StoredElementName(long_name), false, 108},
      {"..", true, 0},  // a damaged storage's name is never shown
  };
  // At the top, the storage's own "D.a.t.a.S.t..." entries and ".." are hidden, and "C$" is shown
  // as "C:". ShownSize then gives the listed 108 less 8, which is 100.
  const ShownListing top(listed, true);
  std::vector<std::string> names;
  for (const engine::StoredEntry& e : top.entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"C:", "home", std::string(58, 'r') + ".txt"}));
  ASSERT_TRUE(top.Find(long_name));
  EXPECT_EQ(ShownSize(*top.Find(long_name)), 100u);
  EXPECT_TRUE(top.Find("C:"));
  EXPECT_FALSE(top.Find("D.a.t.a.S.t.r.e.a.m0"));
  // A character the engine cannot store never matches a stored '?'.
  const ShownListing odd({{"a?.txt", false, 9}}, false);
  EXPECT_FALSE(odd.Find("a\xF0\x9F\x98\x80.txt"));
  EXPECT_TRUE(odd.Find("a?.txt"));

  // Below the top, the storage's names are ordinary files and '$' stays.
  const ShownListing below(listed, false);
  EXPECT_TRUE(below.Find("D.a.t.a.S.t.r.e.a.m0"));
  EXPECT_TRUE(below.Find("C$"));
}

// OriginFolders drops the database, a leading drive written as "C:" or "C$", and the last part
// (the file name). "CD$" has two letters before '$', so it stays an ordinary folder.
TEST(OriginFoldersTest, DropsTheDriveAndTheFileName) {
  const struct {
    const char* item;
    std::vector<std::string> folders;
  } cases[] = {
      {"Docs/C:/Reports/a.doc", {"Reports"}},
      {"Docs/C$/Reports/a.doc", {"Reports"}},
      {"Docs/home/anna/report.txt", {"home", "anna"}},
      {"Docs/a.txt", {}},
      {"Docs/CD$/x.txt", {"CD$"}},  // not a drive
  };
  for (const auto& c : cases) EXPECT_EQ(OriginFolders(*ParseItemPath(c.item)), c.folders) << c.item;
}

}  // namespace
}  // namespace qelix::fendrel
