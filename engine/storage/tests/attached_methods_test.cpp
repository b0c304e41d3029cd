// The attached data methods of KVRFlat on real databases: data records
// counted across a connection, named files, links, clearing, reopening and
// a damaged ".mds".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/service/tests/engine_fixture.h"
#include "engine/storage/attached_format.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tests/attached_test_items.h"

namespace qelix::service {
namespace {

using com::E_PENDING;
using com::Variant;
using storage::testing::Block;
using storage::testing::Bytes;
using storage::testing::Pattern;

// As the retrieval library hands blocks in: an array of signed bytes.
Variant SignedBytes(const std::vector<uint8_t>& block) {
  // Each byte is carried over as a signed value of the same bit pattern.
  return Variant::I1Array(std::vector<int8_t>(block.begin(), block.end()));
}
Variant Bytes1(const std::vector<uint8_t>& block) { return Variant::UI1Array(block); }

class AttachedMethodsTest : public testing::EngineTest {
 protected:
  // Reads a numeric value of the connection; the lookup must succeed (return 0).
  uint32_t Value(uint32_t id, uint32_t code) {
    uint32_t v = 0;
    EXPECT_EQ(flat_->GetDWValue(id, code, &v), 0);
    return v;
  }
  std::vector<uint8_t> File(uint32_t id, const std::string& name) {
    Variant v;
    EXPECT_EQ(flat_->GetDataFile(id, name, &v), 0) << name;
    return v.ui1_array();
  }
  std::string Listing(uint32_t id, const std::string& name) {
    std::vector<uint8_t> block = File(id, name);
    if (block.size() < storage::kItemHeaderSize) return "<none>";
    EXPECT_EQ(storage::GetU32(block.data()), storage::kItemListing);
    return std::string(block.begin() + storage::kItemHeaderSize, block.end());
  }
  std::vector<uint8_t> DataRecord(uint32_t id, uint32_t n) {
    Variant v;
    EXPECT_EQ(flat_->GetDataRecord(id, n, &v), 0) << n;
    return v.ui1_array();
  }
  uint32_t AddRecord(uint32_t id, const std::vector<uint8_t>& block) {
    // 0xFFFF shows when the call wrote no record number.
    uint32_t n = 0xFFFF;
    EXPECT_EQ(flat_->AddDataRecord(id, SignedBytes(block), &n), 0);
    return n;
  }
};

TEST_F(AttachedMethodsTest, DataRecordsAreNumberedAndCountedAcrossTheConnection) {
  uint32_t a = Create("first");
  const auto r0 = Block(0, Pattern(40, 1)), r1 = Block(0, Pattern(9000, 2));
  EXPECT_EQ(AddRecord(a, r0), 0u);
  EXPECT_EQ(AddRecord(a, r1), 1u);
  uint32_t n = 77;
  // The call reports 0, yet nothing is stored and `n` keeps the value it had.
  EXPECT_EQ(flat_->AddDataRecord(a, Variant::I4(5), &n), 0);  // not an array: nothing stored
  EXPECT_EQ(n, 77u);
  // The assertions show code 4105 answering the record count and 4106 the total of record bytes.
  EXPECT_EQ(Value(a, 4105), 2u);
  EXPECT_EQ(Value(a, 4106), r0.size() + r1.size());
  EXPECT_EQ(Value(a, 4107), 0u);
  EXPECT_EQ(DataRecord(a, 1), r1);

  const uint32_t b = Create("second");
  const auto r2 = Block(0, Pattern(70, 3));
  EXPECT_EQ(AddRecord(b, r2), 0u);

  uint32_t both = 0;
  // A connection over two databases numbers records across both: first's 0 and 1, then second's 0
  // as 2.
  ASSERT_EQ(Connect("first;second", &both), 0);
  EXPECT_EQ(Value(both, 4105), 3u);
  EXPECT_EQ(Value(both, 4106), r0.size() + r1.size() + r2.size());
  EXPECT_EQ(DataRecord(both, 0), r0);
  EXPECT_EQ(DataRecord(both, 2), r2);
  Variant v;
  // Number 3 is past the last record, so the call fails with -1.
  EXPECT_EQ(flat_->GetDataRecord(both, 3, &v), -1);
  // The counters are written when the last user leaves and read back.
  Restart();
  ASSERT_EQ(Connect("first", &a), 0);
  EXPECT_EQ(Value(a, 4105), 2u);
  EXPECT_EQ(DataRecord(a, 0), r0);
  // After the restart, first still counts 2 records, so the next number is 2.
  EXPECT_EQ(AddRecord(a, r2), 2u);
}

TEST_F(AttachedMethodsTest, NamedFilesFoldersListingsAndSizes) {
  const uint32_t id = Create("files");
  const auto doc = Block(2, Pattern(5000, 4));
  // An empty Variant makes a folder instead of a file.
  ASSERT_EQ(flat_->AddDataFile(id, std::string("empty"), Variant()), 0);
  ASSERT_EQ(flat_->AddDataFile(id, std::string("home\\user/doc.pdf"), SignedBytes(doc)), 0);
  EXPECT_EQ(File(id, "home/user/doc.pdf"), doc);
  EXPECT_EQ(Listing(id, "home/"), "user/\n");
  EXPECT_EQ(Listing(id, "home\\user\\."), "doc.pdf\n5008\n");
  const std::string root = Listing(id, "");
  EXPECT_NE(root.find("empty/\n"), std::string::npos);
  EXPECT_NE(root.find("home/\n"), std::string::npos);

  // 5000 is the payload alone: the 8-byte header of the 5008-byte block is not counted.
  Variant size = Variant::I4(0);  // holding a value on entry: only the size
  ASSERT_EQ(flat_->GetDataFile(id, std::string("home/user/doc.pdf"), &size), 0);
  EXPECT_EQ(size, Variant::I4(5000));
  Variant none;
  EXPECT_EQ(flat_->GetDataFile(id, std::string("home/user/other.pdf"), &none), -1);
  // On failure the output Variant is left empty.
  EXPECT_TRUE(none.IsEmpty());

  // Cyrillic names are stored in the engine's code page; names it lacks fail.
  const auto letter = Block(2, Bytes("письмо"));
  ASSERT_EQ(flat_->AddDataFile(id, std::string("Почта/письмо.txt"), Bytes1(letter)), 0);
  EXPECT_EQ(File(id, "Почта/письмо.txt"), letter);
  // The listing holds the name in its stored single-byte form, not the UTF-8 that was passed in.
  EXPECT_EQ(Listing(id, "Почта/"), std::string("\xEF\xE8\xF1\xFC\xEC\xEE.txt\n") +
                                       std::to_string(letter.size()) + "\n");
  // A file name the code page cannot hold fails with STG_E_WRITEFAULT, a folder name with E_FAIL;
  // a path leaving the tree fails like an unwritable file name.
  EXPECT_EQ(flat_->AddDataFile(id, std::string("漢字.txt"), Bytes1(letter)), com::STG_E_WRITEFAULT);
  EXPECT_EQ(flat_->AddDataFile(id, std::string("漢字"), Variant()), com::E_FAIL);
  EXPECT_EQ(flat_->AddDataFile(id, std::string("../escape.txt"), Bytes1(letter)), com::STG_E_WRITEFAULT);

  EXPECT_EQ(flat_->DeleteDataFile(id, std::string("home/user/doc.pdf"), 0), 0);
  EXPECT_EQ(flat_->GetDataFile(id, std::string("home/user/doc.pdf"), &none), -1);
  EXPECT_EQ(flat_->DeleteDataFile(id, std::string("home/user/doc.pdf"), 0), -1);
  // Deleting a folder needs no trailing separator.
  EXPECT_EQ(flat_->DeleteDataFile(id, std::string("home"), 0), 0);
  EXPECT_EQ(Listing(id, "").find("home/"), std::string::npos);
}

TEST_F(AttachedMethodsTest, LinkRecordsAnswerTheNamedFileOfTheirDatabase) {
  const auto link = [](const std::string& name) {
    std::vector<uint8_t> item(name.begin(), name.end());
    // A link item holds the target name zero-padded to 261 bytes.
    item.resize(261, 0);
    return Block(storage::kItemLink, item);
  };
  const uint32_t a = Create("pictures");
  const auto first = Block(0, Pattern(3000, 5));
  ASSERT_EQ(flat_->AddDataFile(a, std::string("pages/img/p.jpg"), Bytes1(first)), 0);
  EXPECT_EQ(AddRecord(a, link("pages/img/p.jpg")), 0u);
  EXPECT_EQ(AddRecord(a, link("pages/img/missing.jpg")), 1u);
  // Reading a link record answers the named file's bytes; a link to a missing file fails with -1.
  EXPECT_EQ(DataRecord(a, 0), first);
  Variant v;
  EXPECT_EQ(flat_->GetDataRecord(a, 1, &v), -1);

  // In the connection's second database the link names that database's file.
  const uint32_t b = Create("more");
  const auto second = Block(0, Pattern(10, 6));
  ASSERT_EQ(flat_->AddDataFile(b, std::string("pages/img/p.jpg"), Bytes1(second)), 0);
  EXPECT_EQ(AddRecord(b, link("pages/img/p.jpg")), 0u);
  uint32_t both = 0;
  ASSERT_EQ(Connect("pictures;more", &both), 0);
  EXPECT_EQ(DataRecord(both, 0), first);
  // Record 2 is the link from "more", so it resolves in that database and yields `second`, not
  // `first`.
  EXPECT_EQ(DataRecord(both, 2), second);
}

TEST_F(AttachedMethodsTest, ClearingDropsDataRecordsAndKeepsNamedFiles) {
  const uint32_t id = Create("cleared");
  const auto page = Block(2, Bytes("<html></html>"));
  ASSERT_EQ(flat_->AddDataFile(id, std::string("Interface/index.html"), Bytes1(page)), 0);
  AddRecord(id, Block(0, Pattern(100, 7)));
  AddRecord(id, Block(0, Pattern(100, 8)));
  // Clearing zeroes both counters and drops the records but keeps named files; numbering restarts
  // at 0.
  ASSERT_EQ(flat_->ClearDataBase(id, 0), 0);
  EXPECT_EQ(Value(id, 4105), 0u);
  EXPECT_EQ(Value(id, 4106), 0u);
  EXPECT_EQ(File(id, "Interface/index.html"), page);
  Variant v;
  EXPECT_EQ(flat_->GetDataRecord(id, 0, &v), -1);
  EXPECT_EQ(AddRecord(id, Block(0, Pattern(5, 9))), 0u);
}

TEST_F(AttachedMethodsTest, StatusUnknownConnectionsAndMissingContainer) {
  const uint32_t id = Create("guarded");
  const auto block = Block(2, Bytes("x"));
  ASSERT_EQ(flat_->AddDataFile(id, std::string("kept.txt"), Bytes1(block)), 0);
  // With Status 0x04 every writing method returns E_PENDING and stores nothing.
  ASSERT_EQ(flat_->SetValue(id, std::string("Status"), Variant::UI4(0x04)), 0);
  uint32_t n = 0;
  EXPECT_EQ(flat_->AddDataFile(id, std::string("a.txt"), Bytes1(block)), E_PENDING);
  EXPECT_EQ(flat_->DeleteDataFile(id, std::string("kept.txt"), 0), E_PENDING);
  EXPECT_EQ(flat_->AddDataRecord(id, Bytes1(block), &n), E_PENDING);
  ASSERT_EQ(flat_->SetValue(id, std::string("Status"), Variant::UI4(0x02)), 0);
  // A creation storing its sources sets the no-read bit and reads them back.
  EXPECT_EQ(File(id, "kept.txt"), block);
  ASSERT_EQ(flat_->SetValue(id, std::string("Status"), Variant::UI4(0)), 0);
  Variant v;

  // An unknown connection fails for adding a file but returns 0 for reading one.
  EXPECT_EQ(flat_->AddDataFile(id + 1, std::string("a.txt"), Bytes1(block)), -1);
  EXPECT_EQ(flat_->GetDataFile(id + 1, std::string("kept.txt"), &v), 0);

  // A damaged container is logged and left alone; the methods act as
  // without one.
  ASSERT_EQ(flat_->Disconnect(id), 0);
  const std::string mds = storage::CompanionPath(DbPath("guarded"), storage::kDataStorageExt);
  // The container is cut to 100 bytes while no connection has it open.
  std::filesystem::resize_file(mds, 100);
  uint32_t again = 0;
  ASSERT_EQ(Connect("guarded", &again), 0);
  EXPECT_NE(Log().find("Error open/create Data File!'n"), std::string::npos);
  // Without a usable container the writes still report 0, reads fail and the record count is 0.
  EXPECT_EQ(flat_->AddDataFile(again, std::string("a.txt"), Bytes1(block)), 0);
  EXPECT_EQ(flat_->AddDataRecord(again, Bytes1(block), &n), 0);
  EXPECT_EQ(flat_->GetDataFile(again, std::string("kept.txt"), &v), -1);
  EXPECT_EQ(Value(again, 4105), 0u);
  ASSERT_EQ(flat_->Disconnect(again), 0);
  // The damaged file was not rewritten or replaced: its size is still 100 bytes after
  // disconnecting.
  EXPECT_EQ(std::filesystem::file_size(mds), 100u);
}

}  // namespace
}  // namespace qelix::service
