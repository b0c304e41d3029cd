// Damaged and hostile files give errors, never crashes, hangs or runaway
// memory. Each case breaks one structure of a small valid file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "common/cfb/cfb.h"
#include "common/cfb/format.h"
#include "common/cfb/tests/test_util.h"

namespace qelix::cfb {
namespace {

using format::Load32;
using format::Store32;
using format::Store64;
using testing::Pattern;

constexpr uint32_t kSector = 4096;

// Root: "Mini" (1000 bytes), "Reg" (20000 bytes), storage "Sub" holding
// "Inner" (5000 bytes).
std::vector<uint8_t> BaseFile() {
  testing::TempDir dir;
  const std::string path = dir.File("base.cfb");
  {
    // The inner scope ends the CompoundFile's life before the file is read back, so the bytes are
    // what it left on disk; the TempDir is removed only after ReadFileBytes has copied them out.
    auto f = CompoundFile::Create(path);
    EXPECT_TRUE(f.ok());
    // Each stream is filled with Pattern seeded by its own size, so no two streams hold the same
    // bytes; Mini is small enough to sit in the mini stream, which the mini FAT cases below rely
    // on.
    auto put = [&](EntryId parent, const char16_t* name, size_t size) {
      auto id = (*f)->CreateStream(parent, name);
      EXPECT_EQ((*f)->Write(*id, 0, Pattern(size, size)), Error::kOk);
    };
    put(kRootId, u"Mini", 1000);
    put(kRootId, u"Reg", 20000);
    put(*(*f)->CreateStorage(kRootId, u"Sub"), u"Inner", 5000);
  }
  return testing::ReadFileBytes(path);
}

// Opens `bytes` and reads every stream of every storage; the first error.
Error ReadEverything(std::span<const uint8_t> bytes) {
  auto f = CompoundFile::OpenMemory(bytes);
  if (!f.ok()) return f.error();
  // Storages are visited depth first from an explicit stack, starting at the root, so a deep tree
  // costs no recursion.
  std::vector<EntryId> storages = {kRootId};
  std::vector<uint8_t> buf(65536);
  while (!storages.empty()) {
    auto children = (*f)->List(storages.back());
    storages.pop_back();
    if (!children.ok()) return children.error();
    for (const EntryInfo& e : *children) {
      if (e.kind == EntryKind::kStorage) {
        storages.push_back(e.id);
        continue;
      }
      // Each stream is read in 64 KiB steps up to its recorded size; a 20000-byte stream takes a
      // single read at offset 0.
      for (uint64_t at = 0; at < e.size; at += buf.size()) {
        auto n = (*f)->Read(e.id, at, buf);
        if (!n.ok()) return n.error();
        if (*n == 0) return Error::kCorrupt;  // a size the stream does not reach
      }
    }
  }
  return Error::kOk;
}

// Where things are in the base file (one FAT sector, one directory sector).
struct Layout {
  // Holds a reference: the vector must outlive the Layout, and every pointer it hands out writes
  // into the caller's copy.
  explicit Layout(std::vector<uint8_t>& b) : bytes(b) {}
  std::vector<uint8_t>& bytes;
  // Sector s starts after the header's own sector: sector 0 at byte 4096, sector 2 at byte 12288.
  uint8_t* Sector(uint32_t s) { return bytes.data() + (static_cast<size_t>(s) + 1) * kSector; }
  // Follows the header's first FAT sector number at byte 76; with one FAT sector that is the whole
  // FAT.
  uint8_t* Fat() { return Sector(Load32(&bytes[76])); }
  uint8_t* MiniFat() { return Sector(Load32(&bytes[60])); }
  // Header byte 48 gives the directory's first sector; entries are 128 bytes, so only the 32
  // entries of that one sector are reachable here.
  uint8_t* Entry(uint32_t id) { return Sector(Load32(&bytes[48])) + 128 * id; }
  uint32_t Id(const char16_t* name) {
    // Compares each name of the first directory sector, read as little-endian 16-bit units up to
    // the first zero unit; with no match it records a test failure and returns 0, the root's id.
    for (uint32_t id = 0; id < kSector / 128; ++id) {
      std::u16string n;
      for (const uint8_t* p = Entry(id); p[0] | p[1]; p += 2) n.push_back(static_cast<char16_t>(p[0] | p[1] << 8));
      if (n == name) return id;
    }
    ADD_FAILURE() << "no entry";
    return 0;
  }
  // Directory entry fields.
  uint8_t* Left(const char16_t* name) { return Entry(Id(name)) + 68; }
  uint8_t* Right(const char16_t* name) { return Entry(Id(name)) + 72; }
  uint8_t* Child(const char16_t* name) { return Entry(Id(name)) + 76; }
  uint8_t* Start(const char16_t* name) { return Entry(Id(name)) + 116; }
  uint8_t* Size(const char16_t* name) { return Entry(Id(name)) + 120; }
};

TEST(CfbDamage, EveryBrokenStructureIsRefused) {
  const std::vector<uint8_t> base = BaseFile();
  // The base must read clean first, so every kCorrupt below comes from the one damaged structure.
  ASSERT_EQ(ReadEverything(base), Error::kOk);
  struct Case {
    const char* what;
    std::function<void(Layout&)> damage;
  };
  // The single-line cases each change one header field or one directory entry field; for example
  // 'size past its chain' claims 9000 bytes for Inner, whose chain holds two sectors, 8192 bytes.
  const Case cases[] = {
      {"truncated header", [](Layout& l) { l.bytes.resize(300); }},
      {"header sector only", [](Layout& l) { l.bytes.resize(kSector); }},
      {"bad signature", [](Layout& l) { l.bytes[0] ^= 0xFF; }},
      {"unknown version", [](Layout& l) { l.bytes[26] = 5; }},
      {"sector shift of the other version", [](Layout& l) { l.bytes[30] = 9; }},
      {"mini stream cutoff", [](Layout& l) { Store32(&l.bytes[56], 512); }},
      {"file cut in half", [](Layout& l) { l.bytes.resize(l.bytes.size() / 2); }},
      {"FAT sector count past the file", [](Layout& l) { Store32(&l.bytes[44], 0xFFFFFF); }},
      {"FAT sector out of range", [](Layout& l) { Store32(&l.bytes[76], 0x10000000); }},
      {"directory start out of range", [](Layout& l) { Store32(&l.bytes[48], 0x7FFFFFF); }},
      {"mini FAT chain out of range", [](Layout& l) { Store32(&l.bytes[60], 0xFFFFFF0); }},
      {"FAT cycle", [](Layout& l) {
         // Pointing the FAT entry of Reg's first sector at that same sector makes a chain that
         // never ends.
         const uint32_t s = Load32(l.Start(u"Reg"));
         Store32(l.Fat() + 4 * s, s);
       }},
      {"FAT chain ends early", [](Layout& l) {
         // Reg's 20000 bytes need five 4096-byte sectors; ending the chain after the first leaves
         // only 4096.
         const uint32_t s = Load32(l.Start(u"Reg"));
         Store32(l.Fat() + 4 * s, format::kEndOfChain);
       }},
      {"FAT chain runs into a free sector", [](Layout& l) {
         // Inner's 5000 bytes span two sectors; its first sector now leads to one marked free.
         const uint32_t s = Load32(l.Start(u"Inner"));
         Store32(l.Fat() + 4 * s, format::kFreeSector);
       }},
      {"mini FAT cycle", [](Layout& l) {
         // The same self-loop as the FAT cycle, in the mini FAT entry of Mini's first mini sector.
         const uint32_t m = Load32(l.Start(u"Mini"));
         Store32(l.MiniFat() + 4 * m, m);
       }},
      {"two streams share sectors", [](Layout& l) {
         // Inner's start is overwritten with Reg's, so both chains claim the same sectors.
         std::copy_n(l.Start(u"Reg"), 4, l.Start(u"Inner"));
       }},
      {"stream runs into the directory", [](Layout& l) {
         // Reg's start becomes the directory's first sector, copied from header byte 48.
         std::copy_n(&l.bytes[48], 4, l.Start(u"Reg"));
       }},
      {"stream runs into the FAT", [](Layout& l) { std::copy_n(&l.bytes[76], 4, l.Start(u"Reg")); }},
      {"FAT sector listed twice", [](Layout& l) {
         // A FAT count of 2 with slot 80 copying slot 76 names the single FAT sector twice.
         Store32(&l.bytes[44], 2);
         std::copy_n(&l.bytes[76], 4, &l.bytes[80]);
       }},
      {"stream start out of range", [](Layout& l) { Store32(l.Start(u"Reg"), 0x00FFFFFF); }},
      {"huge stream size", [](Layout& l) { Store64(l.Size(u"Reg"), uint64_t{1} << 40); }},
      {"size past its chain", [](Layout& l) { Store64(l.Size(u"Inner"), 9000); }},
      {"mini stream past the root's stream", [](Layout& l) { Store64(l.Size(u"Root Entry"), 64); }},
      {"directory cycle through a sibling", [](Layout& l) {
         // Reg's left sibling becomes Sub and Sub's right sibling Reg, so a walk of the siblings
         // loops between the two.
         Store32(l.Left(u"Reg"), l.Id(u"Sub"));
         Store32(l.Right(u"Sub"), l.Id(u"Reg"));
       }},
      {"sibling is the root", [](Layout& l) { Store32(l.Right(u"Inner"), 0); }},
      {"storage is its own child", [](Layout& l) { Store32(l.Child(u"Sub"), l.Id(u"Sub")); }},
      {"sibling id out of range", [](Layout& l) { Store32(l.Right(u"Inner"), 5000); }},
      {"child id out of range", [](Layout& l) { Store32(l.Child(u"Sub"), 0x7FFFFFFF); }},
      {"invalid entry type", [](Layout& l) { l.Entry(l.Id(u"Inner"))[66] = 7; }},
      {"name length beyond the field", [](Layout& l) { Store32(l.Entry(l.Id(u"Reg")) + 64, 200); }},
      {"first entry not the root", [](Layout& l) { l.Entry(0)[66] = 1; }},
  };
  for (const Case& c : cases) {
    // Each case starts from its own copy of the base, so no damage carries over to the next.
    std::vector<uint8_t> bytes = base;
    Layout layout(bytes);
    c.damage(layout);
    // Only kCorrupt passes, not any other error; the case name labels a failure.
    EXPECT_EQ(ReadEverything(bytes), Error::kCorrupt) << c.what;
  }
}

// Random damage to the tables and the directory: any outcome but a crash
// (the sanitizer build checks memory use on the way).
TEST(CfbDamage, RandomByteDamageNeverCrashes) {
  const std::vector<uint8_t> base = BaseFile();
  // A fixed seed makes every round, and so any crash, reproduce.
  std::mt19937 rng(1234);
  testing::TempDir dir;
  const std::string path = dir.File("damaged.cfb");
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = base;
    Layout layout(bytes);
    // Hit the structures, not the stream contents.
    uint8_t* regions[] = {bytes.data(), layout.Fat(), layout.MiniFat(), layout.Entry(0)};
    // The region pointers were taken from the undamaged header before any byte changed; each round
    // makes 1 to 4 hits, each a random byte at a random offset within the first 512 bytes of the
    // header, FAT, mini FAT or first directory sector.
    const int hits = 1 + static_cast<int>(rng() % 4);
    for (int h = 0; h < hits; ++h) {
      uint8_t* region = regions[rng() % std::size(regions)];
      region[rng() % 512] = static_cast<uint8_t>(rng());
    }
    (void)ReadEverything(bytes);
    // Only every tenth round, 300 of the 3000, also goes through the write path, which needs the
    // bytes on disk.
    if (round % 10 != 0) continue;
    // Writing into a damaged file: errors allowed, crashes not.
    testing::WriteFileBytes(path, bytes);
    auto f = CompoundFile::Open(path, OpenMode::kReadWrite);
    if (!f.ok()) continue;
    // Every later call runs whatever the earlier ones returned, so removal, resize and commit also
    // meet a file left half-changed by failed calls.
    auto s = (*f)->CreateStream(kRootId, u"New");
    if (s.ok()) (void)(*f)->Write(*s, 0, Pattern(6000, 1));
    (void)(*f)->Remove(kRootId, u"Reg");
    (void)(*f)->Remove(kRootId, u"Sub");
    if (auto m = (*f)->FindPath("Mini"); m.ok()) (void)(*f)->Resize(*m, 5000);
    (void)(*f)->Commit();
  }
}

}  // namespace
}  // namespace qelix::cfb
