/*
 * Runs ReadPdf end to end. TestHost hands over the file bytes and records every picture the reader
 * stores. Read fills a zeroed RetrievalRequest and collects the status, the Windows-1251 text, a
 * lone "Name" member, the type code and autoPages. Fixtures come from tests/data under
 * QELIX_SOURCE_DIR, or under the current directory when it is unset. Expected texts show page
 * markers "   PG'R0000   " after each page and "HLNK" markers where pictures were stored.
 */
#include "retrieval/pdf/pdf_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/draxil/doc_types.h"
#include "common/text/text.h"
#include "retrieval/pdf/code_table.h"

namespace qelix::pdf {
namespace {

// Hands the reader a file's bytes and records the pictures it stores.
class TestHost : public draxil::ReaderHost {
 public:
  TestHost(std::string bytes, bool pictures) : bytes_(std::move(bytes)), pictures_(pictures) {}

  // Fails when unreadable is set or the file does not fit the capacity. An empty file copies
  // nothing and still succeeds.
  bool ReadDocument(uint8_t* buffer, uint32_t capacity) override {
    if (unreadable || bytes_.size() > capacity) return false;
    if (!bytes_.empty()) std::memcpy(buffer, bytes_.data(), bytes_.size());
    return true;
  }
  bool CanStorePictures() const override { return pictures_; }
  // Keeps every picture in call order; all_final stays true only if every call passed final.
  bool StorePicture(std::span<const uint8_t> picture, bool final) override {
    stored.emplace_back(picture.begin(), picture.end());
    all_final = all_final && final;
    return true;
  }

  bool unreadable = false;
  bool all_final = true;
  std::vector<std::vector<uint8_t>> stored;

