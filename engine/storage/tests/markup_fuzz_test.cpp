// Feeds the markup parser random bytes and mutated markup for a few
// seconds; run under ASan it shows any read outside the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "engine/storage/record_object.h"

namespace qelix::storage {
namespace {

TEST(MarkupFuzz, ParserStaysInsideArbitraryInput) {
  std::mt19937 rng(20261212);
  const std::string alphabet[] = {"<o:", "</o:", ">", "<", "{{", "}}", "a", "1", "-", ".", "e", "\0"};
  RecordObject seed;
  seed.set_name("Document");
  seed.SetMember(RecordMember::String("FileName", "{{Name}}.txt"));
  seed.SetMember(RecordMember::Integer("Size", 12));
  const std::string valid = seed.ToText();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string input;
    switch (rounds % 3) {
      case 0: {  // raw bytes
        input.resize(rng() % 600);
        for (char& c : input) c = static_cast<char>(rng());
        break;
      }
      case 1: {  // tokens of the markup in random order
        int n = rng() % 80;
        for (int i = 0; i < n; ++i) input += alphabet[rng() % std::size(alphabet)];
        break;
      }
      default: {  // valid markup with bytes flipped, cut or cloned
        input = valid;
        int edits = 1 + rng() % 8;
        for (int i = 0; i < edits; ++i) input[rng() % input.size()] = static_cast<char>(rng());
        input.resize(rng() % (input.size() + 1));
        break;
      }
    }
    // The parser gets a heap block of exactly the input's bytes, so ASan
    // sees a read one byte past the end.
    std::unique_ptr<char[]> exact(new char[input.size()]);
    std::copy(input.begin(), input.end(), exact.get());
    RecordObject record;
    record.set_fallback(&seed);
    record.Parse(std::string_view(exact.get(), input.size()));
    ASSERT_LE(record.member_count(), RecordObject::kMaxMembers);
    for (size_t i = 0; i < record.member_count(); ++i) {
      record.ExpandedValue(record.member(i));
    }
    EXPECT_EQ(record.ToText().size(), 2047u);
    ++rounds;
  }
  EXPECT_GT(rounds, 1000);
}

}  // namespace
}  // namespace qelix::storage
