// Settings through the registry, the slider mapping, and the query history.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/qelix/history.h"
#include "app/qelix/settings.h"
#include "common/registry/registry.h"

namespace qelix::app {
namespace {

namespace fs = std::filesystem;

// Each test gets its own QELIX_HOME under /tmp, named by the process id and emptied before use.
// The default database path in AbsentValuesReadAsDefaults is built from it.
class PrivateHome : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::path("/tmp") / ("qelix-settings." + std::to_string(getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    setenv("QELIX_HOME", home_.c_str(), 1);
  }
  // The folder is removed after each test, though QELIX_HOME still names it.
  void TearDown() override { fs::remove_all(home_); }
  fs::path home_;
};

using SettingsTest = PrivateHome;
using HistoryTest = PrivateHome;

TEST_F(SettingsTest, AbsentValuesReadAsDefaults) {
  const Settings s = LoadSettings({});
  EXPECT_EQ(s.cr_mode, kCrLineBreak);
  EXPECT_EQ(s.picture_mode, kPictureLinks);
  EXPECT_EQ(s.mark_color, 255u);
  EXPECT_EQ(s.search_dist, 5u);
  EXPECT_EQ(s.regime, 1u);
  // The default database folder lies under QELIX_HOME and ends with a slash.
  EXPECT_EQ(s.database_path, home_.string() + "/databases/");
  EXPECT_FALSE(s.font.has_value());
}

TEST_F(SettingsTest, RoundTripThroughTheUserHive) {
  Settings s;
  s.regime = 0;
  s.process_pict = 1;
  s.cr_mode = kCrBar;
  s.picture_mode = kPicturesShown;
  s.font = LogFont{-14, 0, 0, 0, 700, 1, 0, 0, 204, 0, 0, 0, 0, "DejaVu Sans"};
  s.search_dist = 42;
  s.database_path = "/data/bases";
  s.check_pages = false;
  s.mark_color = 0x00FF00;
  s.create_flags = kCreateDeleteWordBreaks | kCreateAutoRecoding;
  s.viewers[0x10103] = "/usr/bin/less";
  ASSERT_EQ(SaveSettings(s), 0);
  // Viewers are read only for the type codes passed in. 0x10601 has none stored, so it is absent
  // from the result.
  const Settings back = LoadSettings({0x10103, 0x10601});
  EXPECT_EQ(back.regime, 0u);
  EXPECT_EQ(back.process_pict, 1u);
  EXPECT_EQ(back.cr_mode, kCrBar);
  EXPECT_EQ(back.picture_mode, kPicturesShown);
  EXPECT_EQ(back.font, s.font);
  EXPECT_EQ(back.search_dist, 42u);
  // A trailing slash is added to the stored folder.
  EXPECT_EQ(back.database_path, "/data/bases/");
  EXPECT_FALSE(back.check_pages);
  EXPECT_EQ(back.mark_color, 0x00FF00u);
  EXPECT_EQ(back.create_flags, kCreateDeleteWordBreaks | kCreateAutoRecoding);
  EXPECT_EQ(back.viewers, (std::map<uint32_t, std::string>{{0x10103, "/usr/bin/less"}}));

  // The stored encodings other programs read.
  EXPECT_EQ(registry::GetDword(registry::Hive::kCurrentUser, kSettingsKey, "ViewFlags"), 3u | 12u);
  // check_pages is stored inverted, as NoCheckPages.
  EXPECT_EQ(registry::GetDword(registry::Hive::kCurrentUser, kSettingsKey, "NoCheckPages"), 1u);
  // The font is stored as a 60-byte binary value.
  EXPECT_EQ(registry::GetValue(registry::Hive::kCurrentUser, kSettingsKey, "TextViewFont")->data.size(), 60u);
  // Saving also creates the settings key in the machine hive.
  EXPECT_TRUE(registry::KeyExists(registry::Hive::kLocalMachine, kSettingsKey));
}

TEST_F(SettingsTest, StoredValuesAreReadWithTheirRules) {
  registry::SetValue(registry::Hive::kCurrentUser, kSettingsKey, "TextMarkColor", registry::Value::Dword(0));
  registry::SetValue(registry::Hive::kCurrentUser, kSettingsKey, "SearchDist", registry::Value::Dword(300));
  registry::SetValue(registry::Hive::kCurrentUser, kSettingsKey, "TextViewFont", registry::Value::Binary("short"));
  const Settings s = LoadSettings({});
  // A stored colour of 0 reads as the default 255, and a distance of 300 is cut to 100. A font
  // value of the wrong size is dropped.
  EXPECT_EQ(s.mark_color, 255u);
  EXPECT_EQ(s.search_dist, 100u);
  EXPECT_EQ(SliderFromDistance(s.search_dist), 100);
  EXPECT_FALSE(s.font.has_value());
}

TEST(ViewFlagsTest, EveryModeEncodesAndDecodes) {
  const struct {
    uint32_t stored;
    int cr, picture;
  } cases[] = {{0, 0, 1}, {3 | 4, 1, 0}, {2 | 8, 2, 1}, {12, 0, 2}, {1, 0, 1}};
  for (const auto& c : cases) {
    int cr = -1, picture = -1;
    DecodeViewFlags(c.stored, &cr, &picture);
    EXPECT_EQ(cr, c.cr) << c.stored;
    EXPECT_EQ(picture, c.picture) << c.stored;
  }
  // Picture mode 0 is written as 4, while line mode 0 adds no bits.
  EXPECT_EQ(EncodeViewFlags(0, 0), 4u);
  EXPECT_EQ(EncodeViewFlags(1, 1), 3u | 8u);
  EXPECT_EQ(EncodeViewFlags(2, 2), 2u | 12u);
}

TEST(SliderTest, PositionsMapToDistances) {
  // Positions follow distance = 10^(position / 50), rounded: 0 gives 1, 50 gives 10, 100 gives
  // 100.
  EXPECT_EQ(DistanceFromSlider(0), 1u);
  EXPECT_EQ(DistanceFromSlider(50), 10u);
  EXPECT_EQ(DistanceFromSlider(100), 100u);
  EXPECT_EQ(DistanceFromSlider(35), 5u);  // 10^0.7 = 5.01
  // Each listed distance survives the trip to a slider position and back.
  for (uint32_t d : {1u, 2u, 3u, 5u, 6u, 7u, 10u, 20u, 100u}) EXPECT_EQ(DistanceFromSlider(SliderFromDistance(d)), d) << d;
}

TEST_F(HistoryTest, KeepsAThousandAndIgnoresCaseRepeats) {
  QueryHistory h;
  // A thousand distinct requests fill the history.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(h.Add("request " + std::to_string(i)));
  // A repeat that differs only in case and surrounding spaces is refused, and so is a blank
  // request.
  EXPECT_FALSE(h.Add("  REQUEST 999  "));
  EXPECT_FALSE(h.Add("   "));
  ASSERT_TRUE(h.Add("Река"));
  EXPECT_EQ(h.entries().size(), 1000u);
  // Adding the 1001st entry dropped the oldest, "request 0".
  EXPECT_EQ(h.entries().front(), "request 1");
  // Case is folded for Cyrillic as well.
  EXPECT_FALSE(h.Add("РЕКА"));
  EXPECT_EQ(h.Matching("рЕ"), (std::vector<std::string>{"Река"}));
  EXPECT_EQ(h.Matching("request 99").front(), "request 999");  // newest first
  // The 11 matches are "request 99" and "request 990" to "request 999".
  EXPECT_EQ(h.Matching("request 99").size(), 11u);

  const std::string path = (home_ / "searches.txt").string();
  ASSERT_EQ(h.Save(path), 0);
  QueryHistory back;
  back.Load(path);
  EXPECT_EQ(back.entries(), h.entries());
  // Remove ignores case and reports false once the entry is gone.
  EXPECT_TRUE(back.Remove("река"));
  EXPECT_FALSE(back.Remove("река"));
}

TEST_F(HistoryTest, ReadsLinesAndSkipsEmptyOnes) {
  const std::string path = (home_ / "searches.txt").string();
  // The file has an empty line, a CRLF ending and a last line with no newline.
  std::ofstream(path) << "one\n\ntwo\r\nthree";
  QueryHistory h;
  h.Load(path);
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"one", "two", "three"}));
  // Loading a missing file leaves the history empty; the entries already loaded are not kept.
  h.Load((home_ / "absent.txt").string());
  EXPECT_TRUE(h.entries().empty());
}

}  // namespace
}  // namespace qelix::app
