// The formats the mail store is read from: header blocks, mbox "From "
// lines and quoting, Thunderbird's profiles.ini, and the texts of a listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "retrieval/mail/folder_tree.h"
#include "retrieval/mail/header_fields.h"
#include "retrieval/mail/letter_text.h"
#include "retrieval/mail/mbox_format.h"
#include "retrieval/mail/message_entry.h"
#include "retrieval/mail/profiles_ini.h"
#include "retrieval/mail/tests/mail_test_util.h"

namespace qelix::mail {
namespace {

using testing::W;

TEST(HeaderEnd, FoundAtTheBlankLineOrTheFirstLineThatIsNoField) {
  struct Case {
    std::string bytes;
    HeaderEnd::Kind kind;
    size_t length, bodyStart;
  } cases[] = {
      {"A: 1\nB: 2\n\nbody\n", HeaderEnd::kFound, 10, 11},
      {"A: 1\r\n  folded\r\n\r\nbody", HeaderEnd::kFound, 16, 18},
      // No blank line: the body starts at the first line that is no field.
      {"Subject: x\nThis line is body text.\n", HeaderEnd::kFound, 11, 11},
      {"Name : spaced\n\n", HeaderEnd::kFound, 14, 15},
      {"\nbody only\n", HeaderEnd::kFound, 0, 1},
      {" starts folded\n", HeaderEnd::kFound, 0, 0},
      {"A: 1\nB: no line end yet", HeaderEnd::kNeedMore, 0, 0},
  };
  for (const Case& c : cases) {
    const HeaderEnd end = FindHeaderEnd(c.bytes);
    EXPECT_EQ(end.kind, c.kind) << c.bytes;
    EXPECT_EQ(end.length, c.length) << c.bytes;
    EXPECT_EQ(end.bodyStart, c.bodyStart) << c.bytes;
  }
  std::string huge = "X-Big: ";
  huge.append(100, 'a');
  huge += "\n";
  std::string many;
  while (many.size() < 2000) many += huge;
  EXPECT_EQ(FindHeaderEnd(many + "\nbody", 1000).kind, HeaderEnd::kTooLong);
  EXPECT_EQ(FindHeaderEnd(std::string(3000, 'a'), 1000).kind, HeaderEnd::kTooLong);
}

TEST(HeaderEnd, FieldsAreUnfolded) {
  std::vector<std::pair<std::string, std::string>> fields;
  ForEachField("Subject:  one\r\n two\r\nbroken line\nTo:a@b\n\tc@d\n", [&](std::string_view n, std::string_view v) {
    fields.emplace_back(n, v);
  });
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{{"Subject", "one two"}, {"To", "a@b\tc@d"}}));
}

TEST(Mbox, EnvelopeLinesAndQuoting) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    const char* line;
    int64_t time;  // -1: not an envelope line
  } cases[] = {
      {"From - Mon Mar  4 10:00:00 2024", 1709546400},
      {"From MAILER-DAEMON Fri Jul  8 12:08:34 2011", 1310126914},
      {"From a@b.c Sat Jan 03 01:05 1996", 820631100},
      {"From a@b.c Thu Mar 14 10:12:52 +0300 2023", 1678788772},
      {"From here on we walk.", -1},
      {"From me Mon to Fri at 10:00", -1},
      {"From me Mon Foo 4 10:00:00 2024", -1},
      {">From - Mon Mar  4 10:00:00 2024", -1},
  };
  for (const Case& c : cases) {
    const std::optional<int64_t> t = EnvelopeTime(c.line);
    EXPECT_EQ(t.value_or(-1), c.time) << c.line;
    EXPECT_EQ(StartsMessage(c.line), c.time >= 0) << c.line;
  }

  std::string body = ">From a\n>>From b\n>From\n> From c\nFrom d\n>From ";
  UnquoteFromLines(&body);
  EXPECT_EQ(body, "From a\n>From b\n>From\n> From c\nFrom d\nFrom ");
}

TEST(ProfilesIni, TheInstallationsDefaultThenTheDefaultProfile) {
  const std::string general = "[General]\nStartWithLastProfile=1\n";
  const std::string profiles =
      "[Profile1]\nName=old\nIsRelative=1\nPath=Profiles/old\nDefault=1\n\n"
      "[Profile0]\r\nName=main\r\nIsRelative=1\r\nPath=Profiles/main\r\n";
  EXPECT_EQ(DefaultProfile("[Install123]\nDefault=Profiles/main\n" + profiles, "/h/.tb"), "/h/.tb/Profiles/main");
  EXPECT_EQ(DefaultProfile(general + profiles, "/h/.tb"), "/h/.tb/Profiles/old");
  EXPECT_EQ(DefaultProfile("[Profile0]\nIsRelative=0\nPath=/mail/profile\n", "/h/.tb"), "/mail/profile");
  EXPECT_EQ(DefaultProfile("[Install9]\nDefault=/abs/p\n", "/h/.tb"), "/abs/p");
  EXPECT_EQ(DefaultProfile(general, "/h/.tb"), std::nullopt);
}

