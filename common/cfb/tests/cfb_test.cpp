/*
 * Exercises CompoundFile end to end through its public calls. Files are created in a TempDir,
 * filled, committed or simply closed, and then reopened read-only, read-write or from their raw
 * bytes to check that streams, storages and names survive. The Must helpers record a gtest failure
 * and return null, zero or empty, so each test runs on and reports all its mismatches. Pattern(n,
 * k) supplies n bytes for a given k, and tests give each stream its own k so a misplaced stream
 * fails the comparison. Two tests also parse the raw file with format's header and directory
 * parsers to check the on-disk layout directly.
 */
#include "common/cfb/cfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "common/cfb/format.h"
#include "common/cfb/tests/test_util.h"

namespace qelix::cfb {
namespace {

using testing::Pattern;
using testing::TempDir;

// Defaults to major version 4, the 4096-byte sector layout. A failure is recorded and yields null.
std::unique_ptr<CompoundFile> MustCreate(const std::string& path, uint16_t version = 4) {
  auto file = CompoundFile::Create(path, version);
  EXPECT_TRUE(file.ok()) << ErrorText(file.error());
  return file.ok() ? std::move(*file) : nullptr;
}

std::unique_ptr<CompoundFile> MustOpen(const std::string& path, OpenMode mode) {
  auto file = CompoundFile::Open(path, mode);
  EXPECT_TRUE(file.ok()) << ErrorText(file.error());
  return file.ok() ? std::move(*file) : nullptr;
}

// Creates the stream and writes all bytes at offset 0. If creation fails it returns 0 and writes
// nothing.
EntryId MustStream(CompoundFile& f, EntryId parent, const std::string& name,
                   const std::vector<uint8_t>& bytes) {
  auto id = f.CreateStream(parent, NameFromUtf8(name));
  EXPECT_TRUE(id.ok()) << name << ": " << ErrorText(id.error());
  if (!id.ok()) return 0;
  EXPECT_EQ(f.Write(*id, 0, bytes), Error::kOk) << name;
  return *id;
}

// Resolves a slash-separated path from the root and reads the whole stream. Any failure gives an
// empty vector, which compares unequal to every nonempty expectation.
std::vector<uint8_t> MustRead(CompoundFile& f, const std::string& path) {
  auto id = f.FindPath(path);
  EXPECT_TRUE(id.ok()) << path << ": " << ErrorText(id.error());
  if (!id.ok()) return {};
  auto bytes = ReadAll(f, *id);
  EXPECT_TRUE(bytes.ok()) << path << ": " << ErrorText(bytes.error());
  return bytes.ok() ? *bytes : std::vector<uint8_t>{};
}

// Sizes around every boundary: mini sector, cutoff, sector.
const size_t kSizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 8192, 100000};

// Each size lands both in the root and two storages deep, with k = i and i + 100 so the two copies
// differ. The inner scope closes the writer before reopening. The committed bytes are then checked
// twice, through a file open and through OpenMemory on a copy, and the file length must be a whole
// number of sectors.
TEST(CompoundFile, StreamsOfEverySizeRoundTripInNestedStorages) {
  TempDir dir;
  const std::string path = dir.File("a.cfb");
  for (uint16_t version : {3, 4}) {
    SCOPED_TRACE(version);
    {
      auto f = MustCreate(path, version);
      auto docs = f->CreateStorage(kRootId, u"Docs");
      ASSERT_TRUE(docs.ok());
      auto deep = f->CreateStorage(*docs, u"Deep");
      ASSERT_TRUE(deep.ok());
      for (size_t i = 0; i < std::size(kSizes); ++i) {
        const std::string name = "s" + std::to_string(kSizes[i]);
        MustStream(*f, kRootId, name, Pattern(kSizes[i], static_cast<uint32_t>(i)));
        MustStream(*f, *deep, name, Pattern(kSizes[i], static_cast<uint32_t>(i + 100)));
      }
      ASSERT_EQ(f->Commit(), Error::kOk);
    }
    const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
    auto from_file = MustOpen(path, OpenMode::kReadOnly);
    auto from_memory = CompoundFile::OpenMemory(bytes);
    ASSERT_TRUE(from_memory.ok()) << ErrorText(from_memory.error());
    for (CompoundFile* f : {from_file.get(), from_memory->get()}) {
      EXPECT_EQ(f->major_version(), version);
      EXPECT_EQ(f->sector_size(), version == 3 ? 512u : 4096u);
      EXPECT_EQ(bytes.size() % f->sector_size(), 0u);
      for (size_t i = 0; i < std::size(kSizes); ++i) {
        const std::string name = "s" + std::to_string(kSizes[i]);
        EXPECT_EQ(MustRead(*f, name), Pattern(kSizes[i], static_cast<uint32_t>(i))) << name;
        EXPECT_EQ(MustRead(*f, "Docs/Deep/" + name), Pattern(kSizes[i], static_cast<uint32_t>(i + 100)))
            << name;
      }
    }
  }
}

TEST(CompoundFile, PositionedReadsAndWrites) {
  TempDir dir;
  auto f = MustCreate(dir.File("p.cfb"));
  auto id = f->CreateStream(kRootId, u"S");
  ASSERT_TRUE(id.ok());
  // A write past the end leaves a gap of zeros, in the mini stream and out.
  const std::vector<uint8_t> a = Pattern(100, 1);
  // This makes a 1100-byte stream in the mini stream. The write at 20000 below grows it to 20100
  // bytes, and the first check after it confirms that the bytes at 1000 survived the growth.
  ASSERT_EQ(f->Write(*id, 1000, a), Error::kOk);
  auto all = ReadAll(*f, *id);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 1100u);
  EXPECT_TRUE(std::all_of(all->begin(), all->begin() + 1000, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(a.begin(), a.end(), all->begin() + 1000));

  ASSERT_EQ(f->Write(*id, 20000, a), Error::kOk);
  all = ReadAll(*f, *id);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 20100u);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), all->begin() + 1000));
  EXPECT_TRUE(std::all_of(all->begin() + 1100, all->begin() + 20000, [](uint8_t b) { return b == 0; }));

  // An overwrite across a sector boundary, and reads that end at the end.
  const std::vector<uint8_t> b = Pattern(5000, 2);
  // b covers bytes 3000 to 7999, so a read from 2500 finds it at out[500], and all 6000 bytes fit
  // before the 20100-byte end. From 20050 only 50 bytes remain, and a start past the end returns 0
  // rather than an error.
  ASSERT_EQ(f->Write(*id, 3000, b), Error::kOk);
  std::vector<uint8_t> out(6000);
  auto n = f->Read(*id, 2500, out);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 6000u);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 500));
  n = f->Read(*id, 20050, out);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 50u);
  n = f->Read(*id, 999999, out);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
}

