#include "retrieval/office/presentation_text.h"

#include <gtest/gtest.h>

#include "retrieval/office/tests/office_builders.h"

namespace qelix::office {
namespace {

using namespace testing;

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::optional<std::u16string> Text(const std::string& currentUser, const std::string& document,
                                   size_t capacity = 1 << 16) {
  return PresentationText(Bytes(currentUser), Bytes(document), capacity);
}

// A slide: a drawing with one text box holding `text` as bytes.
std::string Slide(const std::string& text) {
  return Container(1006, Container(1036, Container(0xF002, Container(0xF004, Container(0xF00D, TextBytes(text))))));
}

// A presentation in the shape PowerPoint writes: the document record with
// the slide list and placeholder text, two slides, a directory, one edit.
struct Presentation {
  PptStream stream;
  uint32_t document = 0, slide1 = 0, slide2 = 0, directory = 0, edit = 0;
};

Presentation TwoSlides() {
  Presentation p;
  p.document = p.stream.Add(Container(1000, Atom(1001, std::string(40, '\0')) +
                                                Container(4080, SlidePersist(2) + Atom(3999, Le(0, 4)) +
                                                                    TextChars(u"Title \u0442\u0435\u043A\u0441\u0442") +
                                                                    SlidePersist(3))));
  p.slide1 = p.stream.Add(Slide("first box"));
  p.slide2 = p.stream.Add(Slide("second box"));
  p.directory = p.stream.AddDirectory({{1, {p.document, p.slide1, p.slide2}}});
  p.edit = p.stream.AddUserEdit(0, p.directory, 1);
  return p;
}

TEST(PresentationText, DocumentThenSlidesInListOrder) {
  Presentation p = TwoSlides();
  EXPECT_EQ(Text(CurrentUserStream(p.edit), p.stream.bytes), u"Title \u0442\u0435\u043A\u0441\u0442\nfirst box\nsecond box\n");
}

// Master text, whether in a main master or in the masters' slide list, is
// read in list order but is not where the title starts.
TEST(PresentationText, TitleStartsAfterMasterText) {
  PptStream stream;
  const uint32_t document = stream.Add(Container(
      1000, Container(4080, SlidePersist(2) + TextBytes("list master"), /*instance=*/1) +
                Container(4080, SlidePersist(3) + SlidePersist(4))));
  const uint32_t master = stream.Add(Container(1016, Container(1036, TextBytes("Click to edit"))));
  const uint32_t slide1 = stream.Add(Slide("first box"));
  const uint32_t slide2 = stream.Add(Slide("second box"));
  const uint32_t edit =
      stream.AddUserEdit(0, stream.AddDirectory({{1, {document, master, slide1, slide2}}}), 1);
  size_t titleStart = 99;
  std::optional<std::u16string> text =
      PresentationText(Bytes(CurrentUserStream(edit)), Bytes(stream.bytes), 1 << 16, &titleStart);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, u"list master\nClick to edit\nfirst box\nsecond box\n");
  EXPECT_EQ(text->substr(titleStart), u"first box\nsecond box\n");

