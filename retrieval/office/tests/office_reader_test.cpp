/*
 * Tests ReadSpreadsheet and ReadPresentation end to end. Each call goes through Read, which builds
 * a request around a TestHost holding the bytes and a zero-filled buffer, then records the
 * reader's result, type code, members and text. Fixtures are read both by their real path and by a
 * path that names no file. Built PowerPoint files are written to temporary folders as compound
 * files. Two tests compare words with catdoc's xls2csv and catppt, and are skipped when those
 * programs are missing.
 */
#include "retrieval/office/office_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/draxil/doc_types.h"
#include "common/text/text.h"
#include "retrieval/office/tests/office_builders.h"
#include "retrieval/rtf/tests/peer_words.h"
#include "retrieval/rtf/tests/test_host.h"

namespace qelix::office {
namespace {

namespace fs = std::filesystem;
using qelix::testing::ReadFixture;
using qelix::testing::TestHost;
using qelix::testing::Words;

const std::string kBook = "retrieval/office/tests/data/book.xls";
const std::string kSlides = "retrieval/office/tests/data/slides.ppt";

std::string SourcePath(const std::string& relative) {
  // Relative fixture paths resolve against QELIX_SOURCE_DIR, or against the working directory when
  // it is unset.
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

struct OfficeRun {
  int result = -1;
  uint32_t typeCode = 0;
  int autoPages = -1;
  int memberCount = -1;
  std::string name;  // the "Name" member when the reader set one
  std::string text;  // Windows-1251
};

// Reads `bytes` named `path`; a path that names no file makes the reader
// take the bytes from the host, as for a member of an archive.
OfficeRun Read(draxil::ReaderFunction reader, const std::string& bytes, const std::string& path,
               bool failRead = false, bool withBuffer = true) {
  TestHost host(bytes);
  host.failRead = failRead;
  // The capacity equals the item's size, with one more zeroed byte for the terminator the readers
  // write; the text is read back up to the first NUL.
  std::vector<char> buffer(bytes.size() + 1, 0);
  auto request = std::make_unique<draxil::RetrievalRequest>();
  *request = {};
  draxil::CopyField(request->path, sizeof request->path, path);
  request->size = static_cast<uint32_t>(bytes.size());
  request->buffer = withBuffer ? buffer.data() : nullptr;
  request->memberCount = 0;
  OfficeRun run;
  run.result = reader(*request, host);
  run.typeCode = request->typeCode;
  run.autoPages = request->autoPages;
  run.memberCount = request->memberCount;
  // Bounded by both memberCount and kMaxMembers, so a count beyond the array is not followed.
  for (int i = 0; i < request->memberCount && i < draxil::kMaxMembers; ++i) {
    if (std::string_view(request->members[i].name) == "Name") run.name = request->members[i].value;
  }
  run.text = buffer.data();
  return run;
}

const char* kInArchive = "/nonexistent/archive.zip\\member";

TEST(SpreadsheetReader, WorkbookFixtureByPathAndFromMemory) {
  const std::string bytes = ReadFixture(kBook);
  // The same bytes, read by the real path and by the archive-style path, must give the same text.
  for (const std::string& path : {SourcePath(kBook), std::string(kInArchive)}) {
    SCOPED_TRACE(path);
    OfficeRun run = Read(ReadSpreadsheet, bytes, path);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.typeCode, draxil::kTypeExcel);
    EXPECT_EQ(run.autoPages, 1);
    EXPECT_EQ(run.memberCount, 0);
    const std::string text = run.text;
    EXPECT_TRUE(text.starts_with("1.5\t100\t\nApples\t" + text::Utf8ToCp1251("Яблоки") + "\t0.42\t\n\nAfter the gap\t-7\t"))
        << text.substr(0, 80);
    // The long shared string crosses a CONTINUE record whole.
    std::string longWords;
    // Builds 1200 words with four-digit zero-padded numbers: i = 0 gives "word0000" with no space
    // before it, and i = 7 gives " word0007".
    for (int i = 0; i < 1200; ++i) longWords += (i ? " word" : "word") + std::string(4 - std::to_string(i).size(), '0') + std::to_string(i);
    EXPECT_NE(text.find("\t\n" + longWords + "\t\n"), std::string::npos);
    // The second sheet follows after an empty line.
    EXPECT_TRUE(text.ends_with(text::Utf8ToCp1251("Последняя строка\t\n\nSecond sheet\tApples\t\n2.25\tВторая страница\t")))
        << text.substr(text.size() - 80);
  }
}

TEST(SpreadsheetReader, SameWordsAsXls2csv) {
  if (!qelix::testing::HaveProgram("xls2csv")) GTEST_SKIP() << "xls2csv (catdoc) is not installed";
  std::string peer = qelix::testing::RunProgram("xls2csv -d cp1251", kBook);
  // Numbers are printed with "%lg", six significant digits.
  const size_t big = peer.find("123456789");
  // If the fixture lost that number, find would give npos and replace would throw, so the test
  // stops here instead.
  ASSERT_NE(big, std::string::npos);
  peer.replace(big, 9, "1.23457e+08");
  std::vector<std::string> theirs = Words(peer);
  // More than 1200 words shows that the long shared string is in the peer's output too.
  EXPECT_GT(theirs.size(), 1200u);
  EXPECT_EQ(Words(Read(ReadSpreadsheet, ReadFixture(kBook), SourcePath(kBook)).text), theirs);
}

TEST(PresentationReader, SlidesFixtureByPathAndFromMemory) {
  const std::string bytes = ReadFixture(kSlides);
  for (const std::string& path : {SourcePath(kSlides), std::string(kInArchive)}) {
    SCOPED_TRACE(path);
    OfficeRun run = Read(ReadPresentation, bytes, path);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.typeCode, draxil::kTypePowerPoint);
    EXPECT_EQ(run.autoPages, 1);
    // The master's placeholders come first (in slide-list order), then the
    // two slides' text boxes, one line each; the title is the first slide's.
    EXPECT_EQ(run.memberCount, 1);
    // The expected name holds the first slide's lines joined by spaces, without the master
    // placeholder text that starts the buffer.
    EXPECT_EQ(run.name, text::Utf8ToCp1251("Quarterly report Sales grew in the north Итоги года"));
    // The leading LF ends the line that comes before the slides' text.
    const std::string slides = text::Utf8ToCp1251(
        "\nQuarterly report\nSales grew in the north\nИтоги года\nSecond slide text box\n");
    EXPECT_TRUE(run.text.starts_with("Click to edit the title text format\n")) << run.text;
    EXPECT_TRUE(run.text.ends_with(slides)) << run.text;
  }
}

// The sample collection's presentation: the master comes first in the slide
// list, yet the title is the first slide's.
TEST(PresentationReader, SampleTitleIsNotTheMasterPlaceholder) {
  const std::string sample = "samples/collection/english/ferry.ppt";
  OfficeRun run = Read(ReadPresentation, ReadFixture(sample), SourcePath(sample));
  ASSERT_EQ(run.result, 0);
  EXPECT_TRUE(run.text.starts_with("Click to edit")) << run.text;
  ASSERT_EQ(run.memberCount, 1);
  EXPECT_TRUE(run.name.starts_with("The Ferry Crossing")) << run.name;
}

// A presentation as PowerPoint itself writes it: the slides' text in the
// document record's slide list, where catppt reads it.
std::string PowerPointStyleFile(const fs::path& folder) {
  using namespace testing;
  PptStream s;
  // The slide containers (1006) hold no text atoms. All three text lines sit in the document's own
  // slide list (4080, instance 0), after the slide-persist atoms for ids 2 and 3.
  const uint32_t doc = s.Add(Container(
      1000, Atom(1001, std::string(40, '\0')) +
                Container(4080, SlidePersist(2) + Atom(3999, Le(0, 4)) + TextChars(u"Annual meeting") +
                                    Atom(3999, Le(1, 4)) + TextChars(u"Agenda and \u0438\u0442\u043E\u0433\u0438") +
                                    SlidePersist(3) + Atom(3999, Le(0, 4)) + TextBytes("Closing words"))));
  const uint32_t slide1 = s.Add(Container(1006, Atom(1007, std::string(24, '\0'))));
  const uint32_t slide2 = s.Add(Container(1006, Atom(1007, std::string(24, '\0'))));
  // One run starting at id 1: the document gets id 1 and the slides ids 2 and 3, matching the
  // SlidePersist atoms and the edit's document id.
  const uint32_t directory = s.AddDirectory({{1, {doc, slide1, slide2}}});
  const uint32_t edit = s.AddUserEdit(0, directory, 1);
  const std::string path = (folder / "meeting.ppt").string();
  EXPECT_TRUE(WriteCompoundFile(path, {{"Current User", CurrentUserStream(edit)}, {"PowerPoint Document", s.bytes}}));
  return path;
}

TEST(PresentationReader, SameWordsAsCatppt) {
  if (!qelix::testing::HaveProgram("catppt")) GTEST_SKIP() << "catppt (catdoc) is not installed";
  // The folder is named by the process id, so concurrent test processes use separate folders.
  const fs::path folder = fs::temp_directory_path() / ("qelix-ppt-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string path = PowerPointStyleFile(folder);
  std::string peer;
  // The path is put in single quotes and stderr is dropped. If popen fails, peer stays empty and
  // the word-count check fails.
  if (FILE* pipe = ::popen(("catppt -d cp1251 '" + path + "' 2>/dev/null").c_str(), "r")) {
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) peer.append(chunk, n);
    ::pclose(pipe);
  }
  std::ifstream in(path, std::ios::binary);
  OfficeRun run = Read(ReadPresentation, std::string(std::istreambuf_iterator<char>(in), {}), path);
  fs::remove_all(folder);
  EXPECT_EQ(run.result, 0);
  std::vector<std::string> theirs = Words(peer);
  // The seven words are Annual, meeting, Agenda, and, the Cyrillic word, Closing and words.
  EXPECT_EQ(theirs.size(), 7u);
  EXPECT_EQ(Words(run.text), theirs);
}

TEST(OfficeReaders, Failures) {
  const std::string book = ReadFixture(kBook);
  const std::string slides = ReadFixture(kSlides);
  // No buffer.
  EXPECT_EQ(Read(ReadSpreadsheet, book, kInArchive, false, false).result, 2);
  EXPECT_EQ(Read(ReadPresentation, slides, kInArchive, false, false).result, 2);
  // An unreadable item, and bytes that are no compound file: the
  // spreadsheet reader gives an empty text, the presentation reader 2.
  for (bool failRead : {true, false}) {
    // With failRead the real workbook is given but the host's reads fail; without it, the reader
    // gets 3000 'x' bytes that are no compound file.
    const std::string garbage = failRead ? book : std::string(3000, 'x');
    OfficeRun sheet = Read(ReadSpreadsheet, garbage, kInArchive, failRead);
    EXPECT_EQ(sheet.result, 0);
    EXPECT_EQ(sheet.text, "");
    EXPECT_EQ(Read(ReadPresentation, failRead ? slides : garbage, kInArchive, failRead).result, 2);
  }
  // An empty item.
  EXPECT_EQ(Read(ReadSpreadsheet, "", kInArchive).result, 0);
  EXPECT_EQ(Read(ReadPresentation, "", kInArchive).result, 2);
  // Each reader on the other's file.
  EXPECT_EQ(Read(ReadSpreadsheet, slides, kInArchive).text, "");
  EXPECT_EQ(Read(ReadPresentation, book, kInArchive).result, 2);
}

TEST(OfficeReaders, EncryptedPresentationGivesNoText) {
  using namespace testing;
  PptStream s;
  const uint32_t doc = s.Add(Container(1000, TextBytes("secret")));
  const uint32_t edit = s.AddUserEdit(0, s.AddDirectory({{1, {doc}}}), 1);
  const fs::path folder = fs::temp_directory_path() / ("qelix-ppt-enc-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / "locked.ppt").string();
  ASSERT_TRUE(WriteCompoundFile(path, {{"Current User", CurrentUserStream(edit, 0xF3D1C4DF)}, {"PowerPoint Document", s.bytes}}));
  // The path names the written file, so the reader reads that file; the 4096 zero bytes only fill
  // the host and size the buffer at 4097 bytes.
  OfficeRun run = Read(ReadPresentation, std::string(4096, '\0'), path);
  fs::remove_all(folder);
  EXPECT_EQ(run.result, 2);
  // The buffer's first byte is cleared before any stream is read, so the failed read leaves an
  // empty text.
  EXPECT_EQ(run.text, "");
}

TEST(OfficeReaders, MemberOfAnArchiveLeavesNoFileBehind) {
  const fs::path before = fs::current_path();
  Read(ReadSpreadsheet, ReadFixture(kBook), kInArchive);
  Read(ReadPresentation, ReadFixture(kSlides), kInArchive);
  // Neither reader may leave such a file in the working folder after reading an archive member.
  EXPECT_FALSE(fs::exists(before / "__temp.xls"));
  EXPECT_FALSE(fs::exists(before / "__temp.ppt"));
}

}  // namespace
}  // namespace qelix::office
