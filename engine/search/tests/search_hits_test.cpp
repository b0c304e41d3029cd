// The proximity join and the union of hit vectors.
#include <gtest/gtest.h>

#include <vector>

#include "engine/search/hits.h"

namespace qelix::search {
namespace {

// Builds a test vector whose length matches its coordinates; with no scores given, each element
// gets score 0, so scores always has one entry per coordinate for the joins to compare.
HitVector Vec(std::vector<uint32_t> coordinates, int32_t distance = 1, std::vector<uint8_t> scores = {}) {
  HitVector v;
  v.distance = distance;
  v.length = static_cast<int32_t>(coordinates.size());
  v.coordinates = std::move(coordinates);
  v.scores = scores.empty() ? std::vector<uint8_t>(v.coordinates.size(), 0) : std::move(scores);
  return v;
}

TEST(ProximityScoreTest, FollowsTheTable) {
  const uint8_t expected[] = {255, 230, 206, 184, 163, 143, 124, 107, 91, 77,
                              63,  51,  40,  31,  22,  15,  10,  5,   2};
  // Distances 1 to 19 follow the table; from 20 on the score stays at 1, however large the
  // distance.
  for (uint64_t d = 1; d <= 19; ++d) EXPECT_EQ(ProximityScore(d), expected[d - 1]) << d;
  EXPECT_EQ(ProximityScore(20), 1);
  EXPECT_EQ(ProximityScore(100000), 1);
}

struct JoinCase {
  const char* name;
  HitVector x, y;
  std::vector<uint32_t> coordinates;
  std::vector<uint8_t> scores;
};

TEST(AndTest, JoinsChainsHoldingBothOperands) {
  const uint32_t E = kEscapeWord;
  // A negative distance in x asks for ordered joins, so y at 98 before x at 100 is dropped. In
  // "escape boundary", E moves 3 into the next 2^31 block, so the gap from 0x7FFFFFFE is 5, scored
  // 163. Joined y elements carry ProximityScore of their gap, e.g. 102 - 100 = 2 gives 230.
  const JoinCase cases[] = {
      {"near pair", Vec({100}, 3), Vec({102}), {100, 102}, {0, 230}},
      {"ordered, y before x", Vec({100}, -3), Vec({98}), {}, {}},
      {"ordered, y after x", Vec({100}, -3), Vec({98, 102}), {100, 102}, {230, 230}},
      {"far pair within 255", Vec({100}, 255), Vec({200}), {100, 200}, {0, 1}},
      {"too far", Vec({100}, 5), Vec({106}), {}, {}},
      {"lone clusters dropped", Vec({10, 500, 900}, 5), Vec({503, 2000}), {500, 503}, {0, 206}},
      {"chain links through its own side", Vec({10, 14, 18}, 5), Vec({22}), {10, 14, 18, 22}, {0, 0, 0, 184}},
      {"equal coordinates are one element", Vec({7}, 1, {9}), Vec({7}, 1, {4}), {7}, {9}},
      {"escape boundary", Vec({E, 3}, 5), Vec({0x7FFFFFFE}), {0x7FFFFFFE, E, 3}, {0, 0, 163}},
      {"escapes of cut clusters stay", Vec({5, E, E, 1}, 2), Vec({E, E, 2}), {E, E, 1, 2}, {0, 0, 0, 255}},
      {"empty operand", Vec({1, 2, 3}, 5), Vec({}), {}, {}},
  };
  for (const JoinCase& c : cases) {
    const HitVector r = And(c.x, c.y);
    EXPECT_EQ(r.coordinates, c.coordinates) << c.name;
    EXPECT_EQ(r.scores, c.scores) << c.name;
    EXPECT_EQ(r.length, static_cast<int32_t>(c.coordinates.size())) << c.name;
    // The result keeps the first operand's distance, whatever y's was.
    EXPECT_EQ(r.distance, c.x.distance) << c.name;
  }
}

TEST(OrTest, UnitesWithEscapesAndLargerScores) {
  const uint32_t E = kEscapeWord;
  // Coordinate 5 appears in both inputs and becomes one element with the larger score, 8. y's
  // second escape puts 9 one block past x's 2, so a second E is kept before it.
  const HitVector r = Or(Vec({1, 5, E, 2}, 7, {1, 2, 0, 3}), Vec({5, E, E, 9}, 1, {8, 0, 0, 4}));
  EXPECT_EQ(r.coordinates, (std::vector<uint32_t>{1, 5, E, 2, E, 9}));
  EXPECT_EQ(r.scores, (std::vector<uint8_t>{1, 8, 0, 3, 0, 4}));
  EXPECT_EQ(r.distance, 7);
  // With an empty first operand, the union is a copy of y's coordinates and scores.
  const HitVector copy = Or(Vec({}, 3), Vec({4, 6}, 1, {5, 6}));
  EXPECT_EQ(copy.coordinates, (std::vector<uint32_t>{4, 6}));
  EXPECT_EQ(copy.scores, (std::vector<uint8_t>{5, 6}));
}

TEST(HitVectorOpsTest, AssignZeroesScoresAndKeepsInvalid) {
  HitVector invalid;
  // A length of -1 marks the vector invalid, and Assign keeps it so.
  invalid.length = -1;
  EXPECT_FALSE(Assign(invalid).valid());
  const HitVector a = Assign(Vec({3, 4}, -2, {7, 8}));
  EXPECT_EQ(a.scores, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(a.distance, -2);
  HitVector t = Vec({1, 2, 3});
  // Truncate keeps one element; the appended separator then brings the length back to 2.
  Truncate(t, 1);
  AppendMarker(t, kDatabaseSeparator);
  EXPECT_EQ(t.coordinates, (std::vector<uint32_t>{1, kDatabaseSeparator}));
  EXPECT_EQ(t.length, 2);
}

}  // namespace
}  // namespace qelix::search
