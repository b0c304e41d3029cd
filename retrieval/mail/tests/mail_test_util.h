// What the mail tests share: the fixture stores made by
// make_mail_fixtures.py, a private QELIX_HOME (for the mail log and the
// settings), UTC as local time, and the listing of a store.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "retrieval/api/tests/test_util.h"
#include "retrieval/mail/mail_log.h"
#include "retrieval/mail/mail_source.h"

namespace qelix::mail::testing {

inline std::string Fixture(const std::string& name) { return std::string(MAIL_FIXTURES) + "/" + name; }

// The environment of a user whose home is `home` and who has no spool.
inline StoreEnvironment HomeOf(const std::string& home) {
  return {home, home + "/.local/share", "", ""};
}

inline std::string W(std::string_view utf8) { return text::Utf8ToCp1251(utf8); }

// Every test runs with local time UTC and its own QELIX_HOME.
class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("QELIX_HOME", scratch_.path().c_str(), 1);
  }

  std::string Log() const { return draxil::testing::ReadFile(MailLogPath()); }

  static std::vector<MessageEntry> ListAll(MailSource& source) {
    std::vector<MessageEntry> entries;
    for (MessageEntry e; source.Next(&e);) entries.push_back(e);
    return entries;
  }

  draxil::testing::ScratchFolder scratch_;
};

}  // namespace qelix::mail::testing
