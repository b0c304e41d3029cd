/*
 * Tests VocTable lookup: misses before, after and outside a table, case folding that keeps ё
 * apart, the 24-byte word limit, and every table size up to 300 with every gap between keys. It
 * also covers runs of one form with several norms and their flags, and Append and Clear. The
 * second group checks Vocabulary's hash index, FindForm and the batched FindForms, against the
 * bisection on 5000 random forms, where a hit may land on any member of a run.
 */
#include "engine/vocab/voc_table.h"

#include <gtest/gtest.h>

#include <array>

#include <random>

#include "engine/vocab/vocabulary.h"

#include "engine/vocab/tests/test_vocabulary.h"

namespace qelix::vocab {
namespace {

using testing::Cp;
using testing::Table;

TEST(VocTableTest, OneEntryAndWordsOutsideTheTable) {
  const VocTable t = Table({{"mid", 1}});
  EXPECT_EQ(t.Lookup("mid"), 0);
  EXPECT_EQ(t.Lookup("aaa"), -1);
  EXPECT_EQ(t.Lookup("zzz"), -1);
  EXPECT_EQ(t.Lookup(""), -1);
  EXPECT_EQ(VocTable().Lookup("mid"), -1);
}

TEST(VocTableTest, CaseInsensitiveButYoStaysApart) {
  const VocTable t = Table({{"word", 1}, {"ёж", 2}, {"слово", 3}});
  EXPECT_EQ(t.Lookup("Word"), t.Lookup("WORD"));
  EXPECT_GE(t.Lookup("WORD"), 0);
  EXPECT_GE(t.Lookup(Cp("СЛОВО")), 0);
  EXPECT_GE(t.Lookup(Cp("ёж")), 0);
  EXPECT_EQ(t.Lookup(Cp("Ёж")), -1);  // 0xA8 and 0xB8 differ beyond bit 0x20
  // е and ё are different words here.
  EXPECT_EQ(t.Lookup(Cp("еж")), -1);
}

TEST(VocTableTest, LongerThanAnEntryIsNotFound) {
  const std::string w24(24, 'a');
  const VocTable t = Table({{w24.c_str(), 1}});
  EXPECT_EQ(t.Lookup(w24), 0);
  // A 25-byte key cannot match any 24-byte entry.
  EXPECT_EQ(t.Lookup(w24 + "b"), -1);
}

// Every size up to a few hundred: each entry is found, every gap is not.
std::string Key(size_t i, char tail) {
  std::string digits = std::to_string(i);
  // Zero-padding keeps keys in number order, so key i sits at index i. The tails 'a' and 'c' sort
  // just before and after each 'b' entry and so probe the gaps: "k0007a" < "k0007b" < "k0007c" <
  // "k0008a".
  return "k" + std::string(4 - digits.size(), '0') + digits + tail;
}

TEST(VocTableTest, BisectionFindsEveryEntryOfEverySize) {
  for (size_t n = 1; n <= 300; ++n) {
    std::vector<VocEntry> entries;
    for (size_t i = 0; i < n; ++i) entries.push_back(MakeEntry(Key(i, 'b'), 0));
    VocTable t;
    t.Assign(entries);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(t.Lookup(Key(i, 'b')), static_cast<int64_t>(i)) << n;
      ASSERT_EQ(t.Lookup(Key(i, 'a')), -1) << n;
      ASSERT_EQ(t.Lookup(Key(i, 'c')), -1) << n;
    }
  }
}

TEST(VocTableTest, RunsOfOneFormWithSeveralNorms) {
  const VocTable t = Table(testing::SampleForms());
  const int64_t i = t.Lookup(Cp("стали"));
  ASSERT_GE(i, 0);
  const auto [first, last] = t.RunOf(static_cast<size_t>(i));
  // Norms 3 and 4 make a run of two, ordered by norm.
  ASSERT_EQ(last - first, 1u);
  EXPECT_EQ(t[first].flags(), kSameAsNext);
  EXPECT_EQ(t[last].flags(), kSameAsPrevious);
  EXPECT_EQ(t[first].norm_plus_one(), 3u);
  EXPECT_EQ(t[last].norm_plus_one(), 4u);
  const auto single = t.RunOf(static_cast<size_t>(t.Lookup("go")));
  EXPECT_EQ(single.first, single.second);
}

TEST(VocTableTest, AppendKeepsLookupCurrent) {
  VocTable t;
  t.Append(MakeEntry("a", 0));
  t.Append(MakeEntry("b", 0));
  t.Append(MakeEntry("c", 0));
  EXPECT_EQ(t.Lookup("c"), 2);
  t.Clear();
  EXPECT_EQ(t.Lookup("c"), -1);
}

}  // namespace
}  // namespace qelix::vocab

