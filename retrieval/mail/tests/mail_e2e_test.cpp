// End to end through the real programs: `creator create` with the source
// "mail:" (alone, and beside a folder) turns the letters of the fixture
// Thunderbird profile (HOME points at it) into a database through the
// engine host, and qelix-find finds a letter by another form of a word of
// its body, naming it by its "mail:" item path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/com/activation.h"
#include "qelix/engine/kvr.h"
#include "common/com/tests/private_runtime.h"
#include "common/com/tests/child_program.h"
#include "common/registry/registry.h"

namespace qelix::mail {
namespace {

namespace fs = std::filesystem;
using com::testing::Outcome;
using com::testing::RunProgram;

class MailEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(GLOBAL_VOCABULARY)) {
      skip_ = "the global vocabulary " GLOBAL_VOCABULARY " is not built (target vocab_data)";
      return;
    }
    root_ = fs::path("/tmp") / ("qxmail." + std::to_string(getpid()));
    com::testing::UsePrivateRuntime(root_);
    setenv("HOME", (std::string(MAIL_FIXTURES) + "/thunderbird").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("MAIL");
    fs::create_directories(root_ / "docs");
    std::ofstream(root_ / "docs/note.txt") << "A note about the river boats, kept in a folder.\n";

    Outcome install = Run({QELIX_INSTALL_PATH, "--program-folder", DRAXIL_FOLDER, "--vocabulary",
                           GLOBAL_VOCABULARY, "--creator", CREATOR_PATH, "--engine-host", TORVANED_PATH});
    if (install.status != 0) {
      setup_error_ = "qelix-install failed: " + install.err;
      return;
    }
    registry::SetValue(registry::Hive::kLocalMachine, "Software\\KVR\\Host", "IdleSeconds",
                       registry::Value::Dword(2));
    for (const auto& [name, sources] : {std::pair<std::string, std::string>{"Mail", "mail:"},
                                        {"Mixed", (root_ / "docs").string() + "; mail:"}}) {
      const Outcome created = Run({CREATOR_PATH, "create", "--name", name, "--sources", sources});
      if (created.status != 0)
        setup_error_ += "creator create " + name + " exited " + std::to_string(created.status) + ": " + created.err;
    }
  }

  static void TearDownTestSuite() {
    if (root_.empty()) return;
    com::testing::WaitForServerExit(CLSID_KVRFlat, 15);
    fs::remove_all(root_);
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  static Outcome Run(const std::vector<std::string>& args) { return RunProgram(args, root_); }

  // "file|marked words" of every document qelix-find --json finds.
  static std::vector<std::string> Found(const std::string& db, const std::string& query) {
    const Outcome found = Run({QELIX_FIND_PATH, "--json", "--db", db, query});
    EXPECT_EQ(found.status, 0) << found.err;
    std::ofstream(root_ / "result.json") << found.out;
    const char* script = R"(
import json, sys
for d in json.load(open(sys.argv[1], encoding='utf-8'))['documents']:
    marks = sorted({p['snippet'][o:o + n] for p in d['pages'] for o, n in p['marks']})
    print(d['file'] + '|' + ','.join(marks))
)";
    const Outcome check = Run({"/usr/bin/python3", "-c", script, (root_ / "result.json").string()});
    EXPECT_EQ(check.status, 0) << check.err << found.out;
    std::vector<std::string> lines;
    std::istringstream in(check.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static inline fs::path root_;
  static inline std::string skip_, setup_error_;
};

const std::string kKoi8Letter =
    "mail:/Inbox/1. \"Отчёт о ремонте\" from Пётр Петров <petrov@example.ru> (March 04, 2024).txt";

TEST_F(MailEndToEnd, ALetterIsFoundByAnotherFormOfAWordOfItsBody) {
  // "садовник" finds "Садовники" of the KOI8-R letter.
  EXPECT_EQ(Found("Mail", "садовник"), std::vector<std::string>{kKoi8Letter + "|Садовники"});
  // "песня" finds "песни" of the UTF-8 quoted-printable letter.
  EXPECT_EQ(Found("Mail", "песня"),
            std::vector<std::string>{"mail:/Inbox/3. \"Quoted printable\" from Boris <boris@example.org> (March 06, 2024).txt|песни"});
  // The words of the header block are text too: the sent letter's recipient.
  EXPECT_EQ(Found("Mail", "спасибо").size(), 1u);
  // Items that are no letters give no documents.
  EXPECT_TRUE(Found("Mail", "compacted").empty());
}

TEST_F(MailEndToEnd, MailBesideAFolder) {
  EXPECT_EQ(Found("Mixed", "садовник"), std::vector<std::string>{kKoi8Letter + "|Садовники"});
  const std::vector<std::string> boats = Found("Mixed", "boat");
  ASSERT_EQ(boats.size(), 1u);
  EXPECT_EQ(boats[0], (root_ / "docs/note.txt").string() + "|boats");
}

}  // namespace
}  // namespace qelix::mail
