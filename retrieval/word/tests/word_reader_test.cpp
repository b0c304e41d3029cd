/*
 * Checks ReadWord end to end. Each test builds a RetrievalRequest over a TestHost that holds the
 * document bytes, runs the reader and compares the result, the type code, the Windows-1251 output
 * decoded to UTF-8 and the pictures the host stored. Fixture tests cover the compound-file route.
 * The others write RTF, plain text or built .doc files into a ScratchFolder, whose lifetime also
 * points TMPDIR at it, so the temporary copies the reader makes can be checked for removal.
 */
#include "retrieval/word/word_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/draxil/doc_types.h"
#include "common/text/text.h"
#include "retrieval/rtf/tests/picture_builders.h"
#include "retrieval/rtf/tests/test_host.h"
#include "retrieval/word/tests/doc_builder.h"

namespace qelix::word {
namespace {

namespace fs = std::filesystem;
using testing::ReadFixture;
using testing::TestHost;

const std::string kFixture = "retrieval/word/tests/data/mixed.doc";

// Fixture paths are resolved against QELIX_SOURCE_DIR, or against the working folder when it is
// unset.
std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + relative;
}

// A scratch folder that is also the temporary folder while it lives.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "word-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the pattern in place. The previous TMPDIR is kept so the
    // destructor can put it back, or unset it when there was none.
    path_ = ::mkdtemp(pattern.data());
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmp_ = old;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~ScratchFolder() {
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(path_);
  }
  fs::path path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }
  bool IsEmpty() const { return fs::is_empty(path_); }

 private:
  fs::path path_;
  std::optional<std::string> oldTmp_;
};

struct WordRun {
  int result = -1;
  uint32_t typeCode = 0;
  std::string text;
  std::vector<testing::StoredPicture> stored;
};

WordRun Read(const std::string& path, const std::string& bytes, bool canStore = false) {
  TestHost host(bytes, canStore);
  // One byte more than the document, because the reader writes a NUL after at most request->size
  // bytes of text.
  std::vector<char> buffer(bytes.size() + 1, 0);
  auto request = std::make_unique<draxil::RetrievalRequest>();
  *request = {};
  draxil::CopyField(request->path, sizeof request->path, path);
  request->size = static_cast<uint32_t>(bytes.size());
  request->buffer = buffer.data();
  WordRun run;
  run.result = ReadWord(*request, host);
  run.typeCode = request->typeCode;
  EXPECT_EQ(request->memberCount, 0);
  // The reader writes Windows-1251 text, so it is decoded to UTF-8 to let the expectations be
  // ordinary string literals.
  run.text = text::Cp1251ToUtf8(buffer.data());
  run.stored = host.stored;
  return run;
}

TEST(WordReader, ReadsTheFixture) {
  WordRun run = Read(SourcePath(kFixture), ReadFixture(kFixture));
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.typeCode, draxil::kTypeWord);
  // Fields keep only their result plus a blank, so the hyperlink and the pictures leave double
  // blanks. No markers appear because canStore defaults to false.
  EXPECT_EQ(run.text,
            "Hello world, this is the QELIX reader fixture.\n"
            "Привет, мир! Русский текст с буквами ёлка и щука.\n"
            "alpha\tбета\tgamma\t\n"
            "See the example site  for more.\n"
            "Inline picture  here.\n"
            "Floating picture paragraph.\n"
            "Metafile  done.\n"
            "Последний абзац документа.\n");
  EXPECT_TRUE(run.stored.empty());
}

// The fixture holds an inline JPEG (16 x 16), a floating PNG (12 x 10) and
// a metafile drawing a 40 x 40 bitmap, in that order.
TEST(WordReader, StoresInlineAndFloatingPicturesInMarkerOrder) {
  WordRun run = Read(SourcePath(kFixture), ReadFixture(kFixture), true);
  ASSERT_EQ(run.result, 0);
  // Markers are written in text order and numbered by successful stores, so the inline picture
  // gets 0, the floating one 1 and the metafile 2.
  EXPECT_NE(run.text.find("Inline picture  HLNK00000000  here.\n HLNK00000001 Floating"), std::string::npos);
  EXPECT_NE(run.text.find("Metafile  HLNK00000002  done."), std::string::npos);
  ASSERT_EQ(run.stored.size(), 3u);
  const struct {
    const char* format;
    int width, height;
    bool final;
  } expected[] = {{"jpeg", 16, 16, true}, {"png", 12, 10, true}, {"png", 40, 40, false}};
  for (size_t i = 0; i < 3; ++i) {
    std::optional<testing::DecodedImage> image = testing::DecodeImage(run.stored[i].bytes);
    ASSERT_TRUE(image) << i;
    EXPECT_EQ(image->format, expected[i].format) << i;
    EXPECT_EQ(image->width, expected[i].width) << i;
    EXPECT_EQ(image->height, expected[i].height) << i;
    EXPECT_EQ(run.stored[i].final, expected[i].final) << i;
  }
}

