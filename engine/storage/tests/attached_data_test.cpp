// The attached data container on its own: element names, data records and
// their counters, folders and listings, compressed items, reset and copy.
#include "engine/storage/attached_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/cfb/cfb.h"
#include "engine/storage/attached_format.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tests/attached_test_items.h"
#include "engine/storage/tests/test_folder.h"

namespace qelix::storage {
namespace {

using testing::Block;
using testing::Bytes;
using testing::CompressedBlock;
using testing::Pattern;

// Drops the item header, leaving the listing text; the block must hold at least kItemHeaderSize
// bytes.
std::string Text(const std::vector<uint8_t>& block) {
  return std::string(block.begin() + kItemHeaderSize, block.end());
}

class AttachedDataTest : public testing::TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    path_ = PathOf("db.mds");
  }
  // An empty `path` selects the fixture's db.mds.
  std::unique_ptr<AttachedData> OpenData(const std::string& path = "") {
    auto data = AttachedData::Open(path.empty() ? path_ : path);
    EXPECT_NE(data, nullptr);
    return data;
  }
  // A failed lookup is reported as a test failure and yields an empty block.
  std::vector<uint8_t> Get(AttachedData& data, const std::string& path) {
    std::vector<uint8_t> block;
    EXPECT_TRUE(data.GetFile(path, &block)) << path;
    return block;
  }
  std::string path_;
};

// Names pack two bytes per 16-bit unit and an element name holds at most 31 units, so at most 62
// stored bytes.
TEST(AttachedNames, FileNamesAreCutToFitAndReadPairwise) {
  const std::string long_base(70, 'b');
  struct Case {
    std::string name, stored;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {long_base + ".pdf", std::string(58, 'b') + ".pdf"},
      {long_base, std::string(62, 'b')},
      {"x.abcdefg", "x.abcde"},                              // 7-character extension
      {long_base + ".abcdefg", std::string(56, 'b') + ".abcde"},
      {".profile", ".profi"},
      {"c:dir", "c$dir"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ElementBytes(c.name), c.stored) << c.name;
    const std::u16string units = ElementName(c.name);
    EXPECT_LE(units.size(), 31u) << c.name;
    EXPECT_EQ(UnitsToBytes(units), c.stored) << c.name;
  }
  // The first byte is the low half of a unit and the second the high half; an odd last byte fills
  // a unit of its own.
  EXPECT_EQ(BytesToUnits("abc"), (std::u16string{u'a' | u'b' << 8, u'c'}));
  EXPECT_EQ(BytesToUnits(kCountersName).size(), 10u);
  EXPECT_EQ(BytesToUnits(kDataRecordsName).size(), 11u);
  EXPECT_EQ(DataRecordName(12), BytesToUnits("Data12"));
}

TEST_F(AttachedDataTest, DataRecordsAreNumberedAndCountedAcrossReopening) {
  const auto first = Block(0, Pattern(100, 1));
  // 100 + 8 = 108 bytes and 5000 + 8 = 5008 bytes once the item header is added.
  const auto second = Block(2, Pattern(5000, 2));  // beyond the mini-stream cutoff
  {
    auto data = OpenData();
    EXPECT_EQ(data->AddDataRecord(first), 0u);
    EXPECT_EQ(data->AddDataRecord(second), 1u);
    // A 5-byte array is refused, and no number is used up, as the next number handed out is still
    // 2 after reopening.
    EXPECT_FALSE(data->AddDataRecord(Bytes("short")));
  }
  // The counters as stored, read with the compound-file layer itself.
  {
    auto file = cfb::CompoundFile::Open(path_, cfb::OpenMode::kReadOnly);
    ASSERT_TRUE(file.ok());
    auto id = (*file)->Find(cfb::kRootId, BytesToUnits(kCountersName));
    ASSERT_TRUE(id.ok());
    auto bytes = cfb::ReadAll(**file, *id);
    ASSERT_TRUE(bytes.ok());
    ASSERT_EQ(bytes->size(), kCountersSize);
    // Counters layout: record count as u32 at 0, a u32 that stays 0 at 4, and the total of all
    // record bytes as u64 at 8 (108 + 5008 = 5116).
    EXPECT_EQ(GetU32(bytes->data()), 2u);
    EXPECT_EQ(GetU32(bytes->data() + 4), 0u);
    EXPECT_EQ(GetU64(bytes->data() + 8), first.size() + second.size());
    auto records = (*file)->Find(cfb::kRootId, BytesToUnits(kDataRecordsName));
    ASSERT_TRUE(records.ok());
    // Record n is stored as the element "Data<n>" inside the data record folder.
    EXPECT_TRUE((*file)->Find(*records, BytesToUnits("Data1")).ok());
  }
  auto data = OpenData();
  EXPECT_EQ(data->counters().records, 2u);
  std::vector<uint8_t> block;
  ASSERT_TRUE(data->GetDataRecord(1, &block));
  EXPECT_EQ(block, second);
  // With no output block, GetDataRecord still answers the record's size.
  EXPECT_EQ(data->GetDataRecord(0, nullptr), first.size());
  EXPECT_FALSE(data->GetDataRecord(2, &block));
  EXPECT_EQ(data->AddDataRecord(first), 2u);
}