// S goes 100, 50000, 3000 and then 6000 bytes: in the mini stream, out, back in, and out with
// zeros from 3000. T drops from exactly 4096 bytes to 4095. Nothing calls Commit, so the data must
// survive the writer being destroyed at the end of the scope.
TEST(CompoundFile, GrowAndShrinkAcrossTheMiniStreamCutoff) {
  TempDir dir;
  const std::string path = dir.File("g.cfb");
  const std::vector<uint8_t> big = Pattern(50000, 7);
  {
    auto f = MustCreate(path);
    auto id = f->CreateStream(kRootId, u"S");
    ASSERT_TRUE(id.ok());
    ASSERT_EQ(f->Write(*id, 0, std::span(big).first(100)), Error::kOk);   // mini
    ASSERT_EQ(f->Write(*id, 100, std::span(big).subspan(100)), Error::kOk);  // moves out
    ASSERT_EQ(f->Resize(*id, 3000), Error::kOk);                        // moves back
    ASSERT_EQ(f->Resize(*id, 6000), Error::kOk);                        // out, zero tail
    auto s2 = f->CreateStream(kRootId, u"T");
    ASSERT_TRUE(s2.ok());
    ASSERT_EQ(f->Write(*s2, 0, std::span(big).first(4096)), Error::kOk);
    ASSERT_EQ(f->Resize(*s2, 4095), Error::kOk);
  }
  auto f = MustOpen(path, OpenMode::kReadOnly);
  std::vector<uint8_t> want(big.begin(), big.begin() + 3000);
  want.resize(6000, 0);
  EXPECT_EQ(MustRead(*f, "S"), want);
  EXPECT_EQ(MustRead(*f, "T"), std::vector<uint8_t>(big.begin(), big.begin() + 4095));
}

