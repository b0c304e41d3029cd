// Document order, full paths, and the printed forms of a result.
#include <gtest/gtest.h>

#include "app/find/documents.h"
#include "app/find/report.h"

namespace qelix::find {
namespace {

// Date order puts dated records first in their dated order, then the undated ones by number. Here
// the dated 2 and 9 come first, followed by 1 and 3, not 3 and 1 as ranked.
TEST(DocumentsTest, OrderFollowsTheChosenKey) {
  const std::vector<uint32_t> ranked = {3, 2, 1, 9};
  const std::vector<uint32_t> dated = {2, 9};  // records 1 and 3 have no date
  EXPECT_EQ(OrderRecords(ranked, dated, SortOrder::kRank), (std::vector<uint32_t>{3, 2, 1, 9}));
  EXPECT_EQ(OrderRecords(ranked, dated, SortOrder::kNumber), (std::vector<uint32_t>{1, 2, 3, 9}));
  EXPECT_EQ(OrderRecords(ranked, dated, SortOrder::kDate), (std::vector<uint32_t>{2, 9, 1, 3}));
  EXPECT_TRUE(OrderRecords({}, {}, SortOrder::kDate).empty());
}

// "{{Pn}}" is replaced by root n and every backslash, including those inside the root, becomes
// "/". Root 2's trailing slash is not doubled. An empty root (n=4) or an unclosed "{{P12" leaves
// the name as stored.
TEST(DocumentsTest, FileNamesGetTheirRootsAndSlashes) {
  auto root = [](int n) -> std::string {
    if (n == 1) return "kvr:/Samples";
    if (n == 2) return "/home/ann/docs/";
    if (n == 3) return "C:\\old";
    return "";
  };
  const struct {
    const char* stored;
    const char* file;
  } cases[] = {
      {"{{P2}}/a/b.doc", "/home/ann/docs/a/b.doc"},
      {"{{P2}}\\a\\b.doc", "/home/ann/docs/a/b.doc"},
      {"{{P2}}/english/archive.zip/zip-garden.txt", "/home/ann/docs/english/archive.zip/zip-garden.txt"},
      {"{{P1}}/x.txt", "kvr:/Samples/x.txt"},
      {"{{P3}}\\d.txt", "C:/old/d.txt"},
      {"{{P4}}/kept.txt", "{{P4}}/kept.txt"},
      {"{{P12/x", "{{P12/x"},
      {"/plain/path.txt", "/plain/path.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.stored, root), c.file) << c.stored;
}

FindResult Sample() {
  FindResult r;
  r.query = "say \"река\"";
  r.databases = {"Samples", "Другая"};
  r.found_pages = 3;
  r.found_documents = 1;
  r.msec = 15;
  FoundDocument d;
  d.record = 4;
  d.database = "Samples";
  d.file = "/docs/a\\b.txt";
  d.name = "Tab\there";
  d.type = 1;
  d.weight = 300;
  // Mark offsets count characters: "П", "о" and the blank put "реке" at offset 3, with length 4.
  d.pages.push_back({1, {"По реке \"плыли\"", {{3, 4}}}});
  d.pages.push_back({2, {"реки", {{0, 4}}}});
  r.documents.push_back(d);
  return r;
}

// Quotes and backslashes are escaped and a tab becomes \t. Each document and page goes on its own
// indented line.
TEST(ReportTest, JsonHasTheContractShapeAndEscapes) {
  EXPECT_EQ(FormatJson(Sample()),
            "{\"query\": \"say \\\"река\\\"\", \"databases\": [\"Samples\", \"Другая\"], "
            "\"found_pages\": 3, \"found_documents\": 1, \"msec\": 15, \"documents\": [\n"
            "  {\"record\": 4, \"database\": \"Samples\", \"file\": \"/docs/a\\\\b.txt\", "
            "\"name\": \"Tab\\there\", \"type\": 1, \"weight\": 300, \"pages\": [\n"
            "    {\"page\": 1, \"snippet\": \"По реке \\\"плыли\\\"\", \"marks\": [[3, 4]]},\n"
            "    {\"page\": 2, \"snippet\": \"реки\", \"marks\": [[0, 4]]}]}\n]}\n");
  FindResult empty;
  empty.query = std::string("bad\xff\x01");
  EXPECT_EQ(FormatJson(empty),
            "{\"query\": \"bad\xEF\xBF\xBD\\u0001\", \"databases\": [], \"found_pages\": 0, "
            "\"found_documents\": 0, \"msec\": 0, \"documents\": []}\n");
}

TEST(ReportTest, StatusLineAndText) {
  FindResult r = Sample();
  // Singular and plural follow each count separately. Zero pages switches to the "No documents
  // found" form, with two blanks.
  EXPECT_EQ(StatusLine(r), "Found 3 pages in 1 document (by 15 msec)");
  r.found_pages = 1;
  r.found_documents = 2;
  EXPECT_EQ(StatusLine(r), "Found 1 page in 2 documents (by 15 msec)");
  r.found_pages = 0;
  EXPECT_EQ(StatusLine(r), "No documents found  (search time 15 msec)");

  // The tab in the name prints as "?", the backslash in the file is kept, and marks are bracketed.
  // With colour on, marks are wrapped in ANSI bold red instead.
  EXPECT_EQ(FormatText(Sample(), false),
            "Found 3 pages in 1 document (by 15 msec)\n"
            "\n1. Tab?here\n"
            "   /docs/a\\b.txt  [Samples #4, weight 300]\n"
            "   page 1: По [реке] \"плыли\"\n"
            "   page 2: [реки]\n");
  EXPECT_NE(FormatText(Sample(), true).find("\x1b[1;31mреке\x1b[0m"), std::string::npos);
}

}  // namespace
}  // namespace qelix::find
