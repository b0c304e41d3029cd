/*
 * Tests the helpers that build and split source lists, derive a document's class from its aliased
 * path, match extensions and picture names, and format engine file times as text.
 */
#include "creator/source_paths.h"

#include <gtest/gtest.h>

namespace qelix::creator {
namespace {

TEST(SourcePathsTest, WalkListPutsStoredFilesFirstAndSplitsTrimmed) {
  // Without storing, and with no item already naming stored files, the list is prefixed with the
  // new base's stored-file root, "kvr:/NewBase".
  const std::string walk = WalkList("/a; /b", "NewBase", false);
  EXPECT_EQ(walk, "kvr:/NewBase;/a; /b");
  EXPECT_EQ(SplitSources(walk), (std::vector<std::string>{"kvr:/NewBase", "/a", "/b"}));
  // Storing sources, or a list that already names stored files, is walked as given.
  EXPECT_EQ(WalkList("/a", "NewBase", true), "/a");
  EXPECT_EQ(WalkList("kvr:/Old;/a", "NewBase", false), "kvr:/Old;/a");
  // Items shorter than two characters are dropped.
  EXPECT_EQ(SplitSources(" ;x; /docs ;;"), (std::vector<std::string>{"/docs"}));
}

TEST(SourcePathsTest, AliasAndDocClass) {
  EXPECT_EQ(RootAlias(2), "{{P2}}/");
  struct Case {
    const char* file_name;
    const char* doc_class;
  } cases[] = {
      {"{{P2}}/a/b.doc", "{{P2}}/a"},
      {"{{P2}}/a/c/b.doc", "{{P2}}/a"},
      {"{{P2}}/b.doc", ""},
      {"{{P13}}/x/archive.zip/m.txt", "{{P13}}/x"},
      {"plain.txt", ""},
  };
  // The class is the alias plus the first folder under it, even when the file lies deeper or
  // inside an archive; a file straight under an alias, or with no alias, has none.
  for (const Case& c : cases) EXPECT_EQ(DocClass(c.file_name), c.doc_class) << c.file_name;
}

TEST(SourcePathsTest, ExtensionsAndPictures) {
  // Matching ignores case and looks only at the last extension, so "x.tar.txt" matches "txt" while
  // "a.docx" and "a.do" match nothing in "txt,doc".
  EXPECT_TRUE(HasListedExtension("a.DOC", "txt,doc,rtf"));
  EXPECT_TRUE(HasListedExtension("x.tar.txt", "txt"));
  EXPECT_FALSE(HasListedExtension("a.docx", "txt,doc"));
  EXPECT_FALSE(HasListedExtension("a.do", "txt,doc"));
  EXPECT_FALSE(HasListedExtension("README", "txt,doc"));
  EXPECT_TRUE(IsPictureName("scan.JPEG"));
  EXPECT_TRUE(IsPictureName("a.b.wmf"));
  EXPECT_FALSE(IsPictureName("jpg"));
  EXPECT_FALSE(IsPictureName("a.jpgx"));
}

TEST(SourcePathsTest, FileTimeIsUtcWithoutPadding) {
  // 2004-03-05 07:08:09 UTC in 100 ns units since 1601.
  const uint64_t ticks = (1078470489ULL + 11644473600ULL) * 10000000ULL;
  // 11644473600 is the seconds from 1601 to 1970; the 64-bit count is split into its low and high
  // 32-bit halves.
  draxil::FileTime time{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
  EXPECT_EQ(FormatFileTime(time), "7:8:9 5.3.2004");
}

}  // namespace
}  // namespace qelix::creator