TEST(CompoundFile, NamesAndListing) {
  TempDir dir;
  auto f = MustCreate(dir.File("n.cfb"));
  for (const char* name : {"bb", "a", "B", "ccc", "Zz", "\xD0\x96\xD1\x83\xD0\xBA"})
    ASSERT_TRUE(f->CreateStream(kRootId, std::string_view(name)).ok()) << name;
  auto listing = f->List(kRootId);
  ASSERT_TRUE(listing.ok());
  std::vector<std::string> names;
  for (const EntryInfo& e : *listing) names.push_back(NameToUtf8(e.name));
  // Shorter names first, then by upper-cased units.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "bb", "Zz", "ccc", "\xD0\x96\xD1\x83\xD0\xBA"}));

  // Lookup ignores case, including Cyrillic.
  EXPECT_TRUE(f->Find(kRootId, u"BB").ok());
  EXPECT_EQ(*f->Find(kRootId, std::string_view("bB")), *f->Find(kRootId, u"bb"));
  EXPECT_TRUE(f->FindPath("\xD0\xB6\xD0\xA3\xD0\x9A").ok());
  EXPECT_EQ(f->Find(kRootId, u"bbb").error(), Error::kNotFound);

  for (std::u16string bad : {std::u16string(), std::u16string(32, u'x'), std::u16string(u"a/b"),
                             std::u16string(u"a\\b"), std::u16string(u"a:b"), std::u16string(u"a!"),
                             std::u16string(1, u'\0')})
    EXPECT_EQ(f->CreateStream(kRootId, bad).error(), Error::kInvalidName);
  EXPECT_TRUE(f->CreateStream(kRootId, std::u16string(31, u'x')).ok());

  // Same name, other kind: refused. Same kind: the existing element.
  auto storage = f->CreateStorage(kRootId, u"Dir");
  ASSERT_TRUE(storage.ok());
  EXPECT_EQ(f->CreateStream(kRootId, u"dir").error(), Error::kAlreadyExists);
  EXPECT_EQ(f->CreateStorage(kRootId, u"a").error(), Error::kAlreadyExists);
  // Creating an existing storage name returns its id, whatever the case of the new name.
  EXPECT_EQ(*f->CreateStorage(kRootId, u"DIR"), *storage);
  auto s = f->Find(kRootId, u"a");
  ASSERT_EQ(f->Write(*s, 0, Pattern(10, 1)), Error::kOk);
  EXPECT_EQ(*f->CreateStream(kRootId, u"A"), *s);  // replaced: empty again
  EXPECT_EQ(f->Stat(*s)->size, 0u);

  // Stream and storage calls on the wrong kind, and an id past the directory, each fail with their
  // own error.
  EXPECT_EQ(f->Write(*storage, 0, Pattern(1, 1)), Error::kNotAStream);
  EXPECT_EQ(f->List(*s).error(), Error::kNotAStorage);
  EXPECT_EQ(f->Stat(9999).error(), Error::kNotFound);
}

