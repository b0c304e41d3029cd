#include "retrieval/pdf/content_interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "retrieval/pdf/font.h"

namespace qelix::pdf {
namespace {

// F1: the standard table, every glyph 500 wide. F2: a font that gives
// nothing for any code. XObjects are recorded by name.
class TestResources : public ContentResources {
 public:
  TestResources() {
    f1_.kind = FontKind::kSimple;
    f1_.default_width = 500;
    f2_.codes = CodeTable(CodeBase::kNothing);
  }
  const FontRecord* Font(std::string_view name) override {
    if (name == "F1") return &f1_;
    if (name == "F2") return &f2_;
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
      {"BT /F1 10 Tf 14 TL (a) Tj T* (b) Tj (c) ' 1 2 (d) \" ET", "a\nb\nc\nd"},
      {"BT /F1 10 Tf 0 -14 TD (a) Tj T* (b) Tj ET", "\na\nb"},       // TD sets the leading
      {"BT /F1 1 Tf 10 0 0 10 100 700 Tm (ab) Tj 10 0 0 10 110 700 Tm (cd) Tj ET", "\nabcd"},
      {"BT /F1 1 Tf 10 0 0 10 100 700 Tm (ab) Tj 10 0 0 10 115 700 Tm (cd) Tj ET", "\nab cd"},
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

TEST(ContentInterpreter, HandsImagesToTheResources) {
  TestResources resources;
  EXPECT_EQ(Interpret("q /Im1 Do Q BT /F1 10 Tf (x) Tj ET /Im2 Do", &resources), "<image>x<image>");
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
