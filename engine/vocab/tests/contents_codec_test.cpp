#include "engine/vocab/contents_codec.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/vocab/contents_format.h"
#include "engine/vocab/tests/plain_encoder.h"
#include "engine/vocab/tests/test_vocabulary.h"

namespace qelix::vocab {
namespace {

using testing::Cp;
using testing::Utf;

// One page per 2047 characters, each zero-terminated and zero-filled.
std::vector<uint8_t> Pages(const std::string& text) {
  const size_t pages = text.size() / (kPageBytes - 1) + 1;
  std::vector<uint8_t> bytes(pages * kPageBytes, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[(i / (kPageBytes - 1)) * kPageBytes + i % (kPageBytes - 1)] = static_cast<uint8_t>(text[i]);
  }
  return bytes;
}

class ContentsCodecTest : public ::testing::Test {
 protected:
  std::vector<uint32_t> Encode(const std::vector<uint8_t>& pages, bool marks = false) {
    std::vector<uint32_t> values;
    EXPECT_TRUE(EncodeContents(vocabulary_, pages, marks, values));
    return values;
  }
  std::string Decode(const std::vector<uint32_t>& values) { return DecodeContents(table_, ContentsBytes(values)); }
  // Windows-1251 text in, UTF-8 decoded text out.
  std::string RoundTrip(const char* utf8) { return Utf(Decode(Encode(Pages(Cp(utf8))))); }
  uint32_t Ref(const char* utf8, uint32_t separator, uint32_t case_code = kCaseAsStored) {
    return MakeReference(static_cast<uint32_t>(table_.Lookup(Cp(utf8)) + 1), separator, case_code);
  }

  Vocabulary vocabulary_{testing::Entries(testing::SampleForms())};
  const VocTable& table_ = vocabulary_.words();
};

TEST_F(ContentsCodecTest, UnknownWordAtPageEndPacksIntoLiterals) {
  EXPECT_EQ(Encode(Pages("abc")), (std::vector<uint32_t>{0x80616263u, 0x80200000u}));
  EXPECT_EQ(Encode(Pages("ab")), (std::vector<uint32_t>{0x80616220u}));
}

TEST_F(ContentsCodecTest, KnownWordBecomesOneReference) {
  EXPECT_EQ(Encode(Pages("house,   went")),
            (std::vector<uint32_t>{Ref("house", kSepComma), Ref("went", kSepNone), 0x80200000u}));
  EXPECT_EQ(RoundTrip("house,   went"), "house, went ");
  EXPECT_EQ(Encode(Pages("go\r\n")),
            (std::vector<uint32_t>{Ref("go", kSepLineBreak), 0x800A2000u}));
}

TEST_F(ContentsCodecTest, DecodesTheDocumentedNormalisations) {
  struct Case {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"WORD Word wOrd woRD", "WORD Word WORD WORD "},
      {"Ёж ЁЖ ёж", "Ёж ЁЖ ёж "},
      {"СТАЛИ Стали", "СТАЛИ Стали "},
      {"went\r\nhome", "went\n\nhome "},
      {"went\n\n\n\nhome", "went\n\nhome "},
      {"went\rgo\ngoes", "went\ngo\ngoes "},
      {"go.went:gone?going-house", "go. went: gone? going-house "},
      {"go;went (gone)", "go;went (gone) "},
      {"abcdefghijklmnopqrstuvwxyzabcd next", "abcdefghijklmnopqrstuvwx next "},
      {"  leading blanks", "  leading blanks "},
      {"it's 2009", "it's 2009 "},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.text), c.decoded) << c.text;
}

TEST_F(ContentsCodecTest, ReferenceBeyondVocabularyReadsUnk) {
  const std::vector<uint32_t> values = {MakeReference(static_cast<uint32_t>(table_.size() + 1), kSepSpace, 0),
                                        Ref("go", kSepNone)};
  EXPECT_EQ(Decode(values), "<Unk> go");
  EXPECT_EQ(DecodeContents(VocTable(), ContentsBytes(values)), "<Unk> <Unk>");
}

TEST_F(ContentsCodecTest, DecodingRemovesTheFirstPageMarkOnly) {
  EXPECT_EQ(RoundTrip("PG'R0003 house PG'R0004 went"), " house PG'R0004 went ");
  // Bytes after the end value are not read.
  std::vector<uint32_t> values = Encode(Pages("go"));
  values.push_back(0);
  values.push_back(Ref("went", kSepNone));
  EXPECT_EQ(Decode(values), "go ");
}