// Removing F drops F, Sub, ten 100000-byte and ten 1000-byte streams at once. The replacements
// have the same sizes, so the freed sectors and mini sectors must take them without the file
// growing.
TEST(CompoundFile, RemoveFreesSectorsForReuse) {
  TempDir dir;
  const std::string path = dir.File("r.cfb");
  auto f = MustCreate(path);
  auto folder = f->CreateStorage(kRootId, u"F");
  ASSERT_TRUE(folder.ok());
  auto sub = f->CreateStorage(*folder, u"Sub");
  ASSERT_TRUE(sub.ok());
  for (int i = 0; i < 10; ++i) {
    MustStream(*f, *folder, "big" + std::to_string(i), Pattern(100000, i));
    MustStream(*f, *sub, "small" + std::to_string(i), Pattern(1000, i));
  }
  MustStream(*f, kRootId, "keep", Pattern(30000, 99));
  ASSERT_EQ(f->Commit(), Error::kOk);
  const auto full_size = std::filesystem::file_size(path);

  ASSERT_EQ(f->Remove(kRootId, u"F"), Error::kOk);
  EXPECT_EQ(f->FindPath("F/Sub/small1").error(), Error::kNotFound);
  EXPECT_EQ(f->Remove(kRootId, u"F"), Error::kNotFound);
  // The freed room takes the same amount again without the file growing.
  for (int i = 0; i < 10; ++i) MustStream(*f, kRootId, "new" + std::to_string(i), Pattern(100000, i + 50));
  for (int i = 0; i < 10; ++i) MustStream(*f, kRootId, "tiny" + std::to_string(i), Pattern(1000, i + 50));
  ASSERT_EQ(f->Commit(), Error::kOk);
  EXPECT_LE(std::filesystem::file_size(path), full_size);
  // The writer is closed before reopening, because another open of a file held by a writer fails
  // with kLocked, as the next test shows.
  f.reset();

  auto g = MustOpen(path, OpenMode::kReadWrite);
  EXPECT_EQ(MustRead(*g, "keep"), Pattern(30000, 99));
  EXPECT_EQ(MustRead(*g, "new3"), Pattern(100000, 53));
  EXPECT_EQ(MustRead(*g, "tiny9"), Pattern(1000, 59));
  // The same again in a reopened file: the freed sectors are found there too.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(g->Remove(kRootId, NameFromUtf8("new" + std::to_string(i))), Error::kOk);
    ASSERT_EQ(g->Remove(kRootId, NameFromUtf8("tiny" + std::to_string(i))), Error::kOk);
  }
  for (int i = 0; i < 10; ++i) MustStream(*g, kRootId, "again" + std::to_string(i), Pattern(100000, i));
  ASSERT_EQ(g->Commit(), Error::kOk);
  EXPECT_LE(std::filesystem::file_size(path), full_size);
  EXPECT_EQ(MustRead(*g, "keep"), Pattern(30000, 99));
  EXPECT_EQ(MustRead(*g, "again7"), Pattern(100000, 7));
}

// While the creating writer is open even a read-only open is locked out, and a read-only opener in
// turn blocks a read-write open. Refused changes must leave the file byte-for-byte unchanged after
// closing.
TEST(CompoundFile, ReadOnlyOpensRefuseChangesAndWritersAreExclusive) {
  TempDir dir;
  const std::string path = dir.File("ro.cfb");
  {
    auto f = MustCreate(path);
    MustStream(*f, kRootId, "S", Pattern(10, 1));
    auto again = CompoundFile::Open(path, OpenMode::kReadOnly);
    EXPECT_EQ(again.error(), Error::kLocked);
  }
  const auto before = testing::ReadFileBytes(path);
  auto f = MustOpen(path, OpenMode::kReadOnly);
  auto s = f->FindPath("S");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(f->Write(*s, 0, Pattern(1, 1)), Error::kReadOnly);
  EXPECT_EQ(f->CreateStream(kRootId, u"T").error(), Error::kReadOnly);
  EXPECT_EQ(f->Remove(kRootId, u"S"), Error::kReadOnly);
  EXPECT_EQ(CompoundFile::Open(path, OpenMode::kReadWrite).error(), Error::kLocked);
  f.reset();
  EXPECT_EQ(testing::ReadFileBytes(path), before);
  EXPECT_EQ(CompoundFile::Open(dir.File("missing"), OpenMode::kReadOnly).error(), Error::kNotFound);
}

