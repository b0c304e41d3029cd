#include "retrieval/word/word_reader.h"

#include <gtest/gtest.h>

#include "common/draxil/doc_types.h"
#include "common/text/text.h"
#include "retrieval/rtf/tests/test_host.h"

namespace qelix::word {
namespace {

using testing::ReadFixture;
using testing::RunReader;
using testing::TestHost;

std::string FixturePath(const std::string& name) {
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  return std::string(root ? root : ".") + "/retrieval/word/tests/data/" + name;
}

TEST(WordFixture, Debug) {
  std::string bytes = ReadFixture("retrieval/word/tests/data/mixed.doc");
  TestHost host(bytes, true);
  testing::ReaderRun run = RunReader(ReadWord, host, bytes.size(), FixturePath("mixed.doc"));
  EXPECT_EQ(run.result, 0);
  std::cout << text::Cp1251ToUtf8(run.text) << "\n";
  for (auto& p : run.stored) std::cout << p.bytes.size() << " " << p.final << "\n";
}

}  // namespace
}  // namespace qelix::word
