#include "retrieval/pdf/content_interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "retrieval/pdf/font.h"

namespace qelix::pdf {
namespace {

// F1: the standard table, every glyph 500 wide. F2: a font that gives
// nothing for any code. F3: F1 with accent glyphs (\023 acute, \030
// breve, \177 dieresis) and Cyrillic е at "E", и at "I". XObjects are
// recorded by name.
class TestResources : public ContentResources {
 public:
  TestResources() {
    f1_.kind = FontKind::kSimple;
    f1_.default_width = 500;
    f2_.codes = CodeTable(CodeBase::kNothing);
    f3_.kind = FontKind::kSimple;
    f3_.default_width = 500;
    f3_.codes.Set(023, UnicodeToText(0xB4));
    f3_.codes.Set(030, UnicodeToText(0x2D8));
    f3_.codes.Set(0177, UnicodeToText(0xA8));
    f3_.codes.Set('E', UnicodeToText(0x435));
    f3_.codes.Set('I', UnicodeToText(0x438));
  }
  const FontRecord* Font(std::string_view name) override {
    if (name == "F1") return &f1_;
    if (name == "F2") return &f2_;
    if (name == "F3") return &f3_;
    return nullptr;
  }
  void DrawXObject(std::string_view name, std::string& out) override {
    drawn.emplace_back(name);
    out += "<image>";
  }
  std::vector<std::string> drawn;

