// Alias renumbering across a combine, and the keys of the known-file set.
#include "creator/alias_renumbering.h"

#include <gtest/gtest.h>

#include "creator/known_files.h"

namespace qelix::creator {
namespace {

TEST(AliasRenumberingTest, OtherRootsTakeTheLowestFreeSlotsWithoutChaining) {
  const AliasPlan plan =
      PlanAliases({{1, "kvr:/A"}, {2, "/a"}}, {{1, "kvr:/B"}, {2, "/b1"}, {3, "/b2"}});
  EXPECT_EQ(plan.renumbered, (std::map<int, int>{{1, 3}, {2, 4}, {3, 5}}));
  EXPECT_EQ(plan.target, (AliasValues{{1, "kvr:/A"}, {2, "/a"}, {3, "kvr:/B"}, {4, "/b1"}, {5, "/b2"}}));
  EXPECT_TRUE(plan.expanded.empty());

  const std::pair<const char*, const char*> cases[] = {
      {"{{P1}}/x.doc", "{{P3}}/x.doc"},  // not {{P5}}: each alias moves once
      {"{{P3}}/y.doc", "{{P5}}/y.doc"},
      {"{{P1}}/;{{P2}}/;{{P3}}/;", "{{P3}}/;{{P4}}/;{{P5}}/;"},
      {"{{P9}}/unknown stays", "{{P9}}/unknown stays"},
      {"{{P}} {{Px}} {{P1} {P1}}", "{{P}} {{Px}} {{P1} {P1}}"},
      {"", ""},
  };
  for (const auto& [before, after] : cases) EXPECT_EQ(RewriteAliases(before, plan), after) << before;
}

TEST(AliasRenumberingTest, SlotsAboveThirtyTwoStayTakenAndOverflowExpandsTheRoot) {
  // A database that already went through combines may use high slots.
  AliasValues kept = {{1, "kvr:/A"}, {33, "/old"}};
  for (int n = 2; n <= 32; ++n) kept[n] = "/a" + std::to_string(n);
  const AliasPlan plan = PlanAliases(kept, {{1, "/b"}, {2, "/c"}});
  EXPECT_EQ(plan.renumbered, (std::map<int, int>{{1, 34}, {2, 35}}));
  EXPECT_EQ(plan.target.at(33), "/old");

  for (int n = 34; n <= kAliasSlots; ++n) kept[n] = "/full" + std::to_string(n);
  const AliasPlan full = PlanAliases(kept, {{1, "/b"}});
  EXPECT_TRUE(full.renumbered.empty());
  EXPECT_EQ(RewriteAliases("{{P1}}/x.txt", full), "/b/x.txt");
}

TEST(KnownFilesTest, AllFormsOfOnePathMeet) {
  KnownFiles known;
  known.AddRecordName("/home/docs/record.txt");           // an expanded FileName
  known.AddRecordName("kvr:/Base/home/docs/inside.txt");  // a document below stored files
  known.AddStoredFile("home/docs/stored.txt");            // a stored file as listed
  // Stored under element names: a long "extension" keeps six characters.
  known.AddStoredFile("home/my.colle/a$b.txt");
  for (const char* path : {"/home/docs/stored.txt", "/home/docs/record.txt", "\\home\\docs\\record.txt",
                           "/home//docs/inside.txt", "/home/my.collectionofthings/a:b.txt"})
    EXPECT_TRUE(known.Contains(path)) << path;
  for (const char* path : {"/home/docs/Record.txt", "/home/docs/new.txt", "/home/docs",
                           "/home/my.colle/a:c.txt"})
    EXPECT_FALSE(known.Contains(path)) << path;
}

}  // namespace
}  // namespace qelix::creator
