// The letters of the fixture stores as the listing shows them and as
// reading them gives their text.
#include <gtest/gtest.h>

#include "retrieval/mail/tests/mail_test_util.h"

namespace qelix::mail {
namespace {

using testing::Fixture;
using testing::HomeOf;
using testing::W;

class Letters : public testing::MailTest {
 protected:
  // The entries of a fixture home's store, with the text of each.
  struct Read {
    MessageEntry entry;
    bool readable;
    std::string text;
  };
  std::vector<Read> ReadAll(const std::string& home) {
    std::vector<Read> all;
    std::unique_ptr<MailSource> source = MailSource::Open(HomeOf(Fixture(home)));
    EXPECT_TRUE(source) << home;
    if (!source) return all;
    for (MessageEntry e; source->Next(&e);) {
      Read r{e, false, ""};
      r.readable = source->CurrentText(&r.text);
      all.push_back(r);
    }
    return all;
  }

  static std::vector<std::string> Names(const std::vector<Read>& all) {
    std::vector<std::string> names;
    for (const Read& r : all) names.push_back(text::Cp1251ToUtf8(r.entry.displayName));
    return names;
  }
};

TEST_F(Letters, ThunderbirdProfileIsListedFolderByFolder) {
  const std::vector<Read> all = ReadAll("thunderbird");
  EXPECT_EQ(Names(all), (std::vector<std::string>{
      "Inbox/1. \"Отчёт о ремонте\" from Пётр Петров <petrov@example.ru> (March 04, 2024).txt",
      "Inbox/2. \"Счёт за март\" from Anna <anna@example.org> (March 05, 2024).txt",
      "Inbox/3. \"Quoted printable\" from Boris <boris@example.org> (March 06, 2024).txt",
      "Inbox/4. \"Base64\" from Boris <boris@example.org> (March 07, 2024).txt",
      "Inbox/5. \"HTML only\" from News <news@example.org> (March 08, 2024).txt",
      "Inbox/6. \"Files\" from Anna <anna@example.org> (March 09, 2024).txt",
      // The sender's address equals its name: the name alone.
      "Inbox/7. \"Plain address\" from ivan@example.org (March 10, 2024).txt",
      // A message marked deleted and a calendar item are no letters.
      "Inbox/8. \"Removed\" to  (March 10, 2024).txt",
      "Inbox/9. \"Meeting\" to  (March 11, 2024).txt",
      "Projects/1. \"Project plan\" from Boris <boris@example.org> (March 12, 2024).txt",
      "2023/1. \"Old news\" from Boris <boris@example.org> (December 01, 2023).txt",
      // Sent: the recipients (To and Cc) and the date written.
      "Sent/1. \"Re: Отчёт о ремонте\" to Пётр Петров <petrov@example.ru>, anna@example.org (March 05, 2024).txt",
      "INBOX/1. \"On the server\" from Server <server@example.org> (March 13, 2024).txt",
  }));
  for (const Read& r : all) {
    const std::string name = text::Cp1251ToUtf8(r.entry.displayName);
    EXPECT_TRUE(r.readable) << name;
    if (!r.entry.isLetter) {
      EXPECT_EQ(r.entry.size, 0u) << name;
      EXPECT_TRUE(r.entry.sender.empty() && r.entry.recipients.empty() && !r.entry.created) << name;
      EXPECT_EQ(r.text, "") << name;
      continue;
    }
    // The size bounds the text, which starts with the header block.
    EXPECT_LE(r.text.size(), r.entry.size) << name;
    EXPECT_TRUE(r.text.starts_with(r.entry.headerBlock)) << name;
    EXPECT_EQ(r.entry.received, !name.starts_with("Sent/")) << name;
  }
}

TEST_F(Letters, HeaderBlocksOfReceivedAndSentLetters) {
  const std::vector<Read> all = ReadAll("thunderbird");
  ASSERT_EQ(all.size(), 13u);
  // Received: the delivery time is the topmost Received field's.
  EXPECT_EQ(all[0].entry.headerBlock, W("Letter \"Отчёт о ремонте\"\nFrom: Пётр Петров <petrov@example.ru>\n"
                                        "Received: Monday, March 04, 2024 - 09:06\nBy: Me <me@example.org>\n"
                                        "Folder: Inbox\n\n******\n"));
  // Sent: the time written is the Date field's.
  EXPECT_EQ(all[11].entry.headerBlock,
            W("Letter \"Re: Отчёт о ремонте\"\nTo: Пётр Петров <petrov@example.ru>, anna@example.org\n"
              "Written: Tuesday, March 05, 2024 - 10:15\nBy: Me <me@example.org>\nFolder: Sent\n\n******\n"));
  EXPECT_EQ(*all[11].entry.created, 1709633700);
  EXPECT_EQ(all[0].entry.delivered, 1709543170);
}

TEST_F(Letters, BodiesComeOutAsWindows1251PlainText) {
  const std::vector<Read> all = ReadAll("thunderbird");
  ASSERT_EQ(all.size(), 13u);
  auto body = [&](size_t i) { return all[i].text.substr(all[i].entry.headerBlock.size()); };
  // KOI8-R, 8 bit; the mbox quoting of "From " lines is undone.
  EXPECT_EQ(body(0), W("Садовники поливали яблони у реки.\r\nFrom the garden, with love.\r\n>From a quoted line.\r\n"));
  EXPECT_EQ(body(1), W("Оплатите счёт до пятницы, пожалуйста.\r\n"));  // Windows-1251, quoted-printable
  EXPECT_EQ(body(2), W("Лодочники пели старые песни.\r\n"));            // UTF-8, quoted-printable
  EXPECT_EQ(body(3), W("Мельница стояла на берегу.\n"));                // UTF-8, base64
  // HTML only: through the HTML conversion, without the title or script.
  EXPECT_EQ(body(4), W("Привет, мир!\n\nFish & chips\n"));
  // The attachments' names follow the body.
  EXPECT_EQ(body(5), W("Two files attached.\n\nотчёт.pdf\ndata.csv\n"));
  EXPECT_EQ(body(9), W("План работ на весну.\r\n"));  // UTF-8 without a declared charset
}

TEST_F(Letters, MaildirStoresOfEvolutionAndKMail) {
  const std::vector<Read> evolution = ReadAll("evolution");
  EXPECT_EQ(Names(evolution), (std::vector<std::string>{
      "Inbox/1. \"Evolution first\" from Boris <boris@example.org> (March 14, 2024).txt",
      "Inbox/2. \"Evolution second\" from Boris <boris@example.org> (March 15, 2024).txt",
      // Flag T: thrown away, not yet removed.
      "Inbox/3. \"Thrown away\" to  (March 16, 2024).txt",
      "Sent/1. \"Sent from Evolution\" to Boris <boris@example.org> (March 17, 2024).txt",
      "Projects/1. \"Nested\" from Boris <boris@example.org> (March 18, 2024).txt",
  }));
  ASSERT_EQ(evolution.size(), 5u);
  EXPECT_EQ(evolution[2].entry.size, 0u);
  EXPECT_EQ(evolution[0].text.substr(evolution[0].entry.headerBlock.size()), W("Первое письмо.\n"));
  EXPECT_FALSE(evolution[3].entry.received);

  EXPECT_EQ(Names(ReadAll("kmail")), (std::vector<std::string>{
      "inbox/1. \"KMail inbox\" from Boris <boris@example.org> (March 14, 2024).txt",
      "lists/1. \"KMail list\" from Boris <boris@example.org> (March 14, 2024).txt",
  }));
}

}  // namespace
}  // namespace qelix::mail