TEST(ListingTexts, MailboxesDatesAndSentFolders) {
  EXPECT_EQ(FormatMailbox("Anna", "anna@example.org"), "Anna <anna@example.org>");
  EXPECT_EQ(FormatMailbox("ivan@example.org", "Ivan@Example.org"), "ivan@example.org");
  EXPECT_EQ(FormatMailbox("", "bob@example.org"), "bob@example.org");
  EXPECT_EQ(FormatMailbox("Group", ""), "Group");
  setenv("TZ", "MSK-3", 1);
  tzset();
  // 2024-03-04 22:30 UTC is already Tuesday in Moscow.
  EXPECT_EQ(FormatLongTime(1709591400), "Tuesday, March 05, 2024 - 01:30");
  EXPECT_EQ(FormatDate(1709591400), "March 05, 2024");
  setenv("TZ", "UTC", 1);
  tzset();
  for (const char* name : {"Sent", "SENT ITEMS", "Sent Messages", "sent-mail", "Sent Mail"})
    EXPECT_TRUE(IsSentFolderName(name)) << name;
  EXPECT_TRUE(IsSentFolderName(W("Отправленные")));
  EXPECT_FALSE(IsSentFolderName("Sentinel"));
  EXPECT_FALSE(IsSentFolderName("Inbox"));
}

TEST(ListingTexts, LongSubjectsAreCutAndControlBytesBlanked) {
  setenv("TZ", "UTC", 1);
  tzset();
  StoredMessage message;
  message.header = "Received: by x; Mon, 04 Mar 2024 09:00:00 +0000\nFrom: A <a@b.c>\nSubject: " +
                   std::string(300, 's') + "\nDate: Mon, 04 Mar 2024 08:00:00 +0000\n";
  message.bodyBytes = 10;
  const MessageEntry e = MakeEntry("Inbox", false, 41, message);
  EXPECT_EQ(e.subject.size(), 250u);
  EXPECT_EQ(e.displayName, "Inbox/42. \"" + std::string(189, 's') + ".txt");
  EXPECT_EQ(e.size, e.headerBlock.size() + 10);

  message.header = "From: A <a@b.c>\nSubject: =?utf-8?q?tab=09and=0Abreak?=\n";
  EXPECT_EQ(MakeEntry("Inbox", false, 0, message).subject, "tab and break");
}

// The body and attachment names come from the Content- fields of the top
// level wherever they stand, folded or not, whatever the other fields hold;
// a header that is not plainly well-formed is read as well.
TEST(LetterBody, ContentFieldsAmongOtherFields) {
  const std::string body =
      "--b\nContent-Type: text/plain; charset=koi8-r\n\n\xF0\xD2\xC9\xD7\xC5\xD4\n"
      "--b\nContent-Type: text/html\n\n<p>other</p>\n"
      "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=a.bin\n\nxx\n"
      "--b--\n";
  const char* headers[] = {
      "Subject: one\nContent-Type: multipart/mixed;\n boundary=\"b\"\nTo: x@example.org\n\n",
      // CR LF lines; a continuation of another field that looks like a Content- field
      "Received: from a\r\n\tContent-Type: text/html\r\nCONTENT-TYPE: multipart/mixed; boundary=b\r\n\r\n",
      // not plainly well-formed: a blank before a colon, an mbox "From " line
      "Subject : one\nContent-Type: multipart/mixed; boundary=b\n\n",
      "From someone Mon Mar  4 09:05:00 2024\nContent-Type: multipart/mixed; boundary=b\n\n",
  };
  MessageEntry entry;
  entry.isLetter = true;
  entry.headerBlock = "Letter\n";
  entry.size = 1000;
  for (const char* header : headers) {
    EXPECT_EQ(LetterText(entry, header + body), "Letter\n\xCF\xF0\xE8\xE2\xE5\xF2\n\na.bin\n") << header;
  }
  // Without a Content-Type the body is plain text, whatever another field's
  // continuation line says.
  EXPECT_EQ(LetterText(entry, "X-Note: a\n Content-Type: text/html\n\n<p>x</p>\n"), "Letter\n<p>x</p>\n");
}

}  // namespace
}  // namespace qelix::mail