TEST(WordReader, DocThatIsRtfOrPlainText) {
  ScratchFolder scratch;
  const std::string rtf = "{\\rtf1 Hello\\par World}";
  // The probe sees the RTF signature despite the .doc name, so the RTF reader answers and sets its
  // own type code.
  WordRun run = Read(scratch.Write("letter.doc", rtf), rtf);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.typeCode, draxil::kTypeRtf);
  EXPECT_EQ(run.text, "Hello\nWorld");

  const std::string plain = "Just text\r\nin a .doc";
  // Neither RTF nor compound, so the bytes pass through unchanged, CR LF included.
  run = Read(scratch.Write("notes.doc", plain), plain);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.typeCode, draxil::kTypeText);
  EXPECT_EQ(run.text, plain);
}

// The request names files in Windows-1251 with either separator; the file
// is opened by its name, so the document bytes are never asked for.
TEST(WordReader, OpensFilesNamedInWindows1251) {
  ScratchFolder scratch;
  fs::path file = scratch.path() / "Отчёт.doc";
  fs::copy_file(SourcePath(kFixture), file);
  std::string path1251 = text::Utf8ToCp1251(scratch.path().string() + "\\Отчёт.doc");
  TestHost host("unused");
  // Every read through the host fails, so success shows the file was opened by its converted path
  // with a backslash separator.
  host.failRead = true;
  testing::ReaderRun run = testing::RunReader(ReadWord, host, fs::file_size(file), path1251);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.text.substr(0, 11), "Hello world");
}

TEST(WordReader, ItemInsideArchiveGoesThroughARemovedCopy) {
  ScratchFolder scratch;
  // The path does not exist, so the bytes come through the host into a temporary copy inside the
  // scratch TMPDIR. IsEmpty after each read shows the copy was removed on success, on failure and
  // on the RTF route.
  WordRun run = Read("/nowhere/archive.zip/report.doc", ReadFixture(kFixture));
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.text.substr(0, 11), "Hello world");
  EXPECT_TRUE(scratch.IsEmpty());

  // A document cut to 700 bytes must fail with 2 and still leave no copy behind.
  std::string broken = ReadFixture(kFixture).substr(0, 700);
  EXPECT_EQ(Read("/nowhere/archive.zip/broken.doc", broken).result, 2);
  EXPECT_TRUE(scratch.IsEmpty());
  EXPECT_EQ(Read("/nowhere/archive.zip/letter.doc", "{\\rtf1 x}").text, "x");
  EXPECT_TRUE(scratch.IsEmpty());
}

TEST(WordReader, FieldsRowsAndAutonumbersOfAWrittenDocument) {
  ScratchFolder scratch;
  std::string path = (scratch.path() / "fields.doc").string();
  testing::DocSpec layout;
  // The AUTONUM fields number 1 and 2, the cell ends make a tab-separated row ended by LF, and the
  // hyperlink keeps only its display text and a blank.
  layout.pieces = {{u"\x13 AUTONUM \x15Первый\r\x13 AUTONUM \x15Second\r"
                  u"a\x07" u"b\x07" u"c\x07\x07"
                  u"\x13 HYPERLINK \"http://example.org/\" \x14site\x15.\r"}};
  ASSERT_TRUE(testing::WriteDoc(path, layout));
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  WordRun run = Read(path, bytes);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.text, " 1Первый\n 2Second\na\tb\tc\t\nsite .\n");
}

TEST(WordReader, Failures) {
  ScratchFolder scratch;
  std::string path = (scratch.path() / "no-table.doc").string();
  testing::DocSpec layout;
  layout.pieces = {{u"text"}};
  // Built without the table in the FIB, the document must fail with 2.
  layout.tableInFib = false;
  ASSERT_TRUE(testing::WriteDoc(path, layout));
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(Read(path, bytes).result, 2);

  layout.tableInFib = true;
  layout.pieces = {{u"\x13 code only \x15"}};
  ASSERT_TRUE(testing::WriteDoc(path, layout));
  std::ifstream again(path, std::ios::binary);
  bytes.assign((std::istreambuf_iterator<char>(again)), {});
  // A field with a code and no result still writes its closing blank.
  EXPECT_EQ(Read(path, bytes).text, " ");

  TestHost host("x");
  // A zeroed request has no buffer, and ReadWord sets the Word type code before it rejects the
  // request.
  draxil::RetrievalRequest request{};
  EXPECT_EQ(ReadWord(request, host), 2);
  EXPECT_EQ(request.typeCode, draxil::kTypeWord);
}

}  // namespace
}  // namespace qelix::word
