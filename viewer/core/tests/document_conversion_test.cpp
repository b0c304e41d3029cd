// Word and RTF documents when no view draws them: LibreOffice's PDF, or
// the retrieval library's text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/com/tests/private_runtime.h"
#include "common/registry/registry.h"
#include "viewer/core/document_text.h"
#include "viewer/core/office_convert.h"
#include "viewer/core/temp_folder.h"

namespace qelix::viewer {
namespace {

namespace fs = std::filesystem;

// QELIX_SOURCE comes from the build, so the samples are read from the source tree, not from an
// installed copy.
const fs::path kSamples = fs::path(QELIX_SOURCE) / "samples/collection";

TEST(DocumentTextTest, MarksGiveWayToBlankLinesAndNothing) {
  // The first mark and the blanks around it become one blank line. The second mark disappears and
  // leaves both neighbouring blanks, hence the two spaces before "three".
  EXPECT_EQ(WithoutMarks("one   PG'R0000   two HLNK0000001a three"), "one\n\ntwo  three");
  // Text that only begins like a mark, without its full form, passes through unchanged.
  EXPECT_EQ(WithoutMarks("PG'R12 not a mark, HLNKxyz neither"), "PG'R12 not a mark, HLNKxyz neither");
}

TEST(DocumentTextTest, TextThroughTheInstalledRetrievalLibrary) {
  // The pid in the name keeps parallel test runs from sharing a runtime folder.
  const fs::path root = fs::temp_directory_path() / ("qxviewtext." + std::to_string(getpid()));
  com::testing::UsePrivateRuntime(root);
  std::string error;
  // Before the registry value below is set, extraction must fail, and the error must say the
  // library could not be loaded.
  EXPECT_FALSE(DocumentText((kSamples / "english/river.rtf").string(), &error));
  EXPECT_NE(error.find("Error loading library"), std::string::npos) << error;

  ASSERT_EQ(registry::SetValue(registry::Hive::kCurrentUser, "Software\\KVRmachine\\Settings",
                               "Path", registry::Value::String(DRAXIL_FOLDER)),
            0);
  // With the value set, the same call now succeeds.
  auto text = DocumentText((kSamples / "english/river.rtf").string(), &error);
  ASSERT_TRUE(text) << error;
  EXPECT_NE(text->find("Boats carried grain"), std::string::npos) << *text;
  auto russian = DocumentText((kSamples / "russian/reka.rtf").string(), &error);
  ASSERT_TRUE(russian) << error;
  // The Russian sample checks that Cyrillic text comes back matching a UTF-8 literal.
  EXPECT_NE(russian->find("лодки"), std::string::npos) << *russian;
  EXPECT_FALSE(DocumentText((root / "missing.rtf").string(), &error));
  fs::remove_all(root);
}

TEST(OfficeConvertTest, WordDocumentBecomesPdf) {
  const std::string office = FindOffice();
  // A machine without LibreOffice skips this test instead of failing it.
  if (office.empty()) GTEST_SKIP() << "LibreOffice is not installed";
  TempFolder temp;
  const std::string out = temp.MakeFolder();
  ASSERT_FALSE(out.empty());
  // The input name has a blank, so the check on the PDF's name covers a stem containing a space.
  const fs::path input = fs::path(temp.Path()) / "Garden notes.doc";
  fs::copy_file(kSamples / "english/garden-doc.doc", input);
  // The profile lives inside the temporary folder, so it is removed with it. 120000 ms allows a
  // slow first start of LibreOffice.
  const Conversion done = ConvertToPdf(office, input.string(), out, temp.Path() + "/office", 120000);
  ASSERT_TRUE(done.error.empty()) << done.error;
  EXPECT_EQ(done.pdf, out + "/Garden notes.pdf");
  std::ifstream pdf(done.pdf, std::ios::binary);
  std::string magic(5, '\0');
  pdf.read(magic.data(), 5);
  EXPECT_EQ(magic, "%PDF-");

  // A missing input leaves no PDF, so the result carries an error and no path.
  const Conversion missing =
      ConvertToPdf(office, (fs::path(temp.Path()) / "none.doc").string(), out, temp.Path() + "/office", 120000);
  EXPECT_TRUE(missing.pdf.empty());
  EXPECT_FALSE(missing.error.empty());
}

}  // namespace
}  // namespace qelix::viewer