TEST_F(AttachedDataTest, FoldersAreMadeOnTheWayAndListed) {
  auto data = OpenData();
  const auto file = Block(2, Bytes("hello"));
  // Both separators split paths, and missing folders along the way are created.
  ASSERT_TRUE(data->PutFile("docs\\2024/notes.txt", file));
  ASSERT_TRUE(data->MakeFolder("empty/inner"));
  EXPECT_EQ(Get(*data, "docs/2024/notes.txt"), file);
  EXPECT_EQ(Get(*data, "/docs\\2024\\notes.txt"), file);  // both separators, leading one skipped
  EXPECT_EQ(data->GetFile("docs/2024/notes.txt", nullptr), file.size());

  std::vector<uint8_t> listing = Get(*data, "docs/");
  // A listing is an item: type kItemListing in the u32 at 0 and the item's total size, header
  // included, in the u32 at 4.
  EXPECT_EQ(GetU32(listing.data()), kItemListing);
  EXPECT_EQ(GetU32(listing.data() + 4), listing.size());
  EXPECT_EQ(Text(listing), "2024/\n");
  // Folders are listed as "name/" and files as their name, then their size on the next line: 5
  // bytes of "hello" plus an 8-byte header give 13.
  EXPECT_EQ(Text(Get(*data, "docs/2024/.")), "notes.txt\n13\n");
  EXPECT_EQ(Text(Get(*data, "empty\\")), "inner/\n");
  const std::string root = Text(Get(*data, ""));
  EXPECT_EQ(root, Text(Get(*data, ".")));
  EXPECT_NE(root.find("docs/\n"), std::string::npos);
  EXPECT_NE(root.find(std::string(kDataRecordsName) + "/\n"), std::string::npos);
  // The internal elements appear in the root listing too; the counters stream is 16 bytes.
  EXPECT_NE(root.find(std::string(kCountersName) + "\n16\n"), std::string::npos);

  // A folder is listed only when the path ends in a separator or "."; without one, it is looked up
  // as a file and not found.
  EXPECT_FALSE(data->GetFile("docs/2024", nullptr));  // a folder is not a file
  EXPECT_FALSE(data->GetFile("docs/2025/", nullptr));
  EXPECT_FALSE(data->GetFile("docs/2024/notes.txt/", nullptr));
  EXPECT_FALSE(data->GetFile("nothing.txt", nullptr));
}

TEST_F(AttachedDataTest, LongExtensionsAndColonsRoundTripThroughTheSameName) {
  auto data = OpenData();
  const auto a = Block(2, Bytes("seven")), b = Block(2, Bytes("drive"));
  ASSERT_TRUE(data->PutFile("paper.abcdefg", a));
  ASSERT_TRUE(data->PutFile("c:\\dir\\x.txt", b));
  EXPECT_EQ(Get(*data, "paper.abcdefg"), a);
  // Any name that is cut to the same stored name reaches the same element.
  EXPECT_EQ(Get(*data, "paper.abcdeXX"), a);  // the same stored name
  EXPECT_EQ(Get(*data, "c$/dir/x.txt"), b);
  const std::string root = Text(Get(*data, ""));
  EXPECT_NE(root.find("paper.abcde\n13\n"), std::string::npos);
  EXPECT_NE(root.find("c$/\n"), std::string::npos);

  // Windows-1251 letters pair into units that are lone surrogates in UTF-16.
  const std::string surrogates = "x\xDF\xD8\xDC.txt";  // "xЯШЬ.txt"
  // 'x' (0x78) fills the low byte and 0xDF the high byte of the first unit, giving 0xDF78.
  ASSERT_EQ(ElementName(surrogates)[0], 0xDF78);
  ASSERT_TRUE(data->PutFile(surrogates, a));
  EXPECT_EQ(Get(*data, surrogates), a);
  EXPECT_NE(Text(Get(*data, "")).find(surrogates + "\n13\n"), std::string::npos);
}

