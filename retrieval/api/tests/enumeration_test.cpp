// Enumerating folders and ZIP archives through the find exports, and
// reading items back by handle and by path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "retrieval/api/exports.h"
#include "retrieval/api/folder_enumeration.h"
#include "retrieval/api/tests/test_util.h"
#include "retrieval/api/tests/zip_fixture.h"
#include "retrieval/api/zip_archive.h"

namespace qelix::draxil {
namespace {

using testing::Iconv;
using testing::ScratchFolder;
using testing::W;
using testing::WriteFile;
using testing::WriteZip;
using testing::ZipMember;

// Collects the names of one enumeration in the order they are given. A zero handle means nothing
// matched, and a successful close must return 1.
std::vector<std::string> NamesOf(const std::string& searchPath) {
  std::vector<std::string> names;
  FindItem item;
  int handle = FindFirstFileAdv(searchPath.c_str(), &item, nullptr, 0);
  if (handle == 0) return names;
  do names.push_back(item.name);
  while (FindNextFileAdv(handle, &item));
  EXPECT_EQ(FindCloseAdv(handle), 1);
  return names;
}

// Follows the two-pass contract: a size probe with a null buffer, then a read into exactly that
// many bytes. The two marker strings show which pass failed.
std::string ReadByPath(const std::string& path) {
  uint32_t length = 0;
  if (ReadFileToBufferAdv(path.c_str(), nullptr, &length) != 1) return "<not found>";
  std::string bytes(length, '\0');
  if (ReadFileToBufferAdv(path.c_str(), bytes.data(), &length) != 1) return "<unreadable>";
  bytes.resize(length);
  return bytes;
}

TEST(FindPattern, WindowsWildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README", true},  {"*.*", ".", true},       {"*.txt", "A.TXT", true},
      {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true}, {"a?c", "ac", false},
      {"*b*", "abc", true},     {"report.doc", "Report.DOC", true},
  };
  // Matching ignores case. A "*" may span dots, but the pattern must still match the whole name,
  // and "?" stands for exactly one character, so "a?c" rejects "ac".
  for (const Case& c : cases) EXPECT_EQ(MatchesFindPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  // Case folding also covers Cyrillic letters.
  EXPECT_TRUE(MatchesFindPattern("*" + W("отчет") + "*", W("Мой ОТЧЕТ.txt")));
}

TEST(FolderEnumeration, ListsEntriesWithTheirFields) {
  ScratchFolder dir;
  WriteFile(dir / "b.txt", "12345");
  WriteFile(dir / "sub/inner.txt", "x");
  WriteFile(dir / "Отчет.txt", "report");
  // "." and ".." come first, and the Cyrillic name comes back in the form W() produces.
  EXPECT_EQ(NamesOf(dir.path() + "/*.*"),
            (std::vector<std::string>{".", "..", "b.txt", "sub", W("Отчет.txt")}));
  // The upper-case pattern still finds lower-case names, and "sub" is left out because it lacks
  // the extension.
  EXPECT_EQ(NamesOf(dir.path() + "/*.TXT"), (std::vector<std::string>{"b.txt", W("Отчет.txt")}));
  // A backslash separates too.
  EXPECT_EQ(NamesOf(dir.path() + "\\sub\\*.*"), (std::vector<std::string>{".", "..", "inner.txt"}));

  FindItem item;
  // A path without wildcards enumerates just that entry, which also becomes the handle's current
  // item for reading.
  int handle = FindFirstFileAdv((dir.path() + "/b.txt").c_str(), &item, nullptr, 0);
  ASSERT_GE(handle, kFirstHandle);
  EXPECT_EQ(item.sizeLow, 5u);
  EXPECT_EQ(item.sizeHigh, 0u);
  EXPECT_EQ(item.attributes & kAttrDirectory, 0u);
  // lastWriteTime counts 100-nanosecond ticks since 1601. Adding 11644473600, the seconds from
  // 1601 to 1970, and multiplying by 10^7 puts now on the same scale. The allowed gap of one hour
  // is 36,000,000,000 ticks.
  int64_t written = static_cast<int64_t>((uint64_t{item.lastWriteTime.high} << 32) | item.lastWriteTime.low);
  int64_t now = (static_cast<int64_t>(time(nullptr)) + 11644473600ll) * 10000000ll;
  EXPECT_LT(std::llabs(now - written), 3600ll * 10000000ll);  // within the hour, in FILETIME units
  // The zero-filled eight-byte buffer keeps a terminator after the five bytes read.
  char buffer[8] = {};
  EXPECT_EQ(ReadFileToBufferFromFF(handle, buffer, 5), 1);
  EXPECT_STREQ(buffer, "12345");
  EXPECT_EQ(FindCloseAdv(handle), 1);

  // A "?" pattern matches the folder itself, and its attributes carry only the directory bit.
  ASSERT_GE(handle = FindFirstFileAdv((dir.path() + "/su?").c_str(), &item, nullptr, 0), kFirstHandle);
  EXPECT_EQ(item.attributes, kAttrDirectory);
  FindCloseAdv(handle);

  // A link back to its own folder reports both the directory bit and the reparse-point bit.
  std::filesystem::create_directory_symlink(".", dir / "loop");
  ASSERT_GE(handle = FindFirstFileAdv((dir.path() + "/loop").c_str(), &item, nullptr, 0), kFirstHandle);
  EXPECT_EQ(item.attributes, kAttrDirectory | kAttrReparsePoint);
  FindCloseAdv(handle);
}

TEST(FolderEnumeration, SourcesThatCannotBeListed) {
  ScratchFolder dir;
  WriteFile(dir / "file.txt", "x");
  FindItem item;
  // These all return 0 in turn: a missing folder, a regular file used as a folder, a pattern with
  // no match, and a path of over 10000 characters.
  EXPECT_EQ(FindFirstFileAdv((dir.path() + "/missing/*.*").c_str(), &item, nullptr, 0), 0);
  EXPECT_EQ(FindFirstFileAdv((dir.path() + "/file.txt/*.*").c_str(), &item, nullptr, 0), 0);
  EXPECT_EQ(FindFirstFileAdv((dir.path() + "/*.nothing").c_str(), &item, nullptr, 0), 0);
  EXPECT_EQ(FindFirstFileAdv((dir.path() + "/" + std::string(10000, 'a') + "/*.*").c_str(), &item,
                             nullptr, 0), 0);
  // This case is skipped as root, where removing all permissions does not stop the listing.
  if (geteuid() != 0) {  // root reads any folder
    std::filesystem::create_directory(dir / "locked");
    chmod((dir / "locked").c_str(), 0);
    EXPECT_EQ(FindFirstFileAdv((dir.path() + "/locked/*.*").c_str(), &item, nullptr, 0), 0);
  }
  // Unknown handles.
  char buffer[4];
  // Zero, a value below kFirstHandle and a handle never given out are each rejected.
  EXPECT_EQ(FindNextFileAdv(0, &item), 0);
  EXPECT_EQ(FindNextFileAdv(kFirstHandle - 1, &item), 0);
  EXPECT_EQ(FindCloseAdv(kFirstHandle + 1000), 0);
  EXPECT_EQ(ReadFileToBufferFromFF(kFirstHandle + 1000, buffer, sizeof buffer), 0);
}

TEST(FolderEnumeration, FileVanishingAfterEnumeration) {
  ScratchFolder dir;
  WriteFile(dir / "a.txt", "first");
  WriteFile(dir / "b.txt", "second");
  WriteFile(dir / "c.txt", "third");
  FindItem item;
  int handle = FindFirstFileAdv((dir.path() + "/*.txt").c_str(), &item, nullptr, 0);
  ASSERT_GE(handle, kFirstHandle);
  EXPECT_STREQ(item.name, "a.txt");
  std::filesystem::remove(dir / "a.txt");
  std::filesystem::remove(dir / "b.txt");
  char buffer[16] = {};
  // The current item was deleted after it was listed, so reading it yields 0 rather than any
  // bytes.
  EXPECT_EQ(ReadFileToBufferFromFF(handle, buffer, sizeof buffer), 0);
  // The listed but vanished b.txt is passed over.
  ASSERT_EQ(FindNextFileAdv(handle, &item), 1);
  EXPECT_STREQ(item.name, "c.txt");
  EXPECT_EQ(FindNextFileAdv(handle, &item), 0);
  FindCloseAdv(handle);
}

TEST(FindHandles, NestedEnumerationsClosedInReverseOrder) {
  ScratchFolder dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "b.txt", "b");
  WriteFile(dir / "sub/c.txt", "c");
  FindItem item;
  int outer = FindFirstFileAdv((dir.path() + "/*.txt").c_str(), &item, nullptr, 0);
  int inner = FindFirstFileAdv((dir.path() + "/sub/*.txt").c_str(), &item, nullptr, 0);
  // Handles are given out consecutively, and closing the newest one leaves the older enumeration
  // where it was.
  EXPECT_EQ(inner, outer + 1);
  EXPECT_EQ(FindCloseAdv(inner), 1);
  ASSERT_EQ(FindNextFileAdv(outer, &item), 1);
  EXPECT_STREQ(item.name, "b.txt");
  EXPECT_EQ(FindCloseAdv(outer), 1);