  // Slide text in the document's own slide list starts the title at once.
  Presentation p = TwoSlides();
  ASSERT_TRUE(PresentationText(Bytes(CurrentUserStream(p.edit)), Bytes(p.stream.bytes), 1 << 16, &titleStart));
  EXPECT_EQ(titleStart, 0u);
}

TEST(PresentationText, CurrentUserMustBePlain) {
  Presentation p = TwoSlides();
  EXPECT_FALSE(Text(CurrentUserStream(p.edit, /*token=*/0xF3D1C4DF), p.stream.bytes));  // encrypted
  EXPECT_FALSE(Text(CurrentUserStream(p.edit, kPlainToken, /*nameLength=*/256), p.stream.bytes));
  EXPECT_FALSE(Text(CurrentUserStream(p.edit).substr(0, 20), p.stream.bytes));
  EXPECT_FALSE(Text(CurrentUserStream(p.stream.bytes.size() + 100), p.stream.bytes));  // edit outside the stream
}

TEST(PresentationText, NewestEditWins) {
  Presentation p = TwoSlides();
  const uint32_t newSlide = p.stream.Add(Slide("edited box"));
  const uint32_t directory = p.stream.AddDirectory({{3, {newSlide}}});
  const uint32_t edit = p.stream.AddUserEdit(p.edit, directory, 1);
  EXPECT_EQ(Text(CurrentUserStream(edit), p.stream.bytes), u"Title \u0442\u0435\u043A\u0441\u0442\nfirst box\nedited box\n");
}

TEST(PresentationText, MissingDocumentOrSlides) {
  Presentation p = TwoSlides();
  // The newest edit names a document id that no directory holds.
  PptStream stream = p.stream;
  const uint32_t edit = stream.AddUserEdit(p.edit, p.directory, 9);
  EXPECT_FALSE(Text(CurrentUserStream(edit), stream.bytes));
  // A slide id without an offset is skipped.
  Presentation q = TwoSlides();
  const uint32_t directory = q.stream.AddDirectory({{1, {q.document, q.slide1}}});
  const uint32_t shortEdit = q.stream.AddUserEdit(0, directory, 1);
  EXPECT_EQ(Text(CurrentUserStream(shortEdit), q.stream.bytes), u"Title \u0442\u0435\u043A\u0441\u0442\nfirst box\n");
}

TEST(PresentationText, CyclesEnd) {
  struct Case {
    const char* name;
    // Builds the stream; returns the current edit.
    uint32_t (*build)(PptStream&);
    std::u16string expected;
  };
  const Case cases[] = {
      {"edit chain back to itself",
       [](PptStream& s) {
         uint32_t doc = s.Add(Container(1000, Container(4080, SlidePersist(2)) + TextBytes("doc")));
         uint32_t slide = s.Add(Slide("slide"));
         uint32_t dir = s.AddDirectory({{1, {doc, slide}}});
         uint32_t edit = static_cast<uint32_t>(s.bytes.size());
         return s.AddUserEdit(edit, dir, 1);
       },
       u"doc\nslide\n"},
      {"two edits naming each other",
       [](PptStream& s) {
         uint32_t doc = s.Add(Container(1000, TextBytes("doc")));
         uint32_t dir = s.AddDirectory({{1, {doc}}});
         uint32_t first = static_cast<uint32_t>(s.bytes.size());
         s.AddUserEdit(first + 36, dir, 1);
         return s.AddUserEdit(first, dir, 1);
       },
       u"doc\n"},
      {"slides pointing at the document and at each other",
       [](PptStream& s) {
         uint32_t doc = s.Add(Container(1000, Container(4080, SlidePersist(1) + SlidePersist(2) + SlidePersist(2) +
                                                                  SlidePersist(3)) +
                                                   TextBytes("doc")));
         uint32_t slide = s.Add(Slide("slide"));
         uint32_t dir = s.AddDirectory({{1, {doc, slide, slide}}});
         return s.AddUserEdit(0, dir, 1);
       },
       u"doc\nslide\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PptStream stream;
    const uint32_t edit = c.build(stream);
    EXPECT_EQ(Text(CurrentUserStream(edit), stream.bytes), c.expected);
  }
}

TEST(PresentationText, OverlappingDirectoriesStayBounded) {
  // A region where every 8-byte step reads both as a directory run (id 1,
  // one offset) and as the header of a directory atom running to the end,
  // named by 20000 older edits: unbounded, the table would take billions
  // of entries.
  PptStream s;
  const uint32_t doc = s.Add(Container(1000, TextBytes("doc")));
  std::string units;
  for (int i = 0; i < 20000; ++i) units += Le(1 | 1u << 20, 4) + Le(0x7FFFFFF0, 4);
  const uint32_t region = s.Add(units);
  uint32_t previous = 0;
  for (uint32_t i = 0; i < 20000; ++i) previous = s.AddUserEdit(previous, region + 8 * i, 1);
  const uint32_t directory = s.AddDirectory({{1, {doc}}});
  const uint32_t newest = s.AddUserEdit(previous, directory, 1);
  EXPECT_EQ(Text(CurrentUserStream(newest), s.bytes), u"doc\n");
}

TEST(PresentationText, CutToCapacity) {
  Presentation p = TwoSlides();
  EXPECT_EQ(Text(CurrentUserStream(p.edit), p.stream.bytes, 14), u"Title \u0442\u0435\u043A\u0441\u0442\nfi");
  EXPECT_EQ(Text(CurrentUserStream(p.edit), p.stream.bytes, 0), u"");
}

}  // namespace
}  // namespace qelix::office