TEST_F(AttachedDataTest, FilesAreReplacedAndDeleted) {
  auto data = OpenData();
  ASSERT_TRUE(data->PutFile("a/one.bin", Block(0, Pattern(9000, 1))));
  // Replacing a 9008-byte file with an 18-byte one must leave only the new bytes.
  ASSERT_TRUE(data->PutFile("a/one.bin", Block(0, Pattern(10, 2))));
  EXPECT_EQ(Get(*data, "a/one.bin"), Block(0, Pattern(10, 2)));
  // Only the stated total is stored of a longer array.
  auto padded = Block(0, Pattern(10, 3));
  padded.resize(padded.size() + 50, 0xEE);
  ASSERT_TRUE(data->PutFile("a/two.bin", padded));
  // The header states 18 bytes (10 + 8); the 50 extra bytes of the array are not stored.
  EXPECT_EQ(data->GetFile("a/two.bin", nullptr), 18u);
  // A block stating more bytes than it holds is refused.
  auto cut = Block(0, Pattern(10, 4));
  cut.resize(12);
  // The header states 18 bytes but only 12 are given, so nothing is stored under the name.
  EXPECT_FALSE(data->PutFile("a/three.bin", cut));
  EXPECT_FALSE(data->GetFile("a/three.bin", nullptr));

  EXPECT_TRUE(data->DeleteFile("a/one.bin"));
  EXPECT_FALSE(data->GetFile("a/one.bin", nullptr));
  EXPECT_FALSE(data->DeleteFile("a/one.bin"));
  // Deleting a folder takes its files with it.
  EXPECT_TRUE(data->DeleteFile("a/"));
  EXPECT_FALSE(data->GetFile("a/two.bin", nullptr));
}

TEST_F(AttachedDataTest, NamesStayInsideTheTreeAndOffTheInternalElements) {
  auto data = OpenData();
  ASSERT_TRUE(data->AddDataRecord(Block(0, Bytes("picture"))));
  ASSERT_TRUE(data->PutFile("a/b.txt", Block(0, Bytes("b"))));
  const auto block = Block(0, Bytes("x"));
  // Paths with ".." and the empty path are refused by every writing method, whether or not they
  // would stay inside the tree.
  for (const char* path : {"../x.txt", "a/../x.txt", "a\\..\\..\\x.txt", "..", ""}) {
    EXPECT_FALSE(data->PutFile(path, block)) << path;
    EXPECT_FALSE(data->MakeFolder(path)) << path;
    EXPECT_FALSE(data->DeleteFile(path)) << path;
  }
  EXPECT_FALSE(data->GetFile("a/../a/b.txt", nullptr));
  // The counters stream and the data record folder, and anything under them, cannot be written or
  // deleted by name.
  for (const char* path : {kCountersName, kDataRecordsName}) {
    EXPECT_FALSE(data->PutFile(path, block)) << path;
    EXPECT_FALSE(data->DeleteFile(path)) << path;
    EXPECT_FALSE(data->PutFile(std::string(path) + "/Data0", block)) << path;
  }
  // The refused attempts left the one stored data record and its count intact.
  EXPECT_EQ(data->counters().records, 1u);
  EXPECT_TRUE(data->GetDataRecord(0, nullptr));
  // "." components name the folder they stand in.
  EXPECT_EQ(Get(*data, "./a/./b.txt"), Block(0, Bytes("b")));
}