TEST_F(ContentsCodecTest, FullPageKeepsItsLastWord) {
  // A page holding 2048 characters has no zero byte; its end stands for the
  // blank it was split at.
  std::string page;
  while (page.size() + 5 < kPageBytes - 4) page += "went ";
  page.resize(kPageBytes - 4, ' ');
  page += "gone";
  ASSERT_EQ(page.size(), kPageBytes);
  std::vector<uint8_t> bytes(page.begin(), page.end());
  const std::vector<uint8_t> second = Pages("house");
  bytes.insert(bytes.end(), second.begin(), second.end());
  const std::string decoded = Decode(Encode(bytes));
  EXPECT_EQ(decoded.substr(decoded.size() - 12), " gone house ");
}

TEST_F(ContentsCodecTest, DenseTextIsNotCutAtTheReservedSize) {
  std::string text, expected;
  for (int i = 0; i < 1020; ++i) {
    text += Cp("и,");
    expected += Cp("и, ");
  }
  const std::vector<uint32_t> values = Encode(Pages(text));
  EXPECT_GT(values.size(), kReservedValuesPerPage);
  EXPECT_EQ(Decode(values), expected + " ");
}

// Text of known words: marks every ~3072 positions and at the end.
TEST_F(ContentsCodecTest, AutomaticMarksEveryFewThousandPositionsAndAtTheEnd) {
  std::string text;
  while (text.size() < 10000) text += "house went ";
  text.resize(10000);
  const std::vector<uint32_t> values = Encode(Pages(text), /*marks=*/true);
  // The decoder drops the first mark; count the others and where they sit.
  std::string decoded = Decode(values);
  std::vector<size_t> at;
  for (size_t p = decoded.find("PG'R0000"); p != std::string::npos; p = decoded.find("PG'R0000", p + 1)) at.push_back(p);
  ASSERT_EQ(at.size(), 3u);  // marks near 3072, 6144, 9216 and at the end: one removed
  EXPECT_NEAR(static_cast<double>(at[1] - at[0]), 3072.0, 40.0);
  EXPECT_EQ(decoded.substr(decoded.size() - 11), " PG'R0000  ");
  // Without the marks the words are all there.
  std::string plain = Decode(Encode(Pages(text)));
  size_t words_with = 0, words_without = 0;
  for (size_t p = decoded.find("went"); p != std::string::npos; p = decoded.find("went", p + 1)) ++words_with;
  for (size_t p = plain.find("went"); p != std::string::npos; p = plain.find("went", p + 1)) ++words_without;
  EXPECT_EQ(words_with, words_without);
}

TEST_F(ContentsCodecTest, ShortTextGetsItsEndMarkAtTheStart) {
  EXPECT_EQ(Decode(Encode(Pages("go"), true)), "go   ");
  const std::vector<uint32_t> values = Encode(Pages("go"), true);
  std::string raw;
  for (uint32_t v : values) {
    if (v & kLiteralBit) {
      for (int s = 16; s >= 0; s -= 8) {
        if ((v >> s) & 0xFF) raw += static_cast<char>((v >> s) & 0xFF);
      }
    }
  }
  EXPECT_EQ(values[0], Ref("go", kSepSpace));  // the mark's blank ends the word
  EXPECT_EQ(raw, "PG'R0000  ");
}

// decode(encode(text)) equals the text after the documented normalisations,
// for random texts of known words in three cases, punctuation and breaks.
struct Token {
  std::string word;  // as written
  std::string shown;  // as decoding writes it
  std::string gap;   // non-word characters after it; empty at the end
};

std::string Normalised(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    out += t.shown;
    const std::string& gap = t.gap;
    if (gap.empty()) {
      out += ' ';  // the page end
      continue;
    }
    size_t rest = 1;
    switch (gap[0]) {
      case ' ': out += " "; break;
      case ',': out += ", "; break;
      case '.': out += ". "; break;
      case ':': out += ": "; break;
      case '?': out += "? "; break;
      case '-': out += "-"; break;
      case '\r':
      case '\n': {
        out += '\n';
        size_t run = 1;
        while (run < gap.size() && (gap[run] == '\r' || gap[run] == '\n')) ++run;
        if (run > 1) out += gap[run - 1];
        rest = run;
        break;
      }
      default: rest = 0;
    }
    if (std::string_view(" ,.:?").find(gap[0]) != std::string_view::npos) {
      while (rest < gap.size() && gap[rest] == ' ') ++rest;
    }
    out += gap.substr(rest);
  }
  return out;
}