TEST(CompoundFile, DeeplyNestedStoragesRemoveAsOne) {
  TempDir dir;
  const std::string path = dir.File("deep.cfb");
  std::string deep_path;
  {
    auto f = MustCreate(path);
    EntryId at = kRootId;
    // Level n holds data of 100 + n bytes with k = n, so the deepest, level 199, holds 299 bytes,
    // as checked after reopening.
    for (int level = 0; level < 200; ++level) {
      auto next = f->CreateStorage(at, u"L");
      ASSERT_TRUE(next.ok());
      MustStream(*f, *next, "data", Pattern(100 + level, level));
      at = *next;
      deep_path += "L/";
    }
    MustStream(*f, kRootId, "Other", Pattern(10, 1));
  }
  {
    auto f = MustOpen(path, OpenMode::kReadWrite);
    EXPECT_EQ(MustRead(*f, deep_path + "data"), Pattern(299, 199));
    // Removing the top L must take all 200 storages and their streams, so the reopened root lists
    // only Other.
    ASSERT_EQ(f->Remove(kRootId, u"L"), Error::kOk);
  }
  auto f = MustOpen(path, OpenMode::kReadOnly);
  auto listing = f->List(kRootId);
  ASSERT_TRUE(listing.ok());
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ(listing->front().name, u"Other");
}

// Reads the directory of a file with a single FAT sector straight from its
// bytes and checks each storage's tree: name order, red-black rules.
void CheckTrees(const std::vector<uint8_t>& bytes) {
  format::Header h;
  ASSERT_EQ(format::ParseHeader(std::span(bytes).first<format::kHeaderSize>(), &h), Error::kOk);
  const uint32_t ss = h.sector_size();
  auto at = [&](uint32_t sector) { return bytes.data() + (static_cast<uint64_t>(sector) + 1) * ss; };
  ASSERT_EQ(h.num_fat_sectors, 1u);
  std::vector<format::DirEntry> entries;
  for (uint32_t s = h.first_dir_sector; s != format::kEndOfChain; s = format::Load32(at(h.difat[0]) + 4 * s)) {
    for (uint32_t i = 0; i < ss / format::kDirEntrySize; ++i) {
      format::DirEntry e;
      ASSERT_EQ(format::ParseDirEntry(std::span<const uint8_t, 128>(at(s) + 128 * i, 128), h.major_version, &e),
                Error::kOk);
      entries.push_back(e);
    }
  }
  // Returns the black height of the subtree, or -1 after a failure.
  std::function<int(uint32_t, const std::u16string*, const std::u16string*, bool)> check =
      [&](uint32_t id, const std::u16string* lo, const std::u16string* hi, bool parent_red) -> int {
    // lo and hi are the names of the nearest ancestors this node lies right and left of, and each
    // name must fall strictly between them. A missing child counts as one black level, so a black
    // leaf returns 2 and a red leaf 1.
    if (id == format::kNoEntry) return 1;
    const format::DirEntry& e = entries.at(id);
    const bool red = e.color == format::Color::kRed;
    EXPECT_FALSE(parent_red && red) << "red node under red parent";
    if (lo) {
      EXPECT_TRUE(NameLess()(*lo, e.name));
    }
    if (hi) {
      EXPECT_TRUE(NameLess()(e.name, *hi));
    }
    // Left subtrees get this name as their upper bound, right subtrees as their lower bound.
    const int l = check(e.left, lo, &e.name, red);
    const int r = check(e.right, &e.name, hi, red);
    EXPECT_EQ(l, r) << "unequal black heights";
    // Each storage's child tree is checked on its own, with no bounds and a black root; its height
    // is not compared with the siblings' heights.
    if (e.type == format::EntryType::kStorage || e.type == format::EntryType::kRoot) {
      if (e.child != format::kNoEntry) {
        EXPECT_EQ(entries.at(e.child).color, format::Color::kBlack);
      }
      check(e.child, nullptr, nullptr, false);
    }
    return l + (red ? 0 : 1);
  };
  check(0, nullptr, nullptr, false);
}

