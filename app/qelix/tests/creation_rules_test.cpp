// The rules behind a new database: the extension filter made from the
// checked document types, the creation flags, and which names the
// catalogue takes.
#include <gtest/gtest.h>

#include "app/qelix/creation.h"
#include "app/qelix/session.h"

namespace qelix::app {
namespace {

TEST(CreationFilter, TakesTheExtensionsOfEachCheckedTypeLine) {
  struct Case {
    QStringList lines;
    const char* filter;
  } cases[] = {
      {{"Text documents (TXT)|*.txt|"}, "txt"},
      {{"Text documents (TXT)|*.txt|", "HTML documents|*.html,*.htm|", "DjVu documents|*.djvu,*.djv|"},
       "txt,html,htm,djvu,djv"},
      // A line without "|*." adds nothing; one without its closing "|" runs to its end.
      {{"Folders", "Rich Text (RTF)|*.rtf|"}, "rtf"},
      {{"Word|*.doc"}, "doc"},
      // The first "|*." counts, wherever it is.
      {{"Odd|x|*.pdf|*.zip|"}, "pdf"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CreationFilter(c.lines), QString::fromUtf8(c.filter)) << c.lines.join('\n').toStdString();
}

TEST(CreationFlags, AddPicturesAndStoredSourcesToTheSetting) {
  EXPECT_EQ(CreationFlags(0x3000, false, false), 0x3000u);
  EXPECT_EQ(CreationFlags(0x4000, true, false), 0x4004u);
  EXPECT_EQ(CreationFlags(0x1000, false, true), 0x1008u);
  EXPECT_EQ(CreationFlags(0, true, true), 0x0Cu);
}

CatalogueRow Row(const std::string& name, const std::string& display_name = "") {
  CatalogueRow row;
  row.name = name;
  row.display_name = display_name.empty() ? name : display_name;
  return row;
}

TEST(AddEntry, RefusesForbiddenCharactersAndTakenNames) {
  Session session;
  ASSERT_TRUE(session.AddEntry(Row("Docs")));
  ASSERT_TRUE(session.AddEntry(Row("Река")));
  ASSERT_TRUE(session.AddEntry(Row("Internal", "Shown")));
  for (const char* name : {"docs", "DOCS", "РЕКА", "internal", "shown", "a.b", "a:b", "a\\b", "a/b", "/x", "."})
    EXPECT_FALSE(session.AddEntry(Row(name))) << name;
  EXPECT_TRUE(session.AddEntry(Row("a b,c")));
  EXPECT_EQ(session.catalogue().size(), 4u);
  EXPECT_EQ(session.catalogue().back().name, "a b,c");
}

TEST(AddEntry, HoldsAtMost255Entries) {
  Session session;
  for (int i = 0; i < 254; ++i) ASSERT_TRUE(session.AddEntry(Row("db" + std::to_string(i))));
  EXPECT_TRUE(session.AddEntry(Row("db254")));
  EXPECT_FALSE(session.AddEntry(Row("db255")));
  EXPECT_EQ(session.catalogue().size(), 255u);
}

}  // namespace
}  // namespace qelix::app
