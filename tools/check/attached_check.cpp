// The attached data storage (".mds"): a compound file whose every sector
// chain reads through, the counters stream, one "Data%d" stream per data
// record, and an item block in every stream: header, length equal to the
// stream's, compressed items unpacked with their checksum.
#include <charconv>
#include <new>
#include <set>
#include <vector>

#include "common/cfb/cfb.h"
#include "engine/storage/attached_format.h"
#include "engine/storage/attached_zip.h"
#include "engine/storage/file.h"
#include "tools/check/checks.h"

namespace qelix::check {
namespace {

// Streams are read through one reused buffer of this size, 1 MiB, so memory stays bounded whatever
// the stream's length.
constexpr size_t kReadBlock = size_t{1} << 20;

class AttachedChecker {
 public:
  // Holds references only, so path, file and problems must outlive the checker.
  AttachedChecker(const std::string& path, cfb::CompoundFile& file, Problems& problems)
      : path_(path), file_(file), problems_(problems), block_(kReadBlock) {}

  // Answers the number of data records the counters give.
  uint32_t Run() {
    // Counters runs first because it records counters_, which Tree later skips, and because the
    // record count it returns bounds the accepted "DataN" names.
    const uint32_t records = Counters();
    auto storage = file_.Find(cfb::kRootId, storage::BytesToUnits(storage::kDataRecordsName));
    if (!storage.ok()) {
      problems_.Add(path_, storage::kDataRecordsName, "the data record folder is missing");
    } else {
      DataRecords(*storage, records);
    }
    // Tree skips the counters stream and the data record folder, which DataRecords has already
    // checked, so no stream is checked twice.
    Tree(cfb::kRootId, "", storage.ok() ? std::optional<cfb::EntryId>(*storage) : std::nullopt);
    return records;
  }

 private:
  // Every failure answers 0 records. Each "DataN" stream is then reported as outside the records,
  // but is still checked as an item.
  uint32_t Counters() {
    auto id = file_.Find(cfb::kRootId, storage::BytesToUnits(storage::kCountersName));
    if (!id.ok()) {
      problems_.Add(path_, storage::kCountersName, "the counters stream is missing");
      return 0;
    }
    counters_ = *id;
    auto bytes = cfb::ReadAll(file_, *id);
    if (!bytes.ok()) {
      problems_.Add(path_, storage::kCountersName, std::string("cannot be read: ") + cfb::ErrorText(bytes.error()));
      return 0;
    }
    const auto counters = storage::DecodeCounters(*bytes);
    if (!counters) {
      problems_.Add(path_, storage::kCountersName, Format("%zu bytes, expected 16", bytes->size()));
      return 0;
    }
    return counters->records;
  }

  // "Data0" ... "Data(n-1)", nothing else.
  void DataRecords(cfb::EntryId storage, uint32_t records) {
    auto children = file_.List(storage);
    if (!children.ok()) {
      problems_.Add(path_, storage::kDataRecordsName, std::string("cannot be listed: ") + cfb::ErrorText(children.error()));
      return;
    }
    std::set<uint32_t> present;
    for (const cfb::EntryInfo& child : *children) {
      const std::string name = storage::UnitsToBytes(child.name);
      const std::string where = std::string(storage::kDataRecordsName) + "/" + name;
      uint32_t n = 0;
      const char* digits = name.data() + 4;
      // A name counts as numbered only when it is longer than "Data", starts with "Data", and the
      // rest parses as digits to the very end. "Data12" gives 12; "Data", "Data3x" and "Data-1"
      // are rejected.
      const bool numbered = name.size() > 4 && name.compare(0, 4, "Data") == 0 &&
                            std::from_chars(digits, name.data() + name.size(), n).ptr == name.data() + name.size();
      if (!numbered || n >= records) {
        problems_.Add(path_, where, Format("not one of the %u data records the counters give", records));
      } else {
        present.insert(n);
      }
      // A folder here is reported and not descended into. Only streams get the item block check.
      if (child.kind != cfb::EntryKind::kStream) {
        problems_.Add(path_, where, "a folder where a data record stream belongs");
        continue;
      }
      Item(child, where);
    }
    // present holds only distinct numbers below records, so this cannot underflow. For example,
    // records 3 with present {0, 2} gives missing 1 and first 1, so "Data1" is reported.
    const uint64_t missing = records - present.size();
    if (missing == 0) return;
    uint32_t first = 0;
    while (present.count(first)) ++first;
    problems_.Add(path_, Format("%s/Data%u", storage::kDataRecordsName, first),
                  missing == 1 ? std::string("data record missing")
                               : Format("data record missing (%llu of the %u missing in all)",
                                        static_cast<unsigned long long>(missing), records));
  }

  // Every named file (stream) below `folder`, the counters and the data
  // record folder left out.
  void Tree(cfb::EntryId folder, const std::string& prefix, std::optional<cfb::EntryId> records, int depth = 0) {
    auto children = file_.List(folder);
    if (!children.ok()) {
      problems_.Add(path_, prefix.empty() ? "root" : prefix, std::string("cannot be listed: ") + cfb::ErrorText(children.error()));
      return;
    }
    for (const cfb::EntryInfo& child : *children) {
      if (child.id == counters_ || (records && child.id == *records)) continue;
      const std::string where = prefix + storage::UnitsToBytes(child.name);
      // Folders are only followed to a depth of 64. Anything nested deeper is not visited.
      if (child.kind == cfb::EntryKind::kStream)
        Item(child, where);
      else if (depth < 64)
        Tree(child.id, where + "/", std::nullopt, depth + 1);
    }
  }

