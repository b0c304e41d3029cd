// Compares the text of the fixtures with what unrtf makes of them: the same
// words in the same order. unrtf also prints comments ("### ..." to the end
// of the line) and a rule under them; those are not words of the document.
#include <gtest/gtest.h>


#include "common/text/text.h"
#include "retrieval/rtf/rtf_reader.h"
#include "retrieval/rtf/tests/peer_words.h"
#include "retrieval/rtf/tests/picture_builders.h"
#include "retrieval/rtf/tests/test_host.h"

namespace qelix::rtf {
namespace {

TEST(RtfPeerComparison, SameWordsAsUnrtf) {
  if (!testing::HaveProgram("unrtf")) GTEST_SKIP() << "unrtf is not installed";
  const std::string fixture = "retrieval/rtf/tests/data/mixed.rtf";
  testing::ReaderRun ours = testing::RunReader(ReadRtf, testing::ReadFixture(fixture));
  ASSERT_EQ(ours.result, 0);

  std::string peer = testing::RunProgram("unrtf --nopict --text", fixture);
  std::string kept;
  for (const std::string& line : testing::Lines(peer)) {
    if (line.rfind("-----", 0) == 0) continue;
    kept += line.substr(0, line.find("###")) + "\n";
  }
  std::vector<std::string> words = testing::Words(ours.text);
  EXPECT_GT(words.size(), 30u);
  EXPECT_EQ(words, testing::Words(kept));
  EXPECT_NE(ours.text.find(text::Utf8ToCp1251("Привет, мир!")), std::string::npos);
}

// The sample collection's Russian RTF, as its word processor writes it: every
// letter a Unicode word with a "?" fallback.
TEST(RtfSample, CyrillicFromUnicodeWords) {
  testing::ReaderRun run =
      testing::RunReader(ReadRtf, testing::ReadFixture("samples/collection/russian/reka.rtf"));
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.text.rfind(text::Utf8ToCp1251("Города на реке\n"), 0), 0u) << run.text;
  EXPECT_EQ(run.text.find('?'), std::string::npos);
}

// Of the fixture's pictures only the metafile drawing a bitmap is outside an
// ignored group: the JPEG and the floating PNG sit in "\\*" groups, and the
// metafile written beside the JPEG draws its bitmap with another record.
TEST(RtfFixture, StoresTheMetafileBitmap) {
  testing::ReaderRun run =
      testing::RunReader(ReadRtf, testing::ReadFixture("retrieval/rtf/tests/data/mixed.rtf"), true);
  ASSERT_EQ(run.result, 0);
  EXPECT_NE(run.text.find("Metafile  HLNK00000000  done."), std::string::npos) << run.text;
  ASSERT_EQ(run.stored.size(), 1u);
  std::optional<testing::DecodedImage> image = testing::DecodeImage(run.stored[0].bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 40);
  EXPECT_EQ(image->height, 40);
}

}  // namespace
}  // namespace qelix::rtf