TEST(CompoundFile, DirectoryTreesAreOrderedRedBlackTrees) {
  TempDir dir;
  const std::string path = dir.File("t.cfb");
  for (int count : {1, 2, 3, 6, 7, 8, 100, 200}) {
    SCOPED_TRACE(count);
    {
      auto f = MustCreate(path);
      auto sub = f->CreateStorage(kRootId, u"Sub");
      ASSERT_TRUE(sub.ok());
      for (int i = 0; i < count; ++i) {
        // Name i is 1 + i % 5 copies of one letter followed by i; for example, i = 12 gives mmm12.
        // The numeric suffix keeps every name distinct.
        const std::string name = std::string(1 + i % 5, static_cast<char>('a' + i % 26)) + std::to_string(i);
        ASSERT_TRUE(f->CreateStream(kRootId, NameFromUtf8(name)).ok());
        ASSERT_TRUE(f->CreateStream(*sub, NameFromUtf8("x" + name)).ok());
      }
      // Removals leave holes in the middle of the order.
      for (int i = 0; i < count; i += 3) {
        const std::string name = std::string(1 + i % 5, static_cast<char>('a' + i % 26)) + std::to_string(i);
        ASSERT_EQ(f->Remove(*sub, NameFromUtf8("x" + name)), Error::kOk);
      }
    }
    // The writer was closed by the scope, so the bytes are complete when parsed directly. With
    // 4096-byte sectors one FAT sector maps 1024 sectors, which is enough for CheckTrees.
    CheckTrees(testing::ReadFileBytes(path));
    auto f = MustOpen(path, OpenMode::kReadOnly);
    // The root lists count streams plus Sub. Sub loses every third name, (count + 2) / 3 of them;
    // for example, count 8 removes 0, 3 and 6.
    EXPECT_EQ(f->List(kRootId)->size(), static_cast<size_t>(count) + 1);
    EXPECT_EQ(f->List(*f->FindPath("Sub"))->size(), static_cast<size_t>(count - (count + 2) / 3));
  }
}

// A version 3 file past 109 FAT sectors (7 MB) needs DIFAT sectors; a
// reopened file must find every FAT sector through them.
TEST(CompoundFile, LargeFileUsesDifat) {
  TempDir dir;
  const std::string path = dir.File("d.cfb");
  const size_t chunk = 1 << 20;
  {
    // With 512-byte sectors one FAT sector maps 128 sectors, or 64 KiB. The 9 MiB stream alone
    // needs 18432 sectors and so 144 FAT sectors, 35 beyond the header's 109.
    auto f = MustCreate(path, 3);
    auto id = f->CreateStream(kRootId, u"Big");
    ASSERT_TRUE(id.ok());
    for (uint32_t i = 0; i < 9; ++i) ASSERT_EQ(f->Write(*id, i * chunk, Pattern(chunk, i)), Error::kOk);
    MustStream(*f, kRootId, "After", Pattern(5000, 77));
  }
  std::vector<uint8_t> raw = testing::ReadFileBytes(path);
  format::Header h;
  ASSERT_EQ(format::ParseHeader(std::span(raw).first<format::kHeaderSize>(), &h), Error::kOk);
  EXPECT_GT(h.num_fat_sectors, 109u);
  EXPECT_GE(h.num_difat_sectors, 1u);
  auto f = MustOpen(path, OpenMode::kReadWrite);
  auto id = f->FindPath("Big");
  ASSERT_TRUE(id.ok());
  std::vector<uint8_t> buf(chunk);
  for (uint32_t i = 0; i < 9; ++i) {
    ASSERT_TRUE(f->Read(*id, i * chunk, buf).ok());
    ASSERT_EQ(buf, Pattern(chunk, i)) << i;
  }
  EXPECT_EQ(MustRead(*f, "After"), Pattern(5000, 77));
  // Shrinking gives the room back to later writes.
  const auto size_before = std::filesystem::file_size(path);
  // Shrinking Big to 10 bytes frees its sectors. The 8 MiB Reuse stream must fit in them, so after
  // Commit the file is exactly the same size.
  ASSERT_EQ(f->Resize(*id, 10), Error::kOk);
  MustStream(*f, kRootId, "Reuse", Pattern(8 * chunk, 5));
  ASSERT_EQ(f->Commit(), Error::kOk);
  EXPECT_EQ(std::filesystem::file_size(path), size_before);
  EXPECT_EQ(MustRead(*f, "After"), Pattern(5000, 77));
  EXPECT_EQ(MustRead(*f, "Reuse"), Pattern(8 * chunk, 5));
}

}  // namespace
}  // namespace qelix::cfb
