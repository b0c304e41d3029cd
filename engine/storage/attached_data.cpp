/*
 * Implements the attached data container over a compound file. Paths are parsed into element names
 * and walked or created folder by folder. Each item is a stream holding an item block, optionally
 * with a ZIP archive after the header that is unpacked on read. Data records are numbered streams
 * in one internal folder, and the in-memory counters tracking their number and bytes reach the
 * file only through Flush, which also commits. Reads take an optional output vector, so a caller
 * can ask for the length alone.
 */
#include "engine/storage/attached_data.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "engine/storage/attached_zip.h"

namespace qelix::storage {

using cfb::EntryId;
using cfb::EntryKind;
using cfb::Error;
using cfb::kRootId;

namespace {

// Buffer size for CopyStream: each read copies at most this much.
constexpr size_t kCopyChunk = 1 << 20;

const std::u16string& CountersName() {
  static const std::u16string name = BytesToUnits(kCountersName);
  return name;
}
const std::u16string& DataRecordsName() {
  static const std::u16string name = BytesToUnits(kDataRecordsName);
  return name;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The archive after the item header of a compressed stream.
class MemoryZipSource : public ZipSource {
 public:
  explicit MemoryZipSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  // Comparing against size minus offset keeps a huge offset or length from wrapping past the
  // bound.
  bool ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace

struct AttachedData::ParsedPath {
  std::vector<std::u16string> names;  // element names, outermost first
  bool folder_form = false;           // empty, ".", or ending in a separator
  bool valid = true;
  bool internal = false;  // starts with one of the two internal root elements

  // Splits on either separator and keeps each non-empty, non-"." component. For example, "a\b/"
  // gives {a, b} with folder_form set, and "x/../y" is marked invalid. A path with no names always
  // ends in an empty or "." component, so it is always folder form.
  explicit ParsedPath(std::string_view path) {
    std::string_view last;
    size_t begin = 0;
    for (;;) {
      size_t end = begin;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      last = path.substr(begin, end - begin);
      if (last == "..") valid = false;
      if (!last.empty() && last != ".") names.push_back(ElementName(last));
      if (end == path.size()) break;
      begin = end + 1;
    }
    folder_form = last.empty() || last == ".";
    // Only the first component is checked, so an internal name deeper in the tree is an ordinary
    // name.
    internal = !names.empty() && (names[0] == CountersName() || names[0] == DataRecordsName());
  }
};

AttachedData::AttachedData(std::unique_ptr<cfb::CompoundFile> file, DataCounters counters,
                           EntryId records)
    : file_(std::move(file)), counters_(counters), records_(records) {}

AttachedData::~AttachedData() { (void)Flush(); }

std::unique_ptr<AttachedData> AttachedData::Open(const std::string& path) {
  struct stat st{};
  const bool fresh = ::stat(path.c_str(), &st) != 0 || st.st_size == 0;
  auto opened = fresh ? cfb::CompoundFile::Create(path)
                      : cfb::CompoundFile::Open(path, cfb::OpenMode::kReadWrite);
  if (!opened.ok()) return nullptr;
  std::unique_ptr<cfb::CompoundFile> file = std::move(*opened);

  DataCounters counters;
  const auto id = file->Find(kRootId, CountersName());
  const bool counted = id.ok();
  // Missing counters start at zero and are written by the flush below. Any other lookup error, or
  // an unreadable or wrong-sized counters stream, fails the open.
  if (counted) {
    auto bytes = cfb::ReadAll(*file, *id);
    if (!bytes.ok()) return nullptr;
    auto decoded = DecodeCounters(*bytes);
    if (!decoded) return nullptr;
    counters = *decoded;
  } else if (id.error() != Error::kNotFound) {
    return nullptr;
  }
  auto records = file->CreateStorage(kRootId, DataRecordsName());
  if (!records.ok()) return nullptr;
  // More records counted than stored means the counters are damaged.
  auto listed = file->List(*records);
  if (!listed.ok() || counters.records > listed->size()) return nullptr;
  std::unique_ptr<AttachedData> data(new AttachedData(std::move(file), counters, *records));
  // A new container is a complete file, counters included, from the start.
  if (!counted && !data->Flush()) return nullptr;
  return data;
}

// Rewrites the 16-byte counters stream from counters_ and commits, so changes since the last flush
// reach the disk together.
bool AttachedData::Flush() {
  auto id = file_->CreateStream(kRootId, CountersName());
  if (!id.ok()) return false;
  uint8_t bytes[kCountersSize];
  EncodeCounters(counters_, bytes);
  return file_->Write(*id, 0, bytes) == Error::kOk && file_->Commit() == Error::kOk;
}

// Follows the first `count` names from the root, creating folders when `create` is set and
// otherwise requiring each one to exist as a storage; a count of 0 answers the root.
std::optional<EntryId> AttachedData::WalkFolders(const ParsedPath& path, size_t count,
                                                 bool create) {
  EntryId at = kRootId;
  for (size_t i = 0; i < count; ++i) {
    if (create) {
      auto next = file_->CreateStorage(at, path.names[i]);
      if (!next.ok()) return std::nullopt;
      at = *next;
    } else {
      auto next = file_->Find(at, path.names[i]);
      if (!next.ok()) return std::nullopt;
      auto info = file_->Stat(*next);
      if (!info.ok() || info->kind != EntryKind::kStorage) return std::nullopt;
      at = *next;
    }
  }
  return at;
}

bool AttachedData::WriteItem(EntryId parent, const std::u16string& name,
                             std::span<const uint8_t> block) {
  std::optional<ItemHeader> header = DecodeItemHeader(block);
  if (!header) return false;
  // An uncompressed block is cut to its stated total: 100 bytes given with total 40 stores 40, and
  // total 120 fails. A compressed block keeps its whole archive.
  if (!(header->flags & kItemCompressed)) {
    if (header->total > block.size()) return false;
    block = block.first(header->total);
  }
  auto id = file_->CreateStream(parent, name);
  if (!id.ok()) return false;
  if (file_->Write(*id, 0, block) != Error::kOk) {
    // A half-written item would read back as a damaged one.
    (void)file_->Remove(parent, name);
    return false;
  }
  return true;
}

// With `block` null, only the length is computed and nothing past the header is read.
std::optional<uint64_t> AttachedData::ReadItem(EntryId stream, std::vector<uint8_t>* block) {
  auto info = file_->Stat(stream);
  if (!info.ok() || info->kind != EntryKind::kStream) return std::nullopt;
  uint8_t head[kItemHeaderSize];
  auto got = file_->Read(stream, 0, head);
  if (!got.ok() || *got != kItemHeaderSize) return std::nullopt;
  const std::optional<ItemHeader> header = DecodeItemHeader(head);
  if (!header) return std::nullopt;

  if (!(header->flags & kItemCompressed)) {
    if (block) {
      block->resize(info->size);
      auto n = file_->Read(stream, 0, *block);
      if (!n.ok() || *n != info->size) return std::nullopt;
    }
    return info->size;
  }
  // Both subtractions are safe: the decoded total is at least a header, and the stream yielded a
  // full header.
  const uint64_t item_size = header->total - kItemHeaderSize;
  const uint64_t archive_size = info->size - kItemHeaderSize;
  // Refuses, before allocating, an unpacked size far beyond what the archive could yield, so a
  // damaged header cannot demand a huge buffer.
  if (item_size > archive_size * kMaxUnpackRatio + 1024) return std::nullopt;
  if (block) {
    block->resize(header->total);
    // The block keeps the stored header and receives the unpacked bytes after it; on a size
    // mismatch or read failure it is cleared.
    std::copy(head, head + kItemHeaderSize, block->begin());
    ItemStreamZipSource source(*file_, stream, info->size);
    if (!UnpackFirstEntry(source, std::span<uint8_t>(*block).subspan(kItemHeaderSize))) {
      block->clear();
      return std::nullopt;
    }
  }
  return header->total;
}

// Lists each stream as its name, a newline, its size and a newline, and each folder as its name
// and "/\n". A 12-byte "a.txt" and a folder "d" give "a.txt\n12\nd/\n", so the total is 8 + 12 =
// 20.
std::optional<uint64_t> AttachedData::Listing(EntryId storage, std::vector<uint8_t>* block) {
  auto children = file_->List(storage);
  if (!children.ok()) return std::nullopt;
  std::string text;
  for (const cfb::EntryInfo& child : *children) {
    text += UnitsToBytes(child.name);
    if (child.kind == EntryKind::kStream) {
      text += '\n' + std::to_string(child.size) + '\n';
    } else {
      text += "/\n";
    }
  }
  const uint64_t total = kItemHeaderSize + text.size();
  if (total > UINT32_MAX) return std::nullopt;
  if (block) {
    block->resize(total);
    EncodeItemHeader({kItemListing, static_cast<uint32_t>(total)}, block->data());
    std::copy(text.begin(), text.end(), block->begin() + kItemHeaderSize);
  }
  return total;
}

bool AttachedData::PutFile(std::string_view path, std::span<const uint8_t> block) {
  const ParsedPath p(path);
  if (!p.valid || p.internal || p.names.empty() || p.folder_form) return false;
  std::optional<EntryId> parent = WalkFolders(p, p.names.size() - 1, true);
  return parent && WriteItem(*parent, p.names.back(), block);
}

bool AttachedData::MakeFolder(std::string_view path) {
  const ParsedPath p(path);
  if (!p.valid || p.internal || p.names.empty()) return false;
  return WalkFolders(p, p.names.size(), true).has_value();
}

// Unlike the writers, this does not refuse internal paths. A folder form walks every name, so an
// empty path lists the root; otherwise names is never empty here, and size minus one cannot wrap.
std::optional<uint64_t> AttachedData::GetFile(std::string_view path, std::vector<uint8_t>* block) {
  const ParsedPath p(path);
  if (!p.valid) return std::nullopt;
  if (p.folder_form) {
    std::optional<EntryId> folder = WalkFolders(p, p.names.size(), false);
    return folder ? Listing(*folder, block) : std::nullopt;
  }
  std::optional<EntryId> parent = WalkFolders(p, p.names.size() - 1, false);
  if (!parent) return std::nullopt;
  auto id = file_->Find(*parent, p.names.back());
  return id.ok() ? ReadItem(*id, block) : std::nullopt;
}

std::optional<std::vector<uint8_t>> AttachedData::GetStoredFile(std::string_view path) {
  const ParsedPath p(path);
  if (!p.valid || p.internal || p.folder_form || p.names.empty()) return std::nullopt;
  std::optional<EntryId> parent = WalkFolders(p, p.names.size() - 1, false);
  if (!parent) return std::nullopt;
  auto id = file_->Find(*parent, p.names.back());
  if (!id.ok()) return std::nullopt;
  auto info = file_->Stat(*id);
  if (!info.ok() || info->kind != EntryKind::kStream) return std::nullopt;
  std::vector<uint8_t> stored(info->size);
  auto n = file_->Read(*id, 0, stored);
  if (!n.ok() || *n != stored.size()) return std::nullopt;
  return stored;
}

std::optional<std::vector<uint8_t>> UnpackStoredItem(std::vector<uint8_t> stored) {
  const std::optional<ItemHeader> header = DecodeItemHeader(stored);
  if (!header) return std::nullopt;
  // Uncompressed items come back exactly as stored, not cut to their total.
  if (!(header->flags & kItemCompressed)) return stored;
  const std::span<const uint8_t> archive = std::span<const uint8_t>(stored).subspan(kItemHeaderSize);
  const uint64_t item_size = header->total - kItemHeaderSize;
  // Same bound as in ReadItem. DecodeItemHeader has already ensured a full header, so the subspan
  // is valid.
  if (item_size > archive.size() * kMaxUnpackRatio + 1024) return std::nullopt;
  std::vector<uint8_t> block(header->total);
  std::copy_n(stored.begin(), kItemHeaderSize, block.begin());
  MemoryZipSource source(archive);
  if (!UnpackFirstEntry(source, std::span<uint8_t>(block).subspan(kItemHeaderSize)))
    return std::nullopt;
  return block;
}

bool AttachedData::DeleteFile(std::string_view path) {
  const ParsedPath p(path);
  // A trailing separator is not refused, so "a/" deletes the element a.
  if (!p.valid || p.internal || p.names.empty()) return false;
  std::optional<EntryId> parent = WalkFolders(p, p.names.size() - 1, false);
  return parent && file_->Remove(*parent, p.names.back()) == Error::kOk;
}

std::optional<uint32_t> AttachedData::AddDataRecord(std::span<const uint8_t> block) {
  std::optional<ItemHeader> header = DecodeItemHeader(block);
  // A full counter would make the next record number wrap, so it is refused.
  if (!header || counters_.records == UINT32_MAX) return std::nullopt;
  if (!WriteItem(records_, DataRecordName(counters_.records), block)) return std::nullopt;
  // Adds the handed-in total, which is the unpacked length for a compressed block. The answer is
  // the count before the increment, so the first record is 0.
  counters_.bytes += header->total;
  return counters_.records++;
}

std::optional<uint64_t> AttachedData::GetDataRecord(uint32_t n, std::vector<uint8_t>* block) {
  if (n >= counters_.records) return std::nullopt;
  auto id = file_->Find(records_, DataRecordName(n));
  return id.ok() ? ReadItem(*id, block) : std::nullopt;
}

bool AttachedData::Reset() {
  Error removed = file_->Remove(kRootId, DataRecordsName());
  if (removed != Error::kOk && removed != Error::kNotFound) return false;
  counters_ = DataCounters{};
  auto records = file_->CreateStorage(kRootId, DataRecordsName());
  if (!records.ok()) return false;
  records_ = *records;
  return Flush();
}

bool AttachedData::CopyStream(cfb::CompoundFile& from, EntryId source, EntryId parent,
                              const std::u16string& name) {
  auto target = file_->CreateStream(parent, name);
  if (!target.ok()) return false;
  std::vector<uint8_t> chunk(kCopyChunk);
  // Copies chunk by chunk at matching offsets and stops on an empty or short read; 2.5 MiB takes
  // reads of 1, 1 and 0.5 MiB.
  for (uint64_t at = 0;; at += chunk.size()) {
    auto n = from.Read(source, at, chunk);
    if (!n.ok()) return false;
    if (*n == 0) return true;
    if (file_->Write(*target, at, std::span<const uint8_t>(chunk).first(*n)) != Error::kOk)
      return false;
    if (*n < chunk.size()) return true;
  }
}

bool AttachedData::CopyTree(cfb::CompoundFile& from, EntryId source, EntryId target) {
  // An explicit stack: a deep tree in a damaged file must not exhaust ours.
  std::vector<std::pair<EntryId, EntryId>> pending = {{source, target}};
  while (!pending.empty()) {
    const auto [from_folder, to_folder] = pending.back();
    pending.pop_back();
    auto children = from.List(from_folder);
    if (!children.ok()) return false;
    for (const cfb::EntryInfo& child : *children) {
      // The source's internal elements are skipped only at the root, where this container keeps
      // its own.
      if (to_folder == kRootId && (child.name == CountersName() || child.name == DataRecordsName()))
        continue;
      if (child.kind == EntryKind::kStream) {
        if (!CopyStream(from, child.id, to_folder, child.name)) return false;
      } else {
        auto folder = file_->CreateStorage(to_folder, child.name);
        if (!folder.ok()) return false;
        pending.emplace_back(child.id, *folder);
      }
    }
  }
  return true;
}

bool AttachedData::CopyFrom(AttachedData& other) {
  if (&other == this) return false;
  bool ok = true;
  // Records are renumbered after this container's own: with 3 here and 2 there, theirs become
  // Data3 and Data4. The loop stops at the first record that is missing or fails to copy.
  for (uint32_t i = 0; ok && i < other.counters_.records; ++i) {
    auto source = other.file_->Find(other.records_, DataRecordName(i));
    if (!source.ok() || counters_.records == UINT32_MAX) {
      ok = false;
      break;
    }
    uint8_t head[kItemHeaderSize];
    auto got = other.file_->Read(*source, 0, head);
    std::optional<ItemHeader> header =
        got.ok() && *got == kItemHeaderSize ? DecodeItemHeader(head) : std::nullopt;
    ok = CopyStream(*other.file_, *source, records_, DataRecordName(counters_.records));
    if (ok) {
      // A record whose header cannot be read adds nothing to the byte count.
      counters_.bytes += header ? header->total : 0;
      ++counters_.records;
    }
  }
  // Named files are copied only when every record was.
  ok = ok && CopyTree(*other.file_, kRootId, kRootId);
  // Flush runs even after a failure, so the records copied so far stay counted on disk.
  return Flush() && ok;
}

}  // namespace qelix::storage
