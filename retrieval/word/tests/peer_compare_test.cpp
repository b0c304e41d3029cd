// Compares the text of the Word fixture with what antiword and catdoc make
// of it: the same words in the same order. Documented differences: antiword
// writes "[pic]" for pictures; catdoc shows field codes, and loses the text
// before a picture character, so its words must appear in ours in order.
#include <gtest/gtest.h>

#include "retrieval/rtf/tests/peer_words.h"
#include "retrieval/rtf/tests/test_host.h"
#include "retrieval/word/word_reader.h"

namespace qelix::word {
namespace {

const std::string kFixture = "retrieval/word/tests/data/mixed.doc";

std::vector<std::string> OurWords() {
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  testing::TestHost host(testing::ReadFixture(kFixture));
  testing::ReaderRun run =
      testing::RunReader(ReadWord, host, testing::ReadFixture(kFixture).size(), std::string(root ? root : ".") + "/" + kFixture);
  EXPECT_EQ(run.result, 0);
  return testing::Words(run.text);
}

// `text` without every piece that starts with `open` and ends with the next
// `close` after it.
std::string WithoutPieces(std::string text, const std::string& open, const std::string& close) {
  for (size_t at; (at = text.find(open)) != std::string::npos;) {
    size_t end = text.find(close, at + open.size());
    text.replace(at, end == std::string::npos ? std::string::npos : end + close.size() - at, " ");
  }
  return text;
}

bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t at = 0;
  for (const std::string& w : whole)
    if (at < part.size() && part[at] == w) ++at;
  return at == part.size();
}

TEST(WordPeerComparison, SameWordsAsAntiword) {
  if (!testing::HaveProgram("antiword")) GTEST_SKIP() << "antiword is not installed";
  std::string peer = testing::RunProgram("antiword -m cp1251.txt", kFixture);
  peer = WithoutPieces(peer, "[pic", "]");
  std::vector<std::string> ours = OurWords();
  EXPECT_GT(ours.size(), 30u);
  EXPECT_EQ(ours, testing::Words(peer));
}

TEST(WordPeerComparison, SameWordsAsCatdoc) {
  if (!testing::HaveProgram("catdoc")) GTEST_SKIP() << "catdoc is not installed";
  std::string peer = testing::RunProgram("catdoc -d cp1251", kFixture);
  peer = WithoutPieces(peer, "HYPERLINK \"", "\"");
  std::vector<std::string> theirs = testing::Words(peer);
  EXPECT_GT(theirs.size(), 25u);
  EXPECT_TRUE(IsSubsequence(theirs, OurWords()));
}

}  // namespace
}  // namespace qelix::word