 private:
  FontRecord f1_;
  FontRecord f2_;
  FontRecord f3_;
};

std::string Interpret(std::string_view content, TestResources* resources = nullptr) {
  TestResources local;
  std::string out;
  InterpretContent(content, resources ? *resources : local, 1 << 20, out);
  return out;
}

TEST(ContentInterpreter, WritesBreaksForKerningAndMoves) {
  struct Case {
    const char* content;
    const char* expected;
  };
  const Case cases[] = {
      {"BT /F1 10 Tf (Hello) Tj ET", "Hello"},
      {"BT /F1 10 Tf [(A) -250 (B) -5000 (C) -100 (D)] TJ ET", "A B\tCD"},
      // Tight justified lines set word spaces of 1/6 em as kerning.
      {"BT /F1 10 Tf [(To) -166 (disable) -140 (d)] TJ ET", "To disabled"},
      {"BT /F1 10 Tf (ab) Tj 30 0 Td (cd) Tj ET", "ab cd"},         // jump of 2 em
      {"BT /F1 10 Tf (ab) Tj 10.5 0 Td (cd) Tj ET", "abcd"},        // kerning-sized move
      {"BT /F1 10 Tf (ab) Tj 0 -12 Td (cd) Tj ET", "ab\ncd"},       // next line
      {"BT /F1 10 Tf (E) Tj 5 4 Td (2) Tj ET", "E2"},               // superscript
      {"BT /F1 10 Tf (8x) Tj -30 -7 Td (21x) Tj ET", "8x 21x"},     // the next table row
      {"BT /F1 10 Tf (ab) Tj 2 0 Td (c) Tj ET", "abc"},             // an overstrike
      {"BT /F1 10 Tf 14 TL (a) Tj T* (b) Tj (c) ' 1 2 (d) \" ET", "a\nb\nc\nd"},
      {"BT /F1 10 Tf 0 -14 TD (a) Tj T* (b) Tj ET", "a\nb"},         // TD sets the leading
      {"BT /F1 1 Tf 10 0 0 10 100 700 Tm (ab) Tj 10 0 0 10 110 700 Tm (cd) Tj ET", "abcd"},
      {"BT /F1 1 Tf 10 0 0 10 100 700 Tm (ab) Tj 10 0 0 10 115 700 Tm (cd) Tj ET", "ab cd"},
      {"BT /F1 10 Tf 5 Tc (ab) Tj ET", "a b"},                       // letter-spaced words
      {"BT /F1 10 Tf (a\\101\\(\\)\\\\\\\nb) Tj ET", "aA()\\b"},        // escapes
      {"BT /F1 10 Tf <41 424> Tj ET", "AB@"},                         // hex, odd digit padded
      {"BT /F9 10 Tf (x) Tj ET", "x"},                                // unknown font: standard table
      {"/F1 10 Tf q /F2 10 Tf Q BT (a) Tj ET", "a"},                  // Q restores F1
      {"BT /F1 10 Tf q /F2 10 Tf Q (a) Tj ET", ""},                   // not inside text objects
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01(EIx)Tj\x02\x03 EI BT /F1 10 Tf (after) Tj ET", "after"},
      {"BT /F1 10 Tf << /MCID 0 >> BDC (m) Tj EMC ET % comment (z) Tj\n", "m"},
  };
  for (const Case& c : cases) EXPECT_EQ(Interpret(c.content), c.expected) << c.content;
}

// Each text object starts its text matrix afresh, and cm moves the origin
// between objects: a page number and the entry below it, drawn as two
// objects at "0 0 Td", are two lines.
TEST(ContentInterpreter, PlacesTextObjectsWhereTheyAreDrawn) {
  struct Case {
    const char* content;
    const char* expected;
  };
  const Case cases[] = {
      {"BT /F1 10 Tf 0 0 Td (42) Tj ET 1 0 0 1 10 0 cm 1 0 0 1 -90 -13.5 cm BT /F1 10 Tf 0 0 Td (next) Tj ET",
       "42\nnext"},
      {"BT /F1 10 Tf (ab) Tj ET 1 0 0 1 10 0 cm BT /F1 10 Tf (cd) Tj ET", "abcd"},   // continues the word
      {"BT /F1 10 Tf (ab) Tj ET 1 0 0 1 30 0 cm BT /F1 10 Tf (cd) Tj ET", "ab cd"},  // two words
      {"BT /F1 10 Tf 72 700 Td (ab) Tj ET BT /F1 10 Tf 82 700 Td (cd) Tj ET", "abcd"},
      {"BT /F1 10 Tf 72 700 Td (ab) Tj ET BT /F1 10 Tf 72 688 Td (cd) Tj ET", "ab\ncd"},
      // Q brings back the origin that q saved.
      {"q 1 0 0 1 0 -100 cm BT /F1 10 Tf (a) Tj ET Q BT /F1 10 Tf 5 0 Td (b) Tj ET", "a\nb"},
      {"q 1 0 0 1 0 -100 cm BT /F1 10 Tf (a) Tj ET BT /F1 10 Tf 5 0 Td (b) Tj ET Q", "ab"},
      // A scaled user space scales the gaps with it.
      {"0.1 0 0 0.1 0 0 cm BT /F1 100 Tf (ab) Tj ET BT /F1 100 Tf 100 0 Td (cd) Tj ET", "abcd"},
      {"0.1 0 0 0.1 0 0 cm BT /F1 100 Tf (ab) Tj ET BT /F1 100 Tf 150 0 Td (cd) Tj ET", "ab cd"},
      {"BT /F1 10 Tf (a) Tj ET BT ET BT /F1 10 Tf 0 -50 Td ET BT /F1 10 Tf 5 0 Td (b) Tj ET", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Interpret(c.content), c.expected) << c.content;
}

// Accents drawn as glyphs of their own give no text and no break; where
// Windows-1251 has the accented letter, the letter below becomes it.
TEST(ContentInterpreter, AccentGlyphsJoinTheirLetter) {
  struct Case {
    const char* content;
    const char* expected;
  };
  const Case cases[] = {
      // The accent, the pen moved back over it, the letter.
      {"BT /F3 10 Tf [(m) 26 (\023) 433 (e) (canique)] TJ ET", "mecanique"},
      {"BT /F3 10 Tf [(\177) 500 (E) (\030) 500 (I)] TJ ET", "\xB8\xE9"},  // ё й
      {"BT /F3 10 Tf [(\177) 500 (x)] TJ ET", "x"},
      {"BT /F3 10 Tf [(a) -300 (\023) 433 (e)] TJ ET", "a e"},  // a word space before the accent
      {"BT /F3 10 Tf (\177) Tj ( ) Tj (E) Tj ET", " \xE5"},        // an accent does not cross a break
  };
  for (const Case& c : cases) EXPECT_EQ(Interpret(c.content), c.expected) << c.content;
}

TEST(ContentInterpreter, HandsImagesToTheResources) {
  TestResources resources;
  EXPECT_EQ(Interpret("q /Im1 Do Q BT /F1 10 Tf (x) Tj ET /Im2 Do", &resources), "<image>\nx<image>");
  EXPECT_EQ(resources.drawn, (std::vector<std::string>{"Im1", "Im2"}));
}

TEST(ContentInterpreter, StopsAtTheLimitAndSurvivesGarbage) {
  TestResources resources;
  std::string out;
  InterpretContent("BT /F1 10 Tf (0123456789) Tj (0123456789) Tj ET", resources, 5, out);
  EXPECT_EQ(out, "0123456789");
  EXPECT_EQ(Interpret("] ] >> ) Tj TJ Tm Td ' \" [ (unclosed").find_first_not_of('\n'), std::string::npos);
  EXPECT_EQ(Interpret(std::string(100000, '[')), "");
}

}  // namespace
}  // namespace qelix::pdf
