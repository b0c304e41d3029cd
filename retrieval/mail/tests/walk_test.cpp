// Walking damaged and changing stores: every message that can be taken is
// listed, the rest is skipped or cut and logged, and reading never gives
// another message's text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "retrieval/mail/folder_cursor.h"
#include "retrieval/mail/tests/mail_test_util.h"

namespace qelix::mail {
namespace {

using draxil::testing::ReadFile;
using draxil::testing::WriteFile;

class Walk : public testing::MailTest {
 protected:
  // A store that is a folder of mbox files, named by the setting.
  std::unique_ptr<MailSource> OpenStore() {
    return MailSource::Open({"", "", "", scratch_ / "store"});
  }
  std::vector<std::string> Subjects(MailSource& source) {
    std::vector<std::string> subjects;
    for (const MessageEntry& e : ListAll(source)) subjects.push_back(e.subject);
    return subjects;
  }
};

std::string Message(const std::string& subject, const std::string& body = "body\n") {
  return "From - Mon Mar  4 10:00:00 2024\nFrom: a@b.c\nSubject: " + subject + "\n\n" + body + "\n";
}

TEST_F(Walk, DamagedMboxMessagesAreSkippedOrCut) {
  std::string bigHeader = "From - Mon Mar  4 10:00:00 2024\nSubject: big\n";
  while (bigHeader.size() < 10'000'000) bigHeader += "X-Filler: " + std::string(200, 'f') + "\n";
  WriteFile(scratch_ / "store/Inbox",
            Message("first") +
                // No blank line after the header: the body starts at its first line.
                "From - Mon Mar  4 10:00:00 2024\nSubject: no blank line\nThis is body text.\n\n" +
                // A body line that starts with "From " but is no envelope line.
                Message("unquoted", "From here on\nand\n\nFrom me to you\n") +
                bigHeader + "\nbody of the big one\n\n" + Message("after the big one") +
                // The file ends inside the last header.
                "From - Mon Mar  4 10:00:00 2024\nSubject: truncated\nTo: x@");
  std::unique_ptr<MailSource> source = OpenStore();
  ASSERT_TRUE(source);
  EXPECT_EQ(Subjects(*source),
            (std::vector<std::string>{"first", "no blank line", "unquoted", "after the big one", "truncated"}));
  const std::string log = Log();
  EXPECT_NE(log.find("is skipped: its header is longer than 1048576 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("ends inside its header; the header is cut there"), std::string::npos) << log;

  source = OpenStore();
  MessageEntry e;
  std::string text;
  ASSERT_TRUE(source->Next(&e) && source->Next(&e) && source->CurrentText(&text));
  EXPECT_TRUE(text.ends_with("******\nThis is body text.\n")) << text;
  ASSERT_TRUE(source->Next(&e) && source->CurrentText(&text));
  EXPECT_TRUE(text.ends_with("******\nFrom here on\nand\n\nFrom me to you\n")) << text;
}

TEST_F(Walk, AFolderThatCannotBeReadIsPassedOver) {
  WriteFile(scratch_ / "store/Inbox", Message("kept"));
  WriteFile(scratch_ / "store/Lost", Message("lost"));
  WriteFile(scratch_ / "store/Zoo", Message("also kept"));
  std::unique_ptr<MailSource> source = OpenStore();
  ASSERT_TRUE(source);
  unlink((scratch_ / "store/Lost").c_str());
  EXPECT_EQ(Subjects(*source), (std::vector<std::string>{"kept", "also kept"}));
  EXPECT_NE(Log().find("Mail folder " + scratch_ / "store/Lost is skipped: No such file or directory"),
            std::string::npos)
      << Log();
}

TEST_F(Walk, AChangedMessageIsNotReadAsAnother) {
  WriteFile(scratch_ / "store/Inbox", Message("one") + Message("two", std::string(3 << 20, 'b') + "\n"));
  MailFolder inbox;
  inbox.location = scratch_ / "store/Inbox";
  inbox.format = FolderFormat::kMbox;
  std::string error;
  std::unique_ptr<FolderCursor> cursor = OpenFolder(inbox, &error);
  ASSERT_TRUE(cursor) << error;
  StoredMessage message;
  MessageLocation one, two;
  ASSERT_TRUE(cursor->Next(&message, &one) && cursor->Next(&message, &two));
  // The walk no longer holds all of the big second message: it is read.
  std::string bytes;
  EXPECT_FALSE(cursor->CurrentBytes(&bytes));
  ASSERT_TRUE(ReadStoredMessage(two, &bytes));
  EXPECT_EQ(bytes, "From: a@b.c\nSubject: two\n\n" + std::string(3 << 20, 'b') + "\n");
  // The client rewrote the file (compacted it): the second message moved.
  WriteFile(scratch_ / "store/Inbox", Message("two"));
  EXPECT_FALSE(ReadStoredMessage(two, &bytes));
  // Rewritten in place with another header of the same length.
  WriteFile(scratch_ / "store/Inbox", Message("owt") + Message("one"));
  EXPECT_FALSE(ReadStoredMessage(one, &bytes));
  WriteFile(scratch_ / "store/Inbox", Message("one") + Message("two"));
  ASSERT_TRUE(ReadStoredMessage(one, &bytes));
  EXPECT_EQ(bytes, "From: a@b.c\nSubject: one\n\nbody\n");
}

TEST_F(Walk, AMaildirMessageWhoseFlagsChangedIsStillRead) {
  WriteFile(scratch_ / "store/cur/1710403200.M1P1.host:2,", "Subject: flagged later\n\nwords\n");
  WriteFile(scratch_ / "store/new/1710403300.M1P1.host", "Subject: huge\n" + std::string(2 << 20, 'x'));
  std::unique_ptr<MailSource> source = OpenStore();
  ASSERT_TRUE(source);
  MessageEntry e;
  ASSERT_TRUE(source->Next(&e));
  EXPECT_EQ(e.subject, "flagged later");
  std::filesystem::rename(scratch_ / "store/cur/1710403200.M1P1.host:2,", scratch_ / "store/cur/1710403200.M1P1.host:2,RS");
  std::string text;
  ASSERT_TRUE(source->CurrentText(&text));
  EXPECT_TRUE(text.ends_with("******\nwords\n"));
  // A header without end within the limit: skipped.
  EXPECT_FALSE(source->Next(&e));
  EXPECT_NE(Log().find("1710403300.M1P1.host is skipped: its header is longer than"), std::string::npos);
}

}  // namespace
}  // namespace qelix::mail
