/*
 * Tests how font records turn character codes into text of the Windows-1251 code page, and into
 * widths. The first tests cover the built-in encoding tables, the conversion of Unicode characters
 * with its accent handling, and ToUnicode maps applied to a code table. The rest use BuildFont on
 * a small PDF made in memory, then check the encoding kind, code mapping and widths of simple,
 * Type 3 and Type 0 fonts.
 */
#include "retrieval/pdf/font.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text/text.h"
#include "retrieval/pdf/document.h"

namespace qelix::pdf {
namespace {

// Copies the glyph's text out so that EXPECT_EQ can compare it and print it.
std::string Text(GlyphText t) { return std::string(t.view()); }

TEST(EncodingTables, BuiltinTablesAndUnicodeToText) {
  struct Case {
    CodeBase base;
    uint32_t code;
    std::string expected;
  };
  // Some codes map to several characters, such as a quote with a trailing space or a ligature
  // split into its letters. A code past 0xFF gives nothing, as does every code of kNothing.
  const Case cases[] = {
      {CodeBase::kStandard, 'A', "A"},      {CodeBase::kStandard, 0x05, " "},
      {CodeBase::kStandard, 0x22, "\" "},   {CodeBase::kStandard, 0x60, "'"},
      {CodeBase::kStandard, 0xAE, "fi"},    {CodeBase::kStandard, 0xE1, "AE"},
      {CodeBase::kStandard, 0xB2, "\x86"},  {CodeBase::kStandard, 0x100, ""},
      {CodeBase::kWinAnsi, 0x93, "\" "},    {CodeBase::kWinAnsi, 0xBC, "1/4"},
      {CodeBase::kWinAnsi, 0xC0, "\xC0"},   {CodeBase::kWinAnsi, 0x80, "\x88"},
      {CodeBase::kWinAnsi, 0x97, "\x97"},   {CodeBase::kMacRoman, 0x8A, "a"},
      {CodeBase::kMacRoman, 0x22, "\""},    {CodeBase::kMacRoman, 0xDE, "fi"},
      {CodeBase::kMacRoman, 0xA9, "\xA9"},  {CodeBase::kNothing, 'A', ""},
  };
  for (const Case& c : cases) {
    // The base and the code are printed on failure to tell the cases apart.
    EXPECT_EQ(Text(BuiltinGlyph(c.base, c.code)), c.expected) << int(c.base) << " " << c.code;
  }

  // Every character of Windows-1251 keeps its byte (Ukrainian і, ґ, the
  // dashes); Latin letters lose their diacritics; Latin-1 signs that the
  // code page lacks never turn into its Cyrillic letters of the same byte.
  const std::pair<uint32_t, std::string> unicode[] = {
      {0x0000, ""},     {0x0041, "A"},    {0x00E9, "e"},    {0x00DF, "ss"},    {0x0141, "L"},
      {0x0153, "oe"},   {0x02DC, "~"},    {0x0401, "\xA8"}, {0x0410, "\xC0"},  {0x044F, "\xFF"},
      {0x0451, "\xB8"}, {0x0450, " "},    {0x0456, "\xB3"}, {0x0491, "\xB4"},  {0x040E, "\xA1"},
      {0x2014, "\x97"}, {0x00A9, "\xA9"}, {0x00B2, " "},    {0x00BD, " "},     {0x0250, " "},
      {0x2030, "\x89"}, {0x203C, "!!"},   {0x2044, "/"},    {0x2040, " "},     {0x2046, ""},
      {0x2116, "\xB9"}, {0x2423, " "}, {0x4E2D, ""},     {0xF001, "fi"},   {0xF005, ","},     {0xFB03, "ffi"},
  };
  // None of these characters counts as an accent, whether it gives text, a space or nothing.
  for (const auto& [code_point, expected] : unicode) {
    EXPECT_EQ(Text(UnicodeToText(code_point)), expected) << std::hex << code_point;
    EXPECT_FALSE(UnicodeToText(code_point).IsAccent()) << std::hex << code_point;
  }
  // Spacing accents and combining marks: no text, an accent that a letter
  // before it in the same glyph takes when the code page has the pair.
  for (uint32_t accent : {0xA8u, 0xB4u, 0xB8u, 0x2C7u, 0x2D8u, 0x301u, 0x308u, 0x327u}) {
    // Each of these is flagged as an accent and carries no text of its own.
    EXPECT_TRUE(UnicodeToText(accent).IsAccent()) << std::hex << accent;
    EXPECT_EQ(UnicodeToText(accent).length, 0) << std::hex << accent;
  }
  const std::pair<std::pair<uint32_t, uint32_t>, std::string> composed[] = {
      {{0x435, 0x308}, "\xB8"}, {{0x418, 0x306}, "\xC9"}, {{0x443, 0x306}, "\xA2"},
      {{0x456, 0x308}, "\xBF"}, {{0x43A, 0x301}, "\x9D"}, {{'e', 0x301}, "e"},
  };
  // A letter followed by an accent in the same glyph becomes the composed letter when the code
  // page has one: Cyrillic е with dieresis gives ё, while Latin e with acute stays e.
  for (const auto& [pair, expected] : composed) {
    GlyphText text = UnicodeToText(pair.first);
    AppendGlyphText(text, UnicodeToText(pair.second));
    EXPECT_EQ(Text(text), expected) << std::hex << pair.first << " " << pair.second;
  }
}

TEST(ToUnicode, CharAndRangeBlocks) {
  CodeTable table(CodeBase::kStandard);
  // The map covers single codes, a range counted up from a start value, a range mapped to an
  // array, a target with an odd number of hex digits, a range ending at U+FFFF and an entry whose
  // target is not a hex string.
  ApplyToUnicode(
      "/CIDInit /ProcSet findresource begin\n"
      "2 beginbfchar\n<0001> <0416>\n<0002> <006600660069>\n<0003> <041>\nendbfchar\n"
      "2 beginbfrange\n<0010> <0012> <0430>\n<0020> <0021> [<0058> <0059>]\n<FFFE> <FFFF> <FFFF>\nendbfrange\n"
      "1 beginbfchar <0004> /notahexstring endbfchar\n",
      table);
  EXPECT_EQ(Text(table.Text(1)), "\xC6");  // Ж
  EXPECT_EQ(Text(table.Text(2)), "ffi");
  EXPECT_EQ(Text(table.Text(3)), "\xC0");  // 041 is read as 0410, А
  // The range <0010> <0012> <0430> counts up from U+0430, so 0x10 gives а and 0x12 gives в.
  EXPECT_EQ(Text(table.Text(0x10)), "\xE0");
  EXPECT_EQ(Text(table.Text(0x12)), "\xE2");
  EXPECT_EQ(Text(table.Text(0x13)), " ");  // untouched: the standard table
  // The array form gives each code of the range its own target: 0x20 gives X and 0x21 gives Y.
  EXPECT_EQ(Text(table.Text(0x21)), "Y");
  EXPECT_EQ(Text(table.Text(0xFFFF)), "");  // U+FFFF gives nothing
  // Codes that the map never names keep the base table's text.
  EXPECT_EQ(Text(table.Text('A')), "A");
}

// The record of font object 1 of a document made of `objects`.
std::unique_ptr<FontRecord> Font(const std::string& objects) {
  // Prepends a header so that PdfDocument reads the objects as a whole file.
  const std::string file = "%PDF-1.4\n" + objects;
  PdfDocument document(file);
  return BuildFont(document, document.objects().Find(1, 0));
}

TEST(Fonts, EncodingsDifferencesAndWidths) {
  auto win = Font("1 0 obj << /Type /Font /Subtype /TrueType /Encoding /WinAnsiEncoding /FirstChar 65 "
                  "/LastChar 66 /Widths [600 700] /FontDescriptor 2 0 R >> endobj\n"
                  "2 0 obj << /MissingWidth 250 >> endobj\n");
  EXPECT_EQ(win->encoding, EncodingKind::kWinAnsi);
  EXPECT_EQ(win->kind, FontKind::kSimple);
  EXPECT_FALSE(win->TwoByteCodes());
  EXPECT_EQ(Text(win->Text(0x93)), "\" ");
  EXPECT_EQ(win->Width('A'), 600);
  EXPECT_EQ(win->Width('B'), 700);
  // Codes outside FirstChar..LastChar take MissingWidth from the font descriptor.
  EXPECT_EQ(win->Width('C'), 250);

  auto differences = Font("1 0 obj << /Type /Font /Subtype /Type1 /Encoding << /BaseEncoding /MacRomanEncoding "
                          "/Differences [12 /fi /afii10017 40 /quoteright /g123 20 /dieresis] >> >> endobj\n");
  EXPECT_EQ(differences->encoding, EncodingKind::kMacRoman);
  // Differences counts on from each number, so /fi lands on 12 and /afii10017 on 13.
  EXPECT_EQ(Text(differences->Text(12)), "fi");
  EXPECT_EQ(Text(differences->Text(13)), "\xC0");  // А
  EXPECT_EQ(Text(differences->Text(40)), "\x92");  // U+2019
  EXPECT_EQ(differences->Text(20).accent, Accent::kDieresis);
  EXPECT_EQ(Text(differences->Text(41)), ")");     // unknown glyph name: the base table
  EXPECT_EQ(Text(differences->Text(0x8A)), "a");
  // Without a Widths array, this Type 1 font gives 1000 for 'x'.
  EXPECT_EQ(differences->Width('x'), 1000);

  auto unknown = Font("1 0 obj << /Type /Font /Subtype /Type1 /Encoding /Custom /ToUnicode 2 0 R >> endobj\n"
                      "2 0 obj << >> stream\n1 beginbfchar <41> <0042> endbfchar\nendstream endobj\n");
  // An encoding name that matches no known table gives kOther, and the ToUnicode map decides the
  // text.
  EXPECT_EQ(unknown->encoding, EncodingKind::kOther);
  EXPECT_TRUE(unknown->has_to_unicode);
  EXPECT_EQ(Text(unknown->Text('A')), "B");
  EXPECT_EQ(Text(unknown->Text(0x416)), "\xC6");  // no table: the code read as Unicode

  auto pdfdoc = Font("1 0 obj << /Type /Font /Subtype /Type1 /Encoding /PDFDocEncoding >> endobj\n");
  // A /PDFDocEncoding font yields no text, even for 'A'.
  EXPECT_EQ(Text(pdfdoc->Text('A')), "");

  auto system = Font("1 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Courier >> endobj\n");
  // A font named /Courier with no encoding uses the standard table. It has 600 for 'i' and 1000
  // for code 0.
  EXPECT_EQ(system->encoding, EncodingKind::kNone);
  EXPECT_EQ(Text(system->Text(0xAE)), "fi");
  EXPECT_EQ(system->Width('i'), 600);
  EXPECT_EQ(system->Width(0), 1000);
}

// Bitmap fonts name their glyphs after their codes: the code stands for
// its Windows-1251 letter (in Type 3 fonts only), and the widths are
// in the glyph space of the font matrix.
TEST(Fonts, Type3GlyphsNamedByCode) {
  auto font = Font("1 0 obj << /Type /Font /Subtype /Type3 /FontMatrix [0.011 0 0 0.011 0 0] /FirstChar 65 "
                   "/LastChar 66 /Widths [50 60] /Encoding << /Differences [65 /a65 /g66 200 /a200 201 /a7 "
                   "202 /Eacute 203 /a2033] >> >> endobj\n");
  EXPECT_EQ(font->kind, FontKind::kType3);
  // The names a65 and g66 carry their own codes and read as those codes, A and B.
  EXPECT_EQ(Text(font->Text(65)), "A");
  EXPECT_EQ(Text(font->Text(66)), "B");
  EXPECT_EQ(Text(font->Text(200)), "\xC8");  // И
  EXPECT_EQ(Text(font->Text(201)), " ");     // another code's name: the standard table
  EXPECT_EQ(Text(font->Text(202)), "E");
  EXPECT_EQ(Text(font->Text(203)), "\x82");  // not its code: the standard table
  // Widths are scaled through the font matrix into thousandths: 50 × 0.011 × 1000 = 550 and 60 ×
  // 0.011 × 1000 = 660.
  EXPECT_NEAR(font->Width(65), 550, 1e-3);
  EXPECT_NEAR(font->Width(66), 660, 1e-3);

  auto type1 = Font("1 0 obj << /Type /Font /Subtype /Type1 /Encoding << /Differences [200 /a200] >> >> endobj\n");
  // The same name in a Type 1 font leaves code 200 to the standard table.
  EXPECT_EQ(Text(type1->Text(200)), "\x94");
}

TEST(Fonts, Type0IdentityWithCidWidths) {
  auto font = Font("1 0 obj << /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [2 0 R] >> endobj\n"
                   "2 0 obj << /Type /Font /Subtype /CIDFontType2 /DW 800 /W [1 [100 200] 10 12 300] >> endobj\n");
  EXPECT_EQ(font->kind, FontKind::kType0);
  EXPECT_EQ(font->encoding, EncodingKind::kIdentity);
  EXPECT_TRUE(font->TwoByteCodes());
  // /W gives codes 1 and 2 their own widths from the array and codes 10 to 12 one shared width of
  // 300; every other code takes the DW of 800.
  EXPECT_EQ(font->Width(1), 100);
  EXPECT_EQ(font->Width(2), 200);
  EXPECT_EQ(font->Width(11), 300);
  EXPECT_EQ(font->Width(13), 800);
  EXPECT_EQ(Text(font->Text('A')), "A");  // the standard table
  // An Identity font without a ToUnicode map does not read the code as Unicode: 0x141 gives
  // nothing rather than L.
  EXPECT_EQ(Text(font->Text(0x141)), "");

  // Another named CMap gives kOther, and without descendant fonts the default width is 1000.
  auto other = Font("1 0 obj << /Type /Font /Subtype /Type0 /Encoding /UniGB-UCS2-H >> endobj\n");
  EXPECT_EQ(other->encoding, EncodingKind::kOther);
  EXPECT_EQ(other->default_width, 1000);
}

}  // namespace
}  // namespace qelix::pdf