 private:
  std::string bytes_;
  bool pictures_;
};

struct Result {
  int status = -1;
  std::string text;  // Windows-1251
  std::string name;  // the "Name" member, empty when missing
  int members = 0;
  uint32_t type = 0;
  int auto_pages = -1;
};

// The memset leaves every request field the reader does not set at zero. The buffer has one zero
// byte more than the file, so the text, read as a C string, stays terminated even when the reader
// fills all size bytes.
Result Read(TestHost& host, const std::string& bytes) {
  auto request = std::make_unique<draxil::RetrievalRequest>();
  std::memset(request.get(), 0, sizeof *request);
  std::vector<char> buffer(bytes.size() + 1, '\0');
  request->size = static_cast<uint32_t>(bytes.size());
  request->buffer = buffer.data();
  Result r;
  r.status = ReadPdf(*request, host);
  r.text = buffer.data();
  r.members = request->memberCount;
  // The title is taken only when it is the single member and that member is named "Name";
  // otherwise name stays empty.
  if (r.members == 1 && std::string(request->members[0].name) == "Name") r.name = request->members[0].value;
  r.type = request->typeCode;
  r.auto_pages = request->autoPages;
  return r;
}

Result Read(const std::string& bytes, bool pictures = false) {
  TestHost host(bytes, pictures);
  return Read(host, bytes);
}

std::string Fixture(const std::string& name) {
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  // A missing fixture opens a failed stream and reads as an empty string.
  std::ifstream in(std::string(root ? root : ".") + "/retrieval/pdf/tests/data/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Cp1251(const char* utf8) { return text::Utf8ToCp1251(utf8); }

TEST(ReadPdf, TwoPagesGiveTextMarkersAndTitle) {
  Result r = Read(Fixture("two_pages.pdf"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.type, draxil::kTypePdf);
  EXPECT_EQ(r.auto_pages, 0);
  EXPECT_EQ(r.text, "First page words second line   PG'R0000   Another page here   PG'R0001   ");
  EXPECT_EQ(r.members, 1);
  // The title follows TitleFromText: the three blanks around each marker become one, because a
  // blank is never added after a blank.
  EXPECT_EQ(r.name, "First page words second line PG'R0000 Another page here PG'R0001 ");

  Result groff = Read(Fixture("groff_two_pages.pdf"));
  size_t first = groff.text.find("   PG'R0000   ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(groff.text.find("search index answers"), std::string::npos);
  EXPECT_GT(groff.text.find("   PG'R0001   "), first);
  // Page order is checked by position: "Quarterly" lies before the first marker, "retention rules"
  // after it.
  EXPECT_LT(groff.text.find("Quarterly"), first);
  EXPECT_GT(groff.text.find("retention rules"), first);
}

TEST(ReadPdf, FixtureFeatures) {
  struct Case {
    const char* fixture;
    const char* expected;  // UTF-8, must appear in the text
  };
  const Case cases[] = {
      {"kerning.pdf", "Alpha Beta\tGammaDelta"},
      {"cyrillic_identity.pdf", "Пример текста\nРусскийe"},  // é keeps its letter
      {"hyphenated.pdf", "длина"},
      {"damaged_xref.pdf", "Offsets are wrong   PG'R0000   "},
      {"object_streams.pdf", "Hidden in object streams"},
      {"libreoffice_russian.pdf", "Поисковая система хранит документы и находит все формы слова в тексте."},
      // No /Encoding: the embedded compact font's own encoding puts "fi" at 140.
      {"compact_font_encoding.pdf", "that the office receives"},
      // Content and object streams under the PNG predictor.
      {"predictors.pdf", "Predicted rows decode   PG'R0000   "},
      // Every revision of the standard security handler, empty user password.
      {"encrypted_r2_rc4_40.pdf", "Sealed words come out   PG'R0000   "},
      {"encrypted_r3_rc4_128.pdf", "Sealed words come out   PG'R0000   "},
      {"encrypted_r4_aes_128.pdf", "Sealed words come out   PG'R0000   "},
      {"encrypted_r5_aes_256.pdf", "Sealed words come out   PG'R0000   "},
      {"encrypted_r6_aes_256.pdf", "Sealed words come out   PG'R0000   "},
  };
  for (const Case& c : cases) {
    Result r = Read(Fixture(c.fixture));
    EXPECT_EQ(r.status, 0);
    // On failure, the message prints the whole text converted back to UTF-8.
    EXPECT_NE(r.text.find(Cp1251(c.expected)), std::string::npos) << c.fixture << ": " << text::Cp1251ToUtf8(r.text);
  }
}

// PNG is recognised by its first four signature bytes, JPEG by its FF D8 start marker.
bool IsPng(const std::vector<uint8_t>& p) { return p.size() > 8 && std::memcmp(p.data(), "\x89PNG", 4) == 0; }
bool IsJpeg(const std::vector<uint8_t>& p) { return p.size() > 2 && p[0] == 0xFF && p[1] == 0xD8; }

TEST(ReadPdf, StoresImageXObjectsAndMarksThem) {
  const std::string file = Fixture("images.pdf");
  TestHost host(file, true);
  Result r = Read(host, file);
  // Im1 (8 x 8) and Im3 (16 x 16, drawn twice) are stored; the inline
  // 2 x 100 image and the 4 x 4 Im2 are not and get no marker.
  EXPECT_EQ(r.text, "Before HLNK00000000 Middle HLNK00000001  HLNK00000002 After   PG'R0000   ");
  ASSERT_EQ(host.stored.size(), 3u);
  EXPECT_TRUE(host.all_final);
  for (const auto& picture : host.stored) EXPECT_TRUE(IsPng(picture) || IsJpeg(picture));
  // The picture drawn twice is stored twice with identical bytes and gets two markers.
  EXPECT_EQ(host.stored[1], host.stored[2]);

  Result without = Read(file, false);
  // Without picture storage there are no markers, and the line breaks between the words stay.
  EXPECT_EQ(without.text, "Before\nMiddle\nAfter   PG'R0000   ");
}

TEST(ReadPdf, EncryptedFilesLockedDamagedAndCut) {
  Result locked = Read(Fixture("encrypted_user_password.pdf"), true);
  // A file that needs a user password still succeeds, but yields no text.
  EXPECT_EQ(locked.status, 0);
  EXPECT_EQ(locked.text, "");

  // The encrypted picture is stored like a plain one.
  const std::string file = Fixture("encrypted_r4_aes_128.pdf");
  TestHost host(file, true);
  EXPECT_NE(Read(host, file).text.find("Sealed words come out HLNK00000000 "), std::string::npos);
  EXPECT_EQ(host.stored.size(), 1u);

  // A damaged encryption dictionary (user key too short) locks the file
  // rather than handing out undecrypted bytes.
  std::string damaged = Fixture("encrypted_r3_rc4_128.pdf");
  size_t user = damaged.find("/U <");
  ASSERT_NE(user, std::string::npos);
  // Gives /U a one-byte value and moves the old key under an unused name /X.
  damaged.replace(user, 4, "/U <00>/X <");
  EXPECT_EQ(Read(damaged).text, "");

  // Cut before its cross-reference stream (which names the encryption
  // dictionary), an AES-256 file is still read: that dictionary is found
  // by its entries.
  std::string cut = Fixture("encrypted_r6_aes_256.pdf");
  // Keeps only the bytes before the cross-reference stream's "/Type /XRef".
  cut.resize(cut.find("/Type /XRef"));
  EXPECT_NE(Read(cut).text.find("Sealed words come out"), std::string::npos);
}

TEST(ReadPdf, PageTreeWalkKeepsPageNumbersAndInheritsResources) {
  // Page 2 has no content, page 3 takes its font from the page tree node;
  // an object without Type in Kids contributes nothing, a nested /Pages
  // node a blank after its pages.
  const std::string file =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R 9 0 R 5 0 R] /Resources << /Font << /F1 6 0 R >> >> >> endobj\n"
      "3 0 obj << /Type /Page /Contents 7 0 R >> endobj\n"
      "4 0 obj << /Type /Page >> endobj\n"
      "9 0 obj << /Contents 7 0 R >> endobj\n"
      "5 0 obj << /Type /Pages /Kids [8 0 R] >> endobj\n"
      "8 0 obj << /Type /Page /Contents 7 0 R >> endobj\n"
      "6 0 obj << /Type /Font /Subtype /Type1 /Encoding /PDFDocEncoding >> endobj\n"
      "7 0 obj << /Length 26 >> stream\nq (a) Tj /F1 9 Tf (b) Tj Q\nendstream endobj\n";
  // Only /Type /Page objects get a marker, so page 4 gets an empty PG'R0001 and object 9 gets
  // none. The page under the nested node is PG'R0002, followed by one extra blank.
  EXPECT_EQ(Read(file).text, "a   PG'R0000      PG'R0001   a   PG'R0002    ");
}

TEST(ReadPdf, FailsOnlyWithoutBufferOrBytes) {
  const std::string file = Fixture("two_pages.pdf");
  TestHost unreadable(file, false);
  unreadable.unreadable = true;
  // Status 2 when the host cannot hand over the bytes.
  EXPECT_EQ(Read(unreadable, file).status, 2);

  TestHost host(file, false);
  draxil::RetrievalRequest request{};
  request.size = static_cast<uint32_t>(file.size());
  // A request without a buffer also gives status 2, yet the type code is still set to PDF.
  EXPECT_EQ(ReadPdf(request, host), 2);
  EXPECT_EQ(request.typeCode, draxil::kTypePdf);

  // Data that is not a PDF is not an error: status 0, no text and one empty Name member.
  Result not_pdf = Read("Plain text, no PDF header\n1 0 obj << >> endobj\n");
  EXPECT_EQ(not_pdf.status, 0);
  EXPECT_EQ(not_pdf.text, "");
  EXPECT_EQ(not_pdf.members, 1);
  EXPECT_EQ(not_pdf.name, "");
}

std::string Deflate(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  // compress writes the real length back into size, and out is trimmed to it.
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
  out.resize(size);
  return out;
}

// A one-page document around a content stream and extra objects.
std::string Document(const std::string& content, const std::string& extra = "", const std::string& font = "") {
  // /Length is taken from content.size(). Object 5 is a plain Type1 font unless font replaces it,
  // and extra is appended at the end.
  return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n"
         "3 0 obj << /Type /Page /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
         "4 0 obj << /Length " + std::to_string(content.size()) + " >> stream\n" + content + "\nendstream endobj\n" +
         (font.empty() ? "5 0 obj << /Type /Font /Subtype /Type1 >> endobj\n" : font) + extra;
}

TEST(ReadPdf, OnlyType0FontsTakeTwoByteCodes) {
  const std::string type0 =
      "5 0 obj << /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 6 0 R >> endobj\n"
      "6 0 obj << >> stream\n1 beginbfchar <0001> <0416> endbfchar\nendstream endobj\n";
  // With Type0 and Identity-H, both the literal "\000\001" and the hex <0001> are the two-byte
  // code 1, which the bfchar maps to U+0416.
  EXPECT_EQ(Read(Document("BT /F1 10 Tf (\\000\\001) Tj <0001> Tj ET", "", type0)).text,
            Cp1251("ЖЖ   PG'R0000   "));
  const std::string custom = "5 0 obj << /Type /Font /Subtype /Type1 /Encoding /Custom >> endobj\n";
  // A Type1 font reads <4142> one byte per code, giving A and B.
  EXPECT_EQ(Read(Document("BT /F1 10 Tf <4142> Tj (C) Tj ET", "", custom)).text, "ABC   PG'R0000   ");
}

TEST(ReadPdf, HostileInputGivesPartialTextWithinLimits) {
  // 64 MiB of blanks shrinks to a small deflated stream, which the third case draws three times.
  std::string bomb = Deflate(std::string(64 << 20, ' '));
  const std::string cases[] = {
      // A page tree that contains itself, and a page listed twice.
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [2 0 R 3 0 R 3 0 R 1 0 R] >> endobj\n"
      "3 0 obj << /Type /Page /Contents 4 0 R >> endobj\n4 0 obj << /Length 4 0 R >> stream\nBT (x) Tj ET\nendstream endobj\n",
      // A length that runs past the end of the file.
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n"
      "3 0 obj << /Type /Page /Contents 4 0 R >> endobj\n4 0 obj << /Length 99999999999 >> stream\nBT (y) Tj ET",
      // A content stream inflating to 64 MB of blanks, drawn three times.
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n"
      "3 0 obj << /Type /Page /Contents [4 0 R 4 0 R 4 0 R] >> endobj\n4 0 obj << /Length " +
          std::to_string(bomb.size()) + " /Filter /FlateDecode >> stream\n" + bomb + "\nendstream endobj\n",
      // A ToUnicode map of many full ranges, and one of garbage.
      Document("BT /F1 10 Tf <0041> Tj ET", std::string("6 0 obj << >> stream\n") + "beginbfrange\n" +
                   [] { std::string s; for (int i = 0; i < 200; ++i) s += "<0000> <FFFF> <0041>\n"; return s; }() +
                   "endbfrange\nendstream endobj\n",
               "5 0 obj << /Type /Font /Subtype /Type0 /ToUnicode 6 0 R >> endobj\n"),
      Document("BT /F1 10 Tf (abc) Tj ET", "6 0 obj << >> stream\nbeginbfchar <41 <42> ] [ endbfrange <0 <\nendstream endobj\n",
               "5 0 obj << /Type /Font /ToUnicode 6 0 R /Widths 7 0 R /FirstChar -5 /W [1 [2 >> endobj\n7 0 obj 7 0 R endobj\n"),
      // A form that draws itself.
      Document("/Fm1 Do", "6 0 obj << /Type /XObject /Subtype /Form /Resources << /XObject << /Fm1 6 0 R >> "
                          "/Font << /F1 5 0 R >> >> /Length 27 >> stream\nBT /F1 9 Tf (f) Tj ET /Fm1 Do\nendstream endobj\n"),
      // Deep nesting in a dictionary.
      "%PDF-1.4\n1 0 obj " + std::string(100000, '<') + " endobj\n",
  };
  for (const std::string& file : cases) {
    Result r = Read(file, true);
    EXPECT_EQ(r.status, 0);
    // Each case must still succeed, and its text may be no longer than the input file.
    EXPECT_LE(r.text.size(), file.size());
  }
}

TEST(ReadPdf, EveryTruncationOfAFixtureIsRead) {
  const std::string file = Fixture("images.pdf");
  // Tries every seventh prefix length, starting with the empty file.
  for (size_t length = 0; length <= file.size(); length += 7) {
    Result r = Read(file.substr(0, length), true);
    EXPECT_EQ(r.status, 0);
  }
}

// The words of a Windows-1251 text, apostrophes and marks left out.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The appended blank flushes the last word. Words starting with "pg" or "hlnk" are dropped so
  // the markers never count.
  for (char c : text + " ") {
    if (text::IsWordChar1251(static_cast<uint8_t>(c)) && c != '\'') {
      word += static_cast<char>(text::ToLower1251(static_cast<uint8_t>(c)));
    } else if (!word.empty()) {
      if (word.rfind("pg", 0) != 0 && word.rfind("hlnk", 0) != 0) words.push_back(word);
      word.clear();
    }
  }
  return words;
}

size_t CommonSubsequence(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A longest common subsequence table of (a+1) by (b+1) counts, filled row by row; the last cell
  // is the length.
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

TEST(ReadPdf, AgreesWithPdftotextWordByWord) {
  // pdftotext is run as a shell command, so without it the test is skipped.
  if (std::system("pdftotext -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  const char* root = std::getenv("QELIX_SOURCE_DIR");
  const std::string dir = std::string(root ? root : ".") + "/retrieval/pdf/tests/data/";
  for (const char* name : {"two_pages.pdf", "kerning.pdf", "cyrillic_identity.pdf", "hyphenated.pdf",
                           "damaged_xref.pdf", "object_streams.pdf", "images.pdf", "groff_two_pages.pdf",
                           "libreoffice_russian.pdf", "encrypted_r3_rc4_128.pdf", "encrypted_r6_aes_256.pdf"}) {
    std::string command = "pdftotext -q -enc UTF-8 '" + dir + name + "' -";
    std::string peer;
    // If popen fails, peer stays empty and the ASSERT below reports the file.
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) peer.append(buffer, n);
      pclose(pipe);
    }
    std::string folded;  // Latin letters with diacritics bare, as our text has them
    for (char32_t cp : text::Utf8ToUtf32(peer)) {
      // Code points 0xC0 through 0x17F go through UnicodeToText as the reader's own text would.
      // Everything else is re-encoded as UTF-8, then converted to Windows-1251 with blanks for
      // unmapped characters.
      if (cp >= 0xC0 && cp <= 0x17F) {
        folded += UnicodeToText(cp).view();
      } else {
        text::AppendUtf8(folded, cp);
      }
    }
    std::vector<std::string> theirs = Words(text::FromUtf8(text::CodePage::kCp1251, folded, ' '));
    std::vector<std::string> ours = Words(Read(Fixture(name)).text);
    ASSERT_FALSE(theirs.empty()) << name;
    // At least 95% of pdftotext's words must appear in the same order in ours; for 200 of theirs,
    // 190 must match.
    EXPECT_GE(CommonSubsequence(ours, theirs) * 100, theirs.size() * 95) << name;
  }
}

}  // namespace
}  // namespace qelix::pdf
