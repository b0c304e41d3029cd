// RetrieveText from end to end: dispatch, clean-up order, members and
// description files, failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "retrieval/api/exports.h"
#include "retrieval/api/tests/test_util.h"

namespace qelix::draxil {
namespace {

using testing::Iconv;
using testing::ScratchFolder;
using testing::W;
using testing::WriteFile;

// A request standing on the enumeration of one file, as the creator makes it.
class Retrieval {
 public:
  // Prepares a request the way a caller does: a zeroed request, the path copied in, an enumeration
  // opened on the file to learn its size, a buffer of size + 1, and the handle stored. The
  // destructor closes the enumeration.
  explicit Retrieval(const std::string& path) : request_(std::make_unique<RetrievalRequest>()) {
    std::memset(request_.get(), 0, sizeof(RetrievalRequest));
    CopyField(request_->path, kPathSize, path);
    FindItem item;
    handle_ = FindFirstFileAdv(path.c_str(), &item, nullptr, 0);
    request_->size = item.sizeLow;
    // The extra byte holds the NUL the reader writes after the text.
    buffer_.assign(request_->size + 1, '\0');
    request_->buffer = buffer_.data();
    request_->findHandle = handle_;
  }
  ~Retrieval() { FindCloseAdv(handle_); }

  int Run(uint32_t flags) { return RetrieveText(request_.get(), flags); }
  RetrievalRequest& request() { return *request_; }
  std::string text() const { return request_->buffer; }
  std::string Member(const std::string& name) const {
    for (int i = 0; i < request_->memberCount; ++i)
      if (name == request_->members[i].name) return request_->members[i].value;
    return "<none>";
  }

 private:
  std::unique_ptr<RetrievalRequest> request_;
  std::string buffer_;
  int handle_ = 0;
};

TEST(RetrieveText, PlainTextRunsEveryCleanUpStep) {
  ScratchFolder dir;
  // CP866 text with CRLF breaks, two blank lines, a word hyphenated across a break, and "Mосква",
  // whose first letter is a Latin M.
  std::string dos = Iconv("Глава первая\r\n\r\n\r\nВ этом при-\r\nмере город Mосква стоит "
                          "на реке, и жители его ходят по улицам.\r\n", "CP866");
  WriteFile(dir / "chapter.TXT", dos);
  Retrieval r(dir / "chapter.TXT");
  // With all three flags, the code page is detected and converted to Windows-1251, the hyphenated
  // word is joined, the mixed word gets a Cyrillic M, and the run of blank lines shrinks to one.
  ASSERT_EQ(r.Run(kDetectCodePage | kJoinHyphenated | kRepairMixedWords), 0);
  EXPECT_EQ(r.text(), W("Глава первая\n\nВ этом примере город Москва стоит на реке, и жители "
                        "его ходят по улицам.\n"));
  // ReadPlainText sets the type code and autoPages.
  EXPECT_EQ(r.request().typeCode, 0x10103u);
  EXPECT_EQ(r.request().autoPages, 1);
  ASSERT_EQ(r.request().memberCount, 1);
  EXPECT_STREQ(r.request().members[0].name, "Name");
  // Short lines join until 45 bytes are passed; the next break ends the title.
  EXPECT_EQ(r.Member("Name"), W("Глава первая В этом примере город Москва стоит на реке, и жители "
                                "его ходят по улицам."));
}

TEST(RetrieveText, FlagsOffLeaveTheTextAlone) {
  ScratchFolder dir;
  std::string koi = Iconv("при-\nмер", "KOI8-R");
  WriteFile(dir / "a.txt", koi + "\r\n");
  Retrieval r(dir / "a.txt");
  // With no flags, the KOI8-R bytes and the hyphen stay as they are, and only CRLF becomes LF.
  ASSERT_EQ(r.Run(0), 0);
  EXPECT_EQ(r.text(), koi + "\n");  // only line breaks (and letter folding) always run
}

TEST(RetrieveText, Utf8TextBecomesWindows1251) {
  ScratchFolder dir;
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"Привет, мир\r\n", W("Привет, мир\n")},
      {"\xEF\xBB\xBFplain", "plain"},               // the byte-order mark goes
      {W("Привет, мир"), W("Привет, мир")},           // single-byte text stays
      {"caf\xC3\xA9 \xC3", "caf\xC3\xA9 \xC3"},      // broken UTF-8 stays
      {"日本", "??"},                                  // letters the page lacks
  };
  for (const Case& c : cases) {
    WriteFile(dir / "u.txt", c.bytes);
    Retrieval r(dir / "u.txt");
    ASSERT_EQ(r.Run(0), 0);  // the reader converts, whatever the flags
    EXPECT_EQ(r.text(), c.text) << c.bytes;
  }
}

// The folder's .dscr is read first and the file's own .dscr after it, so a later key wins: Author
// X becomes Y.
TEST(RetrieveText, DescriptionFilesOverrideInOrder) {
  ScratchFolder dir;
  // Lines with no '=', an empty key or an empty value produce no member.
  WriteFile(dir / "docs/.dscr", "Author=X\nTopic=rivers\nbroken line\n=novalue\nnokey=\n");
  WriteFile(dir / "docs/river.txt", "Text about rivers.");
  WriteFile(dir / "docs/river.txt.dscr", "Author=Y\r\nName=River notes\n" + std::string(40, 'K') +
                                             "=" + std::string(300, 'v') + "\n");
  Retrieval r(dir / "docs/river.txt");
  ASSERT_EQ(r.Run(0), 0);
  EXPECT_EQ(r.Member("Author"), "Y");
  EXPECT_EQ(r.Member("Topic"), "rivers");
  EXPECT_EQ(r.Member("Name"), "River notes");
  // A 40-character key is cut to 31 characters and a 300-character value to 259.
  EXPECT_EQ(r.Member(std::string(31, 'K')), std::string(259, 'v'));
  EXPECT_EQ(r.Member("nokey"), "<none>");
  // Author, Topic, Name and the long key make 4 members.
  EXPECT_EQ(r.request().memberCount, 4);
}

// RetrieveText answers 1 for every failure, including the cases where the reader itself answers 2,
// such as a null buffer.
TEST(RetrieveText, FailuresAnswerOne) {
  ScratchFolder dir;
  WriteFile(dir / "noext", "text");
  WriteFile(dir / "a.xyz", "text");
  WriteFile(dir / "gone.txt", "text");
  // A name with no extension, or with an extension no reader claims, has no reader.
  EXPECT_EQ(Retrieval(dir / "noext").Run(0), 1);
  EXPECT_EQ(Retrieval(dir / "a.xyz").Run(0), 1);
  {
    Retrieval vanished(dir / "gone.txt");
    // Removing the file after the enumeration is open makes the read itself fail.
    std::filesystem::remove(dir / "gone.txt");
    EXPECT_EQ(vanished.Run(0), 1);
  }
  {
    WriteFile(dir / "b.txt", "text");
    Retrieval noBuffer(dir / "b.txt");
    noBuffer.request().buffer = nullptr;
    EXPECT_EQ(noBuffer.Run(0), 1);
  }
  {
    WriteFile(dir / "c.txt", "text");
    Retrieval longPath(dir / "c.txt");
    // The path field is filled to the end with no NUL, and the request is refused.
    std::memset(longPath.request().path, 'a', kPathSize);  // no terminating NUL
    EXPECT_EQ(longPath.Run(0), 1);
  }
  EXPECT_EQ(RetrieveText(nullptr, 0), 1);
}

}  // namespace
}  // namespace qelix::draxil