TEST_F(AttachedDataTest, CompressedItemsAreUnpackedOrRefused) {
  auto data = OpenData();
  const auto item = Pattern(300000, 7);
  auto compressed = CompressedBlock(2, item, PathOf("scratch.zip"));
  ASSERT_GT(compressed.size(), kItemHeaderSize);
  ASSERT_TRUE(data->PutFile("big.doc", compressed));
  ASSERT_TRUE(data->AddDataRecord(compressed));

  // Reading unpacks the archive; the block read back has kItemCompressed added to its type and the
  // plain item as payload.
  std::vector<uint8_t> expected = Block(2 | kItemCompressed, item);
  EXPECT_EQ(Get(*data, "big.doc"), expected);
  EXPECT_EQ(data->GetFile("big.doc", nullptr), expected.size());
  std::vector<uint8_t> block;
  ASSERT_TRUE(data->GetDataRecord(0, &block));
  EXPECT_EQ(block, expected);
  // The counters add up the unpacked size, not the archive's size.
  EXPECT_EQ(data->counters().bytes, expected.size());

  struct Damage {
    const char* what;
    size_t offset;      // from the end of the block when `from_end`
    bool from_end;
    uint8_t mask;
  } damages[] = {
      {"compressed bytes", kItemHeaderSize + 200, false, 0x40},  // the checksum catches it
      {"local header signature", kItemHeaderSize, false, 0xFF},
      {"central directory", 30, true, 0x10},
      {"stated length", 5, false, 0x01},                          // the entry is another size
  };
  for (const Damage& d : damages) {
    auto bad = compressed;
    bad[d.from_end ? bad.size() - d.offset : d.offset] ^= d.mask;
    // PutFile stores the damaged block as given; the damage only shows when the item is unpacked
    // on reading.
    ASSERT_TRUE(data->PutFile("bad.doc", bad)) << d.what;
    EXPECT_FALSE(data->GetFile("bad.doc", &block)) << d.what;
    auto stored = data->GetStoredFile("bad.doc");
    ASSERT_TRUE(stored) << d.what;
    EXPECT_FALSE(UnpackStoredItem(*stored)) << d.what;
  }
  // An item far larger than its archive could unpack to is refused unread.
  auto huge = compressed;
  // The u32 at offset 4 holds the item's stated size; here it is set far beyond anything the
  // archive could unpack to.
  PutU32(huge.data() + 4, 0xFFFFFFF0u);
  ASSERT_TRUE(data->PutFile("huge.doc", huge));
  EXPECT_FALSE(data->GetFile("huge.doc", &block));
  EXPECT_FALSE(UnpackStoredItem(*data->GetStoredFile("huge.doc")));

  // The stored form, unpacked later (outside the engine lock), is the same
  // block; folder forms and the internal elements have no stored form.
  auto stored = data->GetStoredFile("big.doc");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, compressed);
  EXPECT_EQ(UnpackStoredItem(*stored), expected);
  ASSERT_TRUE(data->PutFile("dir/plain.txt", Block(0, Bytes("plain"))));
  // A block that is not compressed comes back from UnpackStoredItem unchanged.
  EXPECT_EQ(UnpackStoredItem(*data->GetStoredFile("dir/plain.txt")), Block(0, Bytes("plain")));
  // The internal record element, as another reader names it, has no stored form either.
  for (const char* path : {".", "dir/", "", "D.a.t.a.S.t.o.r.a.g.e0/Data0", "missing.doc"})
    EXPECT_FALSE(data->GetStoredFile(path)) << path;
}

TEST_F(AttachedDataTest, ResetDropsDataRecordsAndKeepsNamedFiles) {
  {
    auto data = OpenData();
    ASSERT_TRUE(data->AddDataRecord(Block(0, Bytes("one"))));
    ASSERT_TRUE(data->AddDataRecord(Block(0, Bytes("two"))));
    ASSERT_TRUE(data->PutFile("kept/file.txt", Block(2, Bytes("kept"))));
    // Reset clears the data records and both counters but leaves named files in place; numbering
    // starts again at 0.
    ASSERT_TRUE(data->Reset());
    EXPECT_EQ(data->counters().records, 0u);
    EXPECT_EQ(data->counters().bytes, 0u);
    EXPECT_FALSE(data->GetDataRecord(0, nullptr));
    EXPECT_EQ(data->AddDataRecord(Block(0, Bytes("new"))), 0u);
  }
  auto data = OpenData();
  // The reset and the record added after it were both kept on disk.
  EXPECT_EQ(data->counters().records, 1u);
  EXPECT_EQ(Get(*data, "kept/file.txt"), Block(2, Bytes("kept")));
  std::vector<uint8_t> block;
  ASSERT_TRUE(data->GetDataRecord(0, &block));
  EXPECT_EQ(block, Block(0, Bytes("new")));
}

