// "kvr:" sources: enumerating and reading the files stored in a database
// through the engine interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "retrieval/api/database_enumeration.h"
#include "retrieval/api/exports.h"
#include "retrieval/api/item_block.h"
#include "retrieval/api/tests/fake_engine.h"
#include "retrieval/api/tests/test_util.h"

namespace qelix::draxil {
namespace {

using testing::FakeEngine;
using testing::W;

// Wraps raw bytes in an item block with the given flags, in the form FakeEngine returns for a
// requested name.
std::vector<uint8_t> Block(uint32_t flags, std::string_view bytes) {
  return MakeItemBlock(flags, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

class DatabaseSource : public ::testing::Test {
 protected:
  // The root listing is stored under "." and a subfolder's listing under its name plus "/.". The
  // tests use flag 3 for listings and 2 for file contents. A listing alternates name and size
  // lines, and a trailing slash or backslash marks a folder.
  void SetUp() override {
    engine.files["."] = Block(3, "docs\\\nD.a.t.a.S.t.r.e.a.m0\n16\nreadme.txt\n5\n");
    engine.files["docs/."] = Block(3, W("Отчет.txt") + "\r\n6\r\n");
    engine.files["readme.txt"] = Block(2, "hello");
    engine.files["docs/Отчет.txt"] = Block(2, "report");
  }
  FakeEngine engine;
};

TEST_F(DatabaseSource, ListsAndReadsStoredFiles) {
  FindItem item;
  int handle = FindFirstFileAdv("kvr:/mydb/*.*", &item, &engine, FakeEngine::kConnection);
  ASSERT_GE(handle, kFirstHandle);
  // Opening the root asks the engine only for the root listing; no file bytes are fetched yet.
  EXPECT_EQ(engine.requestedNames, std::vector<std::string>{"."});
  EXPECT_STREQ(item.name, "docs");
  EXPECT_EQ(item.attributes, kAttrDirectory);
  EXPECT_EQ(ReadFileToBufferFromFF(handle, &item, 8), 0);  // a folder has no bytes

  ASSERT_EQ(FindNextFileAdv(handle, &item), 1);
  EXPECT_STREQ(item.name, "readme.txt");
  EXPECT_EQ(item.sizeLow, 5u);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // Four bytes cannot hold the five-byte file, so nothing is read. The eight-byte read that
  // follows leaves the three spare bytes zeroed rather than 'x'.
  EXPECT_EQ(ReadFileToBufferFromFF(handle, buffer, 4), 0);  // does not fit
  ASSERT_EQ(ReadFileToBufferFromFF(handle, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("hello\0\0\0", 8));
  EXPECT_EQ(FindNextFileAdv(handle, &item), 0);  // the counter stream is left out
  FindCloseAdv(handle);

  // Backslashes separate as well, and the subfolder's entries come from its "docs/." block.
  handle = FindFirstFileAdv("kvr:\\mydb\\docs\\*.*", &item, &engine, FakeEngine::kConnection);
  ASSERT_GE(handle, kFirstHandle);
  EXPECT_EQ(std::string(item.name), W("Отчет.txt"));
  EXPECT_EQ(item.sizeLow, 6u);
  ASSERT_EQ(ReadFileToBufferFromFF(handle, buffer, 6), 1);
  EXPECT_EQ(std::string(buffer, 6), "report");
  // File bytes are requested by the forward-slash path inside the database, Cyrillic name
  // included.
  EXPECT_EQ(engine.requestedNames.back(), "docs/Отчет.txt");
  FindCloseAdv(handle);
}

TEST_F(DatabaseSource, RetrieveTextReadsThroughTheHandle) {
  FindItem item;
  int handle = FindFirstFileAdv("kvr:/mydb/*.*", &item, &engine, FakeEngine::kConnection);
  FindNextFileAdv(handle, &item);
  RetrievalRequest request;
  std::memset(&request, 0, sizeof request);
  CopyField(request.path, kPathSize, "kvr:/mydb/readme.txt");
  // The buffer is one byte longer than the size because clean-up writes a terminator at
  // buffer[size]. The find handle lets RetrieveText read the stored file, and the start of the
  // text becomes the Name member.
  std::string buffer(item.sizeLow + 1, '\0');
  request.size = item.sizeLow;
  request.buffer = buffer.data();
  request.findHandle = handle;
  EXPECT_EQ(RetrieveText(&request, 0), 0);
  EXPECT_STREQ(request.buffer, "hello");
  EXPECT_STREQ(request.members[0].value, "hello");
  FindCloseAdv(handle);
}

TEST_F(DatabaseSource, RefusedSources) {
  FindItem item;
  // These are refused in turn: no engine, a zero connection, a folder with no listing, a path
  // without a pattern, an empty listing, and a block whose stated length is too short.
  EXPECT_EQ(FindFirstFileAdv("kvr:/mydb/*.*", &item, nullptr, FakeEngine::kConnection), 0);
  EXPECT_EQ(FindFirstFileAdv("kvr:/mydb/*.*", &item, &engine, 0), 0);
  EXPECT_EQ(FindFirstFileAdv("kvr:/mydb/absent/*.*", &item, &engine, FakeEngine::kConnection), 0);
  EXPECT_EQ(FindFirstFileAdv("kvr:/mydb", &item, &engine, FakeEngine::kConnection), 0);
  engine.files["empty/."] = Block(3, "");
  EXPECT_EQ(FindFirstFileAdv("kvr:/mydb/empty/*.*", &item, &engine, FakeEngine::kConnection), 0);
  engine.files["short/."] = {3, 0, 0, 0, 4, 0, 0, 0};  // states less than its header
  EXPECT_EQ(FindFirstFileAdv("kvr:/mydb/short/*.*", &item, &engine, FakeEngine::kConnection), 0);
  // The prefix is case-sensitive: anything else is an ordinary folder.
  EXPECT_EQ(FindFirstFileAdv("KVR:/mydb/*.*", &item, &engine, FakeEngine::kConnection), 0);
}

TEST(Listing, ParsesFoldersFilesAndShortInput) {
  // A trailing slash or backslash marks a folder and is stripped, "\r\n" ends a line as "\n" does,
  // and a name without a following size line gets size 0.
  std::vector<ListingEntry> entries = ParseListing("a/\nb\n12\r\nc\\\nd\n");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(entries[0].folder);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_EQ(entries[1].size, 12u);
  EXPECT_EQ(entries[2].name, "c");
  EXPECT_EQ(entries[3].name, "d");  // size line missing
  EXPECT_EQ(entries[3].size, 0u);
  // The check only requires the parsed size to lie from 9·10^18 to just below 10^19, the range of
  // a nineteen-nine prefix of the overlong number.
  EXPECT_EQ(ParseListing("x\n99999999999999999999999\n")[0].size / 1000000000000000000u, 9u);
}

}  // namespace
}  // namespace qelix::draxil