  // Closing the outer first moves the inner enumeration down one slot.
  outer = FindFirstFileAdv((dir.path() + "/*.txt").c_str(), &item, nullptr, 0);
  inner = FindFirstFileAdv((dir.path() + "/sub/*.txt").c_str(), &item, nullptr, 0);
  EXPECT_EQ(FindCloseAdv(outer), 1);
  char buffer[2] = {};
  // After the shift, the outer number names the inner enumeration, whose current item is
  // sub/c.txt.
  EXPECT_EQ(ReadFileToBufferFromFF(outer, buffer, 1), 1);
  EXPECT_STREQ(buffer, "c");
  // The inner number is no longer in use after the shift, so closing it fails.
  EXPECT_EQ(FindCloseAdv(inner), 0);
  EXPECT_EQ(FindCloseAdv(outer), 1);
}

TEST(ZipEnumeration, DosAndUtf8NamesReadBackByTheirWindowsNames) {
  ScratchFolder dir;
  std::string archive = dir / "a.zip";
  // The first member name is stored in CP866, the second carries the true flag, and the third
  // member has empty content.
  WriteZip(archive, {{Iconv("Отчет/глава.txt", "CP866"), "dos member"},
                     {"Привет.txt", "utf8 member", true},
                     {"plain.txt", ""}});
  // Every name is reported in the W() form, whatever its stored encoding.
  EXPECT_EQ(NamesOf(archive + "/*.*"),
            (std::vector<std::string>{W("Отчет/глава.txt"), W("Привет.txt"), "plain.txt"}));
  // Lookup ignores case, Cyrillic included, and accepts either separator after the archive name.
  EXPECT_EQ(ReadByPath(archive + "/" + W("отчет/ГЛАВА.txt")), "dos member");
  EXPECT_EQ(ReadByPath(archive + "\\" + W("Привет.txt")), "utf8 member");
  EXPECT_EQ(ReadByPath(archive + "/plain.txt"), "");
  EXPECT_EQ(ReadByPath(archive + "/absent.txt"), "<not found>");
  // An upper-case .ZIP extension is still recognised as an archive.
  WriteZip(dir / "UPPER.ZIP", {{"x.txt", "x"}});
  EXPECT_EQ(NamesOf(dir / "UPPER.ZIP/*.*"), std::vector<std::string>{"x.txt"});
  EXPECT_EQ(ReadByPath(dir / "UPPER.ZIP/x.txt"), "x");

  FindItem item;
  int handle = FindFirstFileAdv((archive + "/*.*").c_str(), &item, nullptr, 0);
  ASSERT_GE(handle, kFirstHandle);
  // The first member, "dos member", has 10 bytes, and archive members carry no attribute bits.
  EXPECT_EQ(item.sizeLow, 10u);
  EXPECT_EQ(item.attributes, 0u);
  char buffer[11] = {};
  // Nine bytes cannot hold the ten-byte member. The eleven-byte array keeps a terminator for the
  // string check.
  EXPECT_EQ(ReadFileToBufferFromFF(handle, buffer, 9), 0);  // too small
  EXPECT_EQ(ReadFileToBufferFromFF(handle, buffer, 10), 1);
  EXPECT_STREQ(buffer, "dos member");
  FindCloseAdv(handle);

  // A size probe with a too small buffer only reports the size.
  uint32_t length = 3;
  // The empty member fits in 3 bytes, so this call reads it and sets length to 0. The next call
  // then passes length 0, below the 11 bytes of "utf8 member", so it only stores the size.
  EXPECT_EQ(ReadFileToBufferAdv((archive + "/plain.txt").c_str(), buffer, &length), 1);
  EXPECT_EQ(ReadFileToBufferAdv((archive + "/" + W("Привет.txt")).c_str(), buffer, &length), 1);
  EXPECT_EQ(length, 11u);
}

TEST(ZipEnumeration, DamagedArchivesFailCleanly) {
  ScratchFolder dir;
  std::string good = dir / "good.zip";
  WriteZip(good, {{"one.txt", std::string(1 << 20, 'z')}, {"two.txt", "2"}});
  std::string bytes = testing::ReadFile(good);

  std::string brokenDirectory = bytes;
  // rfind finds the last central directory signature, the one for two.txt. Changing one of its
  // bytes makes the archive unreadable, so neither enumeration nor lookup finds anything.
  size_t central = brokenDirectory.rfind("PK\x01\x02");
  brokenDirectory[central + 1] = 'X';
  WriteFile(dir / "broken.zip", brokenDirectory);
  FindItem item;
  EXPECT_EQ(FindFirstFileAdv((dir / "broken.zip/*.*").c_str(), &item, nullptr, 0), 0);
  EXPECT_EQ(ReadByPath(dir / "broken.zip/two.txt"), "<not found>");
  // Keeping only the first half drops the end of the archive, so opening fails here too.
  WriteFile(dir / "cut.zip", bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(FindFirstFileAdv((dir / "cut.zip/*.*").c_str(), &item, nullptr, 0), 0);

  // An entry that inflates to far more than it states: only the stated
  // bytes are written, and the checksum refuses them.
  std::string understated = bytes;
  testing::PatchStatedSizes(understated, 10);
  WriteFile(dir / "bomb.zip", understated);
  int handle = FindFirstFileAdv((dir / "bomb.zip/*.*").c_str(), &item, nullptr, 0);
  ASSERT_GE(handle, kFirstHandle);
  EXPECT_EQ(item.sizeLow, 10u);
  std::vector<char> buffer(64, '\x55');
  // The 1 MiB member now claims 10 bytes, and a read into those 10 fails. buffer[10] still holding
  // 0x55 shows nothing was written past them.
  EXPECT_EQ(ReadFileToBufferFromFF(handle, buffer.data(), 10), 0);
  EXPECT_EQ(buffer[10], '\x55');
  FindCloseAdv(handle);
}

// Callers allocate what an entry states: entries that state more than the
// member limit or more than their compressed bytes can give are left out.
TEST(ZipEnumeration, EntriesStatingUnbelievableSizesAreLeftOut) {
  ScratchFolder dir;
  const std::string small = dir / "small.zip";
  WriteZip(small, {{"two.txt", "2"}, {"three.txt", "three"}});
  std::string declared = testing::ReadFile(small);
  ASSERT_LT(declared.size(), 1024u);
  testing::PatchStatedSizes(declared, 0xFFFFFFF0u);  // 4 GB from a few bytes
  WriteFile(dir / "huge.zip", declared);
  FindItem item;
  // Both entries state nearly 4 GB, so both are left out and the archive lists nothing.
  EXPECT_EQ(FindFirstFileAdv((dir / "huge.zip/*.*").c_str(), &item, nullptr, 0), 0);
  uint32_t length = 0;
  // With the entry left out, the probe fails and length stays 0.
  EXPECT_EQ(ReadFileToBufferAdv((dir / "huge.zip/two.txt").c_str(), nullptr, &length), 0);
  EXPECT_EQ(length, 0u) << "no size to allocate is reported";

  // The member limit: a highly compressible member within the deflate
  // ratio passes below the limit and is left out above it.
  const std::string packed = dir / "packed.zip";
  WriteZip(packed, {{"zeros.txt", std::string(1 << 20, 'z')}, {"two.txt", "2"}});
  // The second argument is the member limit. At 2 MiB (2,097,152 bytes) both members stay; at 512
  // KiB (524,288) the 1,048,576-byte member is dropped, leaving one entry.
  ASSERT_TRUE(ZipArchive::Open(packed, 2u << 20));
  EXPECT_EQ(ZipArchive::Open(packed, 2u << 20)->entries().size(), 2u);
  ASSERT_TRUE(ZipArchive::Open(packed, 512u << 10));
  EXPECT_EQ(ZipArchive::Open(packed, 512u << 10)->entries().size(), 1u);
}

TEST(ReadByPath, OrdinaryFilesMailAndMissingItems) {
  ScratchFolder dir;
  WriteFile(dir / "doc.txt", "contents");
  EXPECT_EQ(ReadByPath(dir / "doc.txt"), "contents");
  EXPECT_EQ(ReadByPath(dir / "gone.txt"), "<not found>");
  // A folder and a named pipe both read back as not found.
  EXPECT_EQ(ReadByPath(dir.path()), "<not found>");  // a folder is no item
  mkfifo((dir / "pipe").c_str(), 0600);
  EXPECT_EQ(ReadByPath(dir / "pipe"), "<not found>");  // would block

  char buffer[64] = {};
  uint32_t length = 10;
  // A mail path with no stored letter returns 0 yet fills the buffer. Only the first 10 of the
  // placeholder's 23 bytes are copied, while length reports all 23.
  EXPECT_EQ(ReadFileToBufferAdv("MAIL:Inbox/1.txt", buffer, &length), 0);
  EXPECT_EQ(length, 23u);
  EXPECT_EQ(std::string(buffer), "This is th");
}

}  // namespace
}  // namespace qelix::draxil
