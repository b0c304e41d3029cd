/*
 * Tests ObjectTable, which finds "N G obj … endobj" spans in PDF bytes, and PdfDocument's stream
 * access built on it. Each test calls Scan, then Resolve, before reading anything. Find and
 * ByNumber give a table index, negative when absent. Lookup, Is, NumberOf, TextOf and ObjectOf
 * then read dictionary entries through that index.
 */
#include "retrieval/pdf/object_table.h"

#include <gtest/gtest.h>

#include <string>

#include "retrieval/pdf/document.h"

namespace qelix::pdf {
namespace {

// Looks up generation 0 only, which is the generation every object in these files uses.
int ByNumber(const ObjectTable& t, int number) { return t.Find(number, 0); }

TEST(ObjectTable, FindsObjectsByScanningAndResolvesValues) {
  const std::string file =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Missing 9 0 R /Size 12.5 /Name (a (nested) \\) string)"
      " /Inner << /Deep << /Key /Value >> /Arr [1 [2] 3] >> /ThisKeyIsMuchLongerThanThirtyOneCharacters 1 >>\nendobj\n"
      "2 0 obj << /Type /Pages /Kids [] >> endobj\n"
      "3 0 obj\n(not a dictionary)\nendobj\r"
      "4 0 obj << /Broken 1 >> endobjX 5 0 obj << /Late true >> endobj\n";
  ObjectTable t;
  t.Scan(file);
  t.Resolve();

  int catalog = ByNumber(t, 1);
  ASSERT_GE(catalog, 0);
  EXPECT_TRUE(t.Is(catalog, "Type", "/Catalog"));
  // The "2 0 R" reference resolves to the index of object 2.
  EXPECT_EQ(t.ObjectOf(t.Lookup(catalog, "Pages")), ByNumber(t, 2));
  const Value* missing = t.Lookup(catalog, "Missing");  // no object 9: a number
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->kind, ValueKind::kNumber);
  EXPECT_EQ(missing->number, 9);
  double size = 0;
  EXPECT_TRUE(t.NumberOf(t.Lookup(catalog, "Size"), size));
  EXPECT_EQ(size, 12.5);
  EXPECT_EQ(t.TextOf(t.Lookup(catalog, "Name")), "(a (nested) \\) string)");
  EXPECT_NE(t.Lookup(catalog, "ThisKeyIsMuchLongerThanThirtyOn"), nullptr);  // keys keep 31 characters

  int inner = t.ObjectOf(t.Lookup(catalog, "Inner"));
  ASSERT_GE(inner, 0);
  // A nested dictionary becomes a table entry of its own, numbered from kFirstNestedNumber and
  // marked by generation -1.
  EXPECT_EQ(t.at(inner).number, kFirstNestedNumber + 0);
  EXPECT_EQ(t.at(inner).generation, -1);
  int deep = t.ObjectOf(t.Lookup(inner, "Deep"));
  EXPECT_TRUE(t.Is(deep, "Key", "/Value"));
  // An array stays as its source text, inner brackets included.
  EXPECT_EQ(t.TextOf(t.Lookup(inner, "Arr")), "[1 [2] 3]");

  // Object 3 holds a string, so it is found but has no dictionary.
  EXPECT_FALSE(t.at(ByNumber(t, 3)).has_dictionary);
  // "endobj" glued to the next token does not end object 4, so it runs on
  // to the next proper "endobj"; object 5 is found on its own as well.
  EXPECT_TRUE(t.Is(ByNumber(t, 5), "Late", "true"));
  EXPECT_GE(ByNumber(t, 4), 0);
}

// The second "1 0 obj" replaces the first, so V reads 2. Data without the PDF header yields an
// empty table.
TEST(ObjectTable, LaterDuplicatesWinAndNonPdfDataHasNoObjects) {
  ObjectTable t;
  t.Scan("%PDF-1.4\n1 0 obj << /V 1 >> endobj\n1 0 obj << /V 2 >> endobj\n");
  t.Resolve();
  double v = 0;
  EXPECT_TRUE(t.NumberOf(t.Lookup(t.Find(1, 0), "V"), v));
  EXPECT_EQ(v, 2);

  ObjectTable none;
  none.Scan("not a pdf\n1 0 obj << /V 1 >> endobj\n");
  EXPECT_EQ(none.size(), 0u);
}

TEST(ObjectTable, TableHoldsAtMostOneObjectPerElevenBytes) {
  std::string file = "%PDF-1.4\n";
  for (int i = 1; i <= 1000; ++i) file += " obj";  // 1000 objects ending at one "endobj"
  file += " endobj\n";
  ObjectTable t;
  t.Scan(file);
  // The file is 9 + 4000 + 8 = 4017 bytes, so the table stops at 4017 / 11 = 365 of the 1000
  // objects.
  EXPECT_EQ(t.size(), file.size() / 11);
}

TEST(PdfDocument, StreamLengthsFromReferencesAndBounds) {
  const std::string file =
      "%PDF-1.4\n"
      "1 0 obj << /Length 2 0 R >> stream\nHELLO\nendstream endobj\n"
      "2 0 obj 5 endobj\n"
      "3 0 obj << /Length 999999999 >> stream\r\nto the end\nendstream endobj\n"
      "4 0 obj << >> stream\nno length\nendstream endobj\n"
      "5 0 obj << /Length 1 0 R >> stream\nself\nendstream endobj\n";
  PdfDocument doc(file);
  const ObjectTable& t = doc.objects();
  // "2 0 R" is resolved to object 2's number 5, so exactly "HELLO" is taken, without the newline
  // before endstream.
  EXPECT_EQ(doc.RawStreamData(t.Find(1, 0)), "HELLO");
  std::string_view endless = doc.RawStreamData(t.Find(3, 0));
  EXPECT_EQ(endless.substr(0, 10), "to the end");
  // The huge length is clipped at the end of the file, and the "\r\n" after "stream" is skipped
  // before the data starts.
  EXPECT_EQ(endless.size(), file.size() - file.find("to the end"));  // cut at the end of the file
  // Without /Length the data runs up to endstream, so it keeps its last newline.
  EXPECT_EQ(doc.RawStreamData(t.Find(4, 0)), "no length\n");
  // Object 2 has no stream, so decoding it gives an empty string.
  EXPECT_EQ(doc.DecodeStream(t.Find(2, 0)), "");
  EXPECT_EQ(doc.RawStreamData(t.Find(5, 0)), "self\n");  // object 1 holds no number: up to endstream
}

}  // namespace
}  // namespace qelix::pdf
