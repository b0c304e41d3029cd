// The installed tree, as `cmake --install` makes it in a fresh prefix: the
// programs run from there (their run path reaches the program folder) and
// answer --help and --version; qelix-install without options registers that
// tree; the installed creator and qelix-find search the installed samples
// through the installed engine host; the systemd units start that host.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/com/activation.h"
#include "common/com/tests/child_reports.h"
#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "creator/class_ids.h"
#include "engine/host/host_settings.h"
#include "qelix/engine/kvr.h"

namespace qelix::dist {
namespace {

namespace fs = std::filesystem;

// Status stays -1 when the pipe could not be opened or the child did not exit normally.
struct Outcome {
  int status = -1;
  std::string out;  // stdout and stderr
};

// Runs the command through the shell with stderr merged into stdout, reading until the command
// closes its output.
Outcome Shell(const std::string& command) {
  Outcome run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.out.append(chunk, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class InstalledTreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One root per process id keeps concurrent runs apart; the private runtime, child reports and
    // install prefix all live under it, and TearDownTestSuite removes it.
    root_ = fs::path("/tmp") / ("qxinst." + std::to_string(getpid()));
    com::testing::UsePrivateRuntime(root_);
    com::testing::SendChildReportsTo(root_);
    prefix_ = root_ / "prefix";
    // Installed once for the suite; SetUp fails each test with the install output when this did
    // not succeed.
    install_ = Shell("'" CMAKE_COMMAND "' --install '" QELIX_BUILD_DIR "' --prefix '" + prefix_.string() + "'");
    // The host exits soon after the last client, so the suite can end.
    registry::SetValue(registry::Hive::kLocalMachine, host::kHostKey, "IdleSeconds",
                       registry::Value::Dword(1));
  }
  static void TearDownTestSuite() {
    // Waits for the engine host to exit, then requires that no child left a report under the root.
    EXPECT_TRUE(com::testing::WaitForServerExit(CLSID_KVRFlat, 10));
    EXPECT_EQ(com::testing::ChildReports(root_), "");
    fs::remove_all(root_);
  }
  void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.out; }

  static std::string Program(const std::string& name) { return (prefix_ / "bin" / name).string(); }

  static inline fs::path root_, prefix_;
  static inline Outcome install_;
};

TEST_F(InstalledTreeTest, ProgramsAnswerHelpAndVersion) {
  for (const char* name : {"qelix-find", "qelix-check", "creator", "torvaned", "qelix-install"}) {
    const Outcome version = Shell(Program(name) + " --version");
    EXPECT_EQ(version.status, 0) << name;
    // The version line must match exactly: the name, " (QELIX) ", the build's version text and a
    // newline.
    EXPECT_EQ(version.out, std::string(name) + " (QELIX) " QELIX_VERSION_TEXT "\n");
    const Outcome help = Shell(Program(name) + " --help");
    EXPECT_EQ(help.status, 0) << name << ": " << help.out;
    EXPECT_NE(help.out.find("usage:"), std::string::npos) << name;
  }
}

TEST_F(InstalledTreeTest, RegistersTheTreeAndSearchesTheInstalledSamples) {
  // Run without options, it registers the installed tree: the class servers, the global vocabulary
  // and the retrieval library folder.
  const Outcome install = Shell(Program("qelix-install"));
  ASSERT_EQ(install.status, 0) << install.out;
  using registry::GetString;
  using registry::Hive;
  const std::string classes = "Software\\Classes\\CLSID\\";
  EXPECT_EQ(GetString(Hive::kLocalMachine, classes + CLSID_KVRFlat.ToString(), "LocalServer"),
            Program("torvaned"));
  EXPECT_EQ(GetString(Hive::kLocalMachine, classes + creator::CLSID_DocBaseCreator.ToString(),
                      "LocalServer"),
            Program("creator"));
  EXPECT_EQ(GetString(Hive::kLocalMachine, "Software\\KVR\\Vocabs", "Global"),
            (prefix_ / "share/qelix/global.vcz").string());
  // The folder is joined to "libdraxil.so" by plain concatenation, so the registered value must
  // end in a separator.
  const auto folder = GetString(Hive::kCurrentUser, "Software\\KVRmachine\\Settings", "Path");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(fs::is_regular_file(*folder + "libdraxil.so")) << *folder;

  const fs::path samples = prefix_ / "share/qelix/samples";
  // Builds database Samples from the installed samples through the installed creator and engine
  // host.
  const Outcome create = Shell(Program("creator") + " create --name Samples --sources '" + samples.string() + "'");
  ASSERT_EQ(create.status, 0) << create.out;
  // The JSON result must name reka.rtf by its full installed path.
  const Outcome found = Shell(Program("qelix-find") + " --db Samples --json река");
  ASSERT_EQ(found.status, 0) << found.out;
  EXPECT_NE(found.out.find("\"file\": \"" + (samples / "russian/reka.rtf").string() + "\""),
            std::string::npos)
      << found.out;
  // Once the host has closed it, the new database checks clean.
  ASSERT_TRUE(com::testing::WaitForServerExit(CLSID_KVRFlat, 10));
  // Checked only after the host exit awaited above.
  const Outcome checked = Shell(Program("qelix-check") + " --name Samples");
  EXPECT_EQ(checked.status, 0) << checked.out;
}

TEST_F(InstalledTreeTest, UserUnitsStartTheInstalledHost) {
  const std::string units = (prefix_ / "share/systemd/user").string();
  // The service must start the installed host by absolute path; the socket listens in the user's
  // runtime folder (%t) on a name built from the engine class id.
  EXPECT_NE(ReadAll(units + "/torvaned.service").find("\nExecStart=" + Program("torvaned") + "\n"),
            std::string::npos);
  EXPECT_NE(ReadAll(units + "/torvaned.socket")
                .find("\nListenStream=%t/qelix/" + CLSID_KVRFlat.ToString() + ".sock\n"),
            std::string::npos);
}

}  // namespace
}  // namespace qelix::dist
