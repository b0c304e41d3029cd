// The "mail:" source as callers of the retrieval library see it: the find
// exports list the letters, RetrieveText reads the current one, and a mail
// path that still names a letter reads and opens as that letter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "common/draxil/doc_types.h"
#include "retrieval/api/exports.h"
#include "retrieval/api/read_file.h"
#include "retrieval/mail/tests/mail_test_util.h"

namespace qelix::mail {
namespace {

using draxil::FindItem;
using testing::Fixture;
using testing::W;

// 100 ns units since 1601 of a wall-clock time given as seconds since 1970.
uint64_t Ticks(int64_t wallSeconds) { return static_cast<uint64_t>(wallSeconds + 11644473600LL) * 10000000ULL; }
// Joins the two 32-bit halves of a FileTime into one 100 ns count, so it compares directly with
// Ticks(wallSeconds).
uint64_t Ticks(const draxil::FileTime& t) { return (static_cast<uint64_t>(t.high) << 32) | t.low; }

// Each test uses the profile fixture as HOME with XDG_DATA_HOME unset, so the store candidates
// derive from the fixture, and TMPDIR points at scratch space for opened copies.
class MailExports : public testing::MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    setenv("HOME", Fixture("thunderbird").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    setenv("TMPDIR", scratch_.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  // Builds a retrieval request for the item's mail path with a buffer one byte larger than its
  // size, so the text comes back null-terminated; "<failed>" marks a nonzero result.
  static std::string Retrieve(const FindItem& item, int handle, uint32_t flags, uint32_t* type) {
    draxil::RetrievalRequest request{};
    draxil::CopyField(request.path, sizeof request.path, "mail:/" + std::string(item.name));
    std::vector<char> buffer(item.sizeLow + 1, '\0');
    request.size = item.sizeLow;
    request.buffer = buffer.data();
    request.findHandle = handle;
    if (RetrieveText(&request, flags) != 0) return "<failed>";
    *type = request.typeCode;
    return buffer.data();
  }
};

const char* kFirst = "Inbox/1. \"Отчёт о ремонте\" from Пётр Петров <petrov@example.ru> (March 04, 2024).txt";
const char* kSent = "Sent/1. \"Re: Отчёт о ремонте\" to Пётр Петров <petrov@example.ru>, anna@example.org (March 05, 2024).txt";

TEST_F(MailExports, FindExportsListTheLettersAndRetrieveTextReadsThem) {
  // Fixing the zone at UTC+3 makes the listed dates and the header block's clock deterministic.
  setenv("TZ", "MSK-3", 1);
  tzset();
  FindItem item;
  const int handle = FindFirstFileAdv("MAIL:", &item, nullptr, 0);
  ASSERT_GE(handle, draxil::kFirstHandle);
  EXPECT_EQ(item.name, W(kFirst));
  EXPECT_EQ(item.attributes, 0u);
  // Written 09:05 and delivered 09:06:10 UTC: the items carry Moscow time.
  EXPECT_EQ(Ticks(item.creationTime), Ticks(1709543100 + 3 * 3600));
  // Item times are local wall-clock values: the written time plus the zone's 3 hours, and the last
  // write time repeats it.
  EXPECT_EQ(Ticks(item.lastWriteTime), Ticks(item.creationTime));
  // The last access time carries the delivery time, 70 s after the written time.
  EXPECT_EQ(Ticks(item.lastAccessTime), Ticks(1709543170 + 3 * 3600));

  uint32_t type = 0;
  const std::string text = Retrieve(item, handle, draxil::kDetectCodePage, &type);
  EXPECT_EQ(type, draxil::kTypeText);
  // The clean-up folds the letters with diaeresis and normalises line breaks.
  EXPECT_EQ(text, W("Letter \"Отчет о ремонте\"\nFrom: Петр Петров <petrov@example.ru>\n"
                    "Received: Monday, March 04, 2024 - 12:06\nBy: Me <me@example.org>\nFolder: Inbox\n\n"
                    "******\nСадовники поливали яблони у реки.\nFrom the garden, with love.\n>From a quoted line.\n"));

  // Counting starts with the item that FindFirstFileAdv returned.
  std::vector<std::string> names{item.name};
  while (FindNextFileAdv(handle, &item) == 1) {
    names.emplace_back(item.name);
    // The eighth item listed is the deleted message, and reading it with a zero-size buffer still
    // returns 1.
    if (names.size() == 8) {
      // The deleted message: no size, no creation time, no text.
      EXPECT_EQ(item.sizeLow, 0u);
      EXPECT_EQ(Ticks(item.creationTime), 0u);
      char none = 'x';
      EXPECT_EQ(ReadFileToBufferFromFF(handle, &none, 0), 1);
    }
  }
  // Thirteen items in all, with the sent reply twelfth.
  EXPECT_EQ(names.size(), 13u);
  EXPECT_EQ(names[11], W(kSent));
  EXPECT_EQ(FindCloseAdv(handle), 1);
}

TEST_F(MailExports, AMailPathReadsAsItsLetterWhileTheStoreHoldsIt) {
  const std::string path = "mail:/" + W(kSent);
  uint32_t length = 0;
  // The first call, with a null buffer, reports the length needed; the second fills the text.
  ASSERT_EQ(ReadFileToBufferAdv(path.c_str(), nullptr, &length), 1);
  std::string text(length, '\0');
  ASSERT_EQ(ReadFileToBufferAdv(path.c_str(), text.data(), &length), 1);
  EXPECT_TRUE(text.starts_with(W("Letter \"Re: Отчёт о ремонте\"\nTo: "))) << text;
  EXPECT_TRUE(text.ends_with(W("Спасибо, отчёт получил.\r\n"))) << text;
  // Backslashes and the placeholder for what is not there (any more).
  std::string backslashed = "mail:\\" + W(kSent);
  backslashed[backslashed.find('/')] = '\\';
  // A path with its separator written as a backslash still reads.
  EXPECT_EQ(ReadFileToBufferAdv(backslashed.c_str(), nullptr, &length), 1);
  // A row past the folder's end, the bare root and the deleted row each give result 0 and the same
  // 23-byte placeholder text.
  for (std::string absent : {"mail:/Sent/2. \"Re: x\" to y (March 05, 2024).txt", "mail:", "mail:/Inbox/8. \"Removed\" to  (March 10, 2024).txt"}) {
    char buffer[64] = {};
    length = sizeof buffer;
    EXPECT_EQ(ReadFileToBufferAdv(absent.c_str(), buffer, &length), 0) << absent;
    EXPECT_EQ(length, 23u);
    EXPECT_STREQ(buffer, "This is the mail file!\n");
  }

  std::vector<std::string> opened;
  // Opening writes a copy of the letter into a per-user folder under TMPDIR, named after its
  // listing line with "[Copy]" before ".txt", and hands that path to the callback.
  draxil::OpenItem(path.c_str(), [&](const std::string& p) { opened.push_back(p); });
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], scratch_.path() + "/qelix-" + std::to_string(getuid()) +
                           "/KVRTM/1. \"Re: Отчёт о ремонте\" to Пётр Петров <petrov@example.ru>, anna@example.org "
                           "(March 05, 2024)[Copy].txt");
  EXPECT_EQ(draxil::testing::ReadFile(opened[0]), text);
}

// String ids 2, 6 and 5 of the table must carry the same formats that mail_texts.h defines.
TEST_F(MailExports, HeaderBlockStringsAreInTheStringTable) {
  char text[256];
  ASSERT_GT(DraxilLoadString(2, text, sizeof text), 0);
  EXPECT_STREQ(text, "Letter \"%s\"\nFrom: %s\nReceived: %s\nBy: %s\nFolder: %s\n\n******\n");
  ASSERT_GT(DraxilLoadString(6, text, sizeof text), 0);
  EXPECT_STREQ(text, "Letter \"%s\"\nTo: %s\nWritten: %s\nBy: %s\nFolder: %s\n\n******\n");
  ASSERT_GT(DraxilLoadString(5, text, sizeof text), 0);
  EXPECT_STREQ(text, "%d. \"%s\" to %s (%s)");
}

}  // namespace
}  // namespace qelix::mail