namespace qelix::vocab {
namespace {

// The encoder's hash index agrees with the bisection on every form, up to
// the member of a run, and finds nothing the table lacks.
TEST(VocabularyFormIndexTest, AgreesWithLookup) {
  std::vector<FormNorm> forms;
  std::mt19937 random(5);
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    const int length = 1 + static_cast<int>(random() % 12);
    // Bytes are lowercase Latin letters or values 0xE0 to 0xFF. The fixed seed gives the same
    // words on each run, and repeated words form runs.
    for (int k = 0; k < length; ++k) w += static_cast<char>(random() % 2 ? 'a' + random() % 26 : 0xE0 + random() % 32);
    forms.push_back({w, static_cast<uint32_t>(1 + random() % 700), false});
  }
  const Vocabulary v(BuildEntries(forms));
  for (size_t i = 0; i < v.size(); ++i) {
    const int64_t found = v.FindForm(v[i].word);
    ASSERT_GE(found, 0);
    // FindForm answers the first member of the run that holds the word.
    EXPECT_EQ(v.words().RunOf(static_cast<size_t>(found)).first, static_cast<size_t>(found));
    EXPECT_EQ(v.words().RunOf(static_cast<size_t>(found)), v.words().RunOf(i));
  }
  // Many words at once answer as one at a time, found or not; a word of
  // all 24 bytes, a prefix of a form and a form with a letter changed miss
  // unless the table holds them.
  std::vector<std::array<char, kWordBytes>> probes;
  for (size_t i = 0; i < v.size(); i += 3) {
    std::array<char, kWordBytes> w = {};
    std::memcpy(w.data(), v[i].word, kWordBytes);
    probes.push_back(w);
    const size_t length = v[i].form().size();
    // Flipping bit 0 of the last byte, and then dropping that byte, give near misses that hit only
    // if the table holds that word.
    w[length - 1] = static_cast<char>(w[length - 1] ^ 1);
    probes.push_back(w);
    if (length > 1) {
      w[length - 1] = 0;
      probes.push_back(w);
    }
  }
  probes.push_back({});
  // A word filling all 24 bytes.
  probes.back().fill('z');
  std::vector<const char*> words;
  std::vector<uint64_t> hashes;
  for (const auto& w : probes) {
    words.push_back(w.data());
    hashes.push_back(Vocabulary::FormHash(w.data()));
  }
  std::vector<int32_t> results(probes.size());
  v.FindForms(words, hashes, results);
  for (size_t i = 0; i < probes.size(); ++i) {
    const int64_t bisection = v.words().LookupPadded(probes[i].data());
    ASSERT_EQ(results[i], v.FindForm(probes[i].data()));
    if (bisection < 0) {
      EXPECT_EQ(results[i], -1);
    } else {
      // The hash and the bisection may land on different members of a run, so only run starts are
      // compared.
      EXPECT_EQ(v.words().RunOf(static_cast<size_t>(results[i])).first,
                v.words().RunOf(static_cast<size_t>(bisection)).first);
    }
  }
  char missing[kWordBytes] = "notthere";
  EXPECT_EQ(v.FindForm(missing), -1);
  char upper[kWordBytes] = {};
  std::memcpy(upper, v[0].word, kWordBytes);
  for (char& c : upper) c = static_cast<char>(text::ToUpper1251(static_cast<uint8_t>(c)));
  // Upper-casing every byte of the first word still finds index 0.
  EXPECT_EQ(v.FindForm(upper), 0);  // word order ignores case
}

}  // namespace
}  // namespace qelix::vocab