TEST_F(ContentsCodecTest, RandomTextsRoundTripUpToNormalisation) {
  const char* words[] = {"go", "went", "house", "houses", "сталь", "стали", "стать", "и", "the", "ёж", "ежи", "word"};
  const char* gaps[] = {" ", "  ", ", ", ",", ".  ", ":", "? ", "\n", "\r\n", "\n\n\n", "-", "; ", " (",
                        ") ", "!", " \"", "\r", " - "};
  std::mt19937 random(20261212);
  for (int round = 0; round < 300; ++round) {
    std::vector<Token> tokens;
    std::string text;
    const int count = 1 + static_cast<int>(random() % 120);
    for (int i = 0; i < count; ++i) {
      Token t;
      const std::string lower = Cp(words[random() % std::size(words)]);
      switch (random() % 3) {
        case 0: t.word = lower; break;
        case 1: t.word = lower; t.word[0] = static_cast<char>(qelix::text::ToUpper1251(static_cast<uint8_t>(t.word[0]))); break;
        default: t.word = lower; qelix::text::ToUpper1251InPlace(t.word);
      }
      t.shown = t.word;
      if (i + 1 < count) t.gap = Cp(gaps[random() % std::size(gaps)]);
      text += t.word + t.gap;
      tokens.push_back(std::move(t));
    }
    ASSERT_LT(text.size(), kPageBytes - 1);
    ASSERT_EQ(Utf(Decode(Encode(Pages(text)))), Utf(Normalised(tokens))) << Utf(text);
  }
}

// The encoder works word by word on whole pages; the plain byte-by-byte
// walk is the reference it must match exactly, on texts that reach its
// corners: page ends inside words and blank runs, full pages, partial last
// pages, zero bytes, long and dense words, and marks (also with the mark's
// own word in the vocabulary, so that it is encoded as a reference).
TEST(ContentsEncoderTest, MatchesThePlainWalkByteForByte) {
  std::vector<testing::Form> with_mark = testing::SampleForms();
  with_mark.push_back({"pg'r0000", 9});
  const Vocabulary plain_vocabulary(testing::Entries(testing::SampleForms()));
  const Vocabulary mark_vocabulary(testing::Entries(with_mark));
  const char* words[] = {"go", "Went", "HOUSE", "hOuses", "сталь", "Стали", "и", "THE", "Ёж", "ёж", "word",
                         "unknown", "xyz", "2009", "it's", "abcdefghijklmnopqrstuvwxyzabcd", "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ"};
  const std::string_view gaps[] = {" ",  "   ", ",",  ", ", ".",   ":  ",  "?",
                                   "-",  "\r\n", "\n\n\n", "\r", ";",   " (",   "",
                                   "\t", "!",   " - ", std::string_view("\0", 1), "PG'R0003 "};
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    const size_t lengths[] = {12, 2060, 7000};
    const size_t length = random() % lengths[round % 3];
    std::string text;
    while (text.size() < length) {
      text += Cp(words[random() % std::size(words)]);
      text += gaps[random() % std::size(gaps)];
    }
    text.resize(length);
    std::vector<uint8_t> pages;
    switch (round % 4) {
      case 0: pages = Pages(text); break;  // text pages ended by zero bytes
      case 1: pages.assign(text.begin(), text.end()); break;  // a partial last page
      default:  // whole pages without zero bytes, but where the text put them
        pages.assign(text.begin(), text.end());
        pages.resize((pages.size() + kPageBytes - 1) / kPageBytes * kPageBytes, ' ');
    }
    const Vocabulary& vocabulary = round % 5 == 0 ? mark_vocabulary : plain_vocabulary;
    for (bool marks : {false, true}) {
      std::vector<uint32_t> values;
      ASSERT_TRUE(EncodeContents(vocabulary, pages, marks, values));
      ASSERT_EQ(values, testing::PlainEncode(vocabulary, pages, marks))
          << "round " << round << (marks ? " with marks: " : ": ") << Utf(text);
    }
  }
}

}  // namespace
}  // namespace qelix::vocab