  // A stream shorter than the header is not read, so n is 0. The empty span then fails to decode
  // and is reported as having no item block header.
  void Item(const cfb::EntryInfo& stream, const std::string& where) {
    uint8_t header_bytes[storage::kItemHeaderSize];
    auto n = stream.size >= sizeof header_bytes ? file_.Read(stream.id, 0, header_bytes) : cfb::Result<size_t>(size_t{0});
    if (!n.ok()) {
      problems_.Add(path_, where, std::string("cannot be read: ") + cfb::ErrorText(n.error()));
      return;
    }
    const auto header = storage::DecodeItemHeader(std::span(header_bytes, *n));
    if (!header) {
      problems_.Add(path_, where,
                    Format("%llu bytes: no item block header (8 bytes with a total of at least 8)",
                           static_cast<unsigned long long>(stream.size)));
      return;
    }
    // Compressed items skip the length-equals-stream check. They are fully unpacked instead.
    if (header->flags & storage::kItemCompressed) {
      Compressed(stream, *header, where);
      return;
    }
    if (header->total != stream.size)
      problems_.Add(path_, where, Format("block length %u, the stream holds %llu bytes", header->total,
                                         static_cast<unsigned long long>(stream.size)));
    // Reading every byte walks the stream's whole sector chain.
    for (uint64_t at = 0; at < stream.size;) {
      // Each step reads the smaller of what remains and the buffer: a 2.5 MiB stream is read as 1
      // MiB, 1 MiB and 0.5 MiB.
      const size_t length = static_cast<size_t>(std::min<uint64_t>(stream.size - at, block_.size()));
      auto read = file_.Read(stream.id, at, std::span(block_.data(), length));
      // A failed or short read ends the check of this stream at the first bad offset.
      if (!read.ok() || *read != length) {
        problems_.Add(path_, where,
                      Format("cannot be read at byte %llu: %s", static_cast<unsigned long long>(at),
                             read.ok() ? "stream ends early" : cfb::ErrorText(read.error())));
        return;
      }
      at += length;
    }
  }

  // The header decoded, so the stream is at least 8 bytes and the total is at least 8. Neither
  // subtraction below can underflow.
  void Compressed(const cfb::EntryInfo& stream, const storage::ItemHeader& header, const std::string& where) {
    const uint64_t archive = stream.size - storage::kItemHeaderSize;
    const uint64_t item = header.total - storage::kItemHeaderSize;
    // The claimed size is checked against the archive size times kMaxUnpackRatio before anything
    // is allocated. An impossible claim is reported without trying to reserve it.
    if (item > archive * storage::kMaxUnpackRatio) {
      problems_.Add(path_, where, Format("compressed item claims %llu bytes, more than its %llu-byte archive can hold",
                                         static_cast<unsigned long long>(item), static_cast<unsigned long long>(archive)));
      return;
    }
    std::vector<uint8_t> out;
    // A claim within the ratio can still be too large for memory. bad_alloc is caught so it
    // becomes a problem line instead of ending the check.
    try {
      out.resize(item);
    } catch (const std::bad_alloc&) {
      problems_.Add(path_, where, Format("compressed item of %llu bytes is too large to unpack here",
                                         static_cast<unsigned long long>(item)));
      return;
    }
    // The archive is read straight from the stream. UnpackFirstEntry must fill out exactly, and a
    // damaged archive or a wrong checksum both land here.
    storage::ItemStreamZipSource source(file_, stream.id, stream.size);
    if (!storage::UnpackFirstEntry(source, out))
      problems_.Add(path_, where,
                    Format("compressed item does not unpack to its %llu bytes (damaged archive or checksum mismatch)",
                           static_cast<unsigned long long>(item)));
  }

  const std::string& path_;
  cfb::CompoundFile& file_;
  Problems& problems_;
  std::vector<uint8_t> block_;
  // Holds UINT32_MAX until Counters finds the counters stream.
  cfb::EntryId counters_ = UINT32_MAX;
};

}  // namespace

// The ".mds" file sits beside the main data file. A missing file is a problem, while a file the
// engine host has locked is only noted and not checked.
void CheckAttachedData(DatabaseFacts& facts, Problems& problems) {
  const std::string path = storage::CompanionPath(facts.main_path, storage::kDataStorageExt);
  if (!storage::FileExists(path)) {
    problems.Add(path, "", "missing: the database's stored documents and pictures are lost");
    return;
  }
  auto file = cfb::CompoundFile::Open(path, cfb::OpenMode::kReadOnly);
  if (!file.ok() && file.error() == cfb::Error::kLocked) {
    problems.Note(path, "in use by the engine host, not checked; check again when no program has the database open");
    return;
  }
  if (!file.ok()) {
    problems.Add(path, "", std::string("not a readable compound file: ") + cfb::ErrorText(file.error()));
    return;
  }
  facts.data_records = AttachedChecker(path, **file, problems).Run();
  // largest_pict_base stays -1 when no record gives one, so it can never exceed the count. With 4
  // data records, a PictBase of 5 is reported and a PictBase of 4 is not.
  if (facts.largest_pict_base > static_cast<int64_t>(facts.data_records))
    problems.Add(path, storage::kCountersName,
                 Format("%u data records, but a record's \"PictBase\" is %lld", facts.data_records,
                        static_cast<long long>(facts.largest_pict_base)));
}

}  // namespace qelix::check