TEST_F(AttachedDataTest, CopyAppendsRecordsAndMergesFiles) {
  auto source = OpenData(PathOf("source.mds"));
  auto target = OpenData();
  ASSERT_TRUE(source->AddDataRecord(Block(0, Pattern(10, 1))));
  ASSERT_TRUE(source->AddDataRecord(Block(0, Pattern(6000, 2))));
  ASSERT_TRUE(source->PutFile("docs/a.txt", Block(2, Bytes("from source"))));
  ASSERT_TRUE(source->PutFile("docs/deep/b.txt", Block(2, Pattern(70000, 3))));
  ASSERT_TRUE(source->PutFile("top.txt", Block(2, Bytes("top"))));
  ASSERT_TRUE(target->AddDataRecord(Block(0, Bytes("own"))));
  ASSERT_TRUE(target->PutFile("docs/own.txt", Block(2, Bytes("own file"))));
  ASSERT_TRUE(target->PutFile("docs/a.txt", Block(2, Bytes("replaced"))));

  // The source's records are appended after the target's; a file with the same name is overwritten
  // by the source's copy.
  ASSERT_TRUE(target->CopyFrom(*source));
  // A container cannot be copied into itself.
  EXPECT_FALSE(target->CopyFrom(*target));
  EXPECT_EQ(target->counters().records, 3u);
  // "own" 3 + 8, 10 + 8 and 6000 + 8 bytes: the three records now in the target.
  EXPECT_EQ(target->counters().bytes, 11u + 18u + 6008u);
  std::vector<uint8_t> block;
  ASSERT_TRUE(target->GetDataRecord(0, &block));
  EXPECT_EQ(block, Block(0, Bytes("own")));
  ASSERT_TRUE(target->GetDataRecord(2, &block));
  EXPECT_EQ(block, Block(0, Pattern(6000, 2)));
  EXPECT_EQ(Get(*target, "docs/a.txt"), Block(2, Bytes("from source")));
  EXPECT_EQ(Get(*target, "docs/own.txt"), Block(2, Bytes("own file")));
  EXPECT_EQ(Get(*target, "docs/deep/b.txt"), Block(2, Pattern(70000, 3)));
  EXPECT_EQ(Get(*target, "top.txt"), Block(2, Bytes("top")));
  // The source's internal elements were not copied over the target's.
  EXPECT_EQ(Text(Get(*target, std::string(kDataRecordsName) + "/")).find("Data3"), std::string::npos);
}

TEST_F(AttachedDataTest, AnOpenContainerIsExclusive) {
  auto data = OpenData();
  // While one handle is open, a second Open of the same file fails; once it is released, Open
  // succeeds again.
  EXPECT_EQ(AttachedData::Open(path_), nullptr);
  data.reset();
  EXPECT_NE(AttachedData::Open(path_), nullptr);
}

// Another compound-file reader sees the layout: byte-pair names, the
// counters and the data record folder.
TEST_F(AttachedDataTest, AnotherReaderSeesTheLayout) {
  std::string python;
  // The test runs only where python3 with the olefile module is available; it is skipped
  // otherwise.
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    if (std::system((std::string(candidate) + " -c 'import olefile' >/dev/null 2>&1").c_str()) == 0) {
      python = candidate;
      break;
    }
  }
  if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed";
  {
    auto data = OpenData();
    ASSERT_TRUE(data->PutFile("docs/a.txt", Block(2, Bytes("hello"))));
    ASSERT_TRUE(data->AddDataRecord(Block(0, Pattern(6000, 1))));
  }
  const std::string script = PathOf("list.py"), out = PathOf("list.txt");
  // The script prints each stream's path, with every name unit shown as its two bytes, then its
  // length, and its hex bytes when it is 16 bytes long.
  std::ofstream(script) << R"(import sys, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
for entry in sorted(ole.listdir()):
    name = '/'.join(n.encode('utf-16-le').rstrip(b'\0').decode('latin-1') for n in entry)
    data = ole.openstream(entry).read()
    print(name, len(data), data.hex() if len(data) == 16 else '')
)";
  ASSERT_EQ(std::system((python + " " + script + " " + path_ + " > " + out).c_str()), 0);
  std::stringstream listed;
  listed << std::ifstream(out).rdbuf();
  // The counters hex reads 1 record, 0, and 0x1778 = 6008 bytes, the size of the one record (6000
  // + 8).
  EXPECT_EQ(listed.str(),
            "D.a.t.a.S.t.o.r.a.g.e0/Data0 6008 \n"
            "D.a.t.a.S.t.r.e.a.m0 16 01000000000000007817000000000000\n"
            "docs/a.txt 13 \n");
}

}  // namespace
}  // namespace qelix::storage
