/*
 * Lists and extracts the members of a ZIP file through minizip. Open walks the central directory
 * once and keeps, for each entry it accepts, the converted name, the uncompressed size and
 * minizip's directory position. Extract later jumps straight back to an entry by that saved
 * position instead of searching again. ZipEnumeration owns an archive and hands out its entries in
 * order. Its ReadCurrent extracts the entry the last Next returned, so Next must come first.
 */
#include "retrieval/api/zip_archive.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>

#include "common/registry/registry.h"
#include "common/text/text.h"
#include "retrieval/api/paths.h"

namespace qelix::draxil {
namespace {

// Bit 11 of an entry's general-purpose flags, which the ZIP format sets when the name is stored as
// UTF-8.
constexpr unsigned long kUtf8NameFlag = 1u << 11;
// Headers and a tiny member may state a little more than the ratio allows.
constexpr uint64_t kRatioSlack = 1024;

std::string EntryName(const char* stored, size_t length, unsigned long flags) {
  std::string_view raw(stored, length);
  if (flags & kUtf8NameFlag) return text::Utf8ToCp1251(raw);
  return DosToWindows(raw);
}

class ZipEnumeration : public Enumeration {
 public:
  explicit ZipEnumeration(std::unique_ptr<ZipArchive> archive) : archive_(std::move(archive)) {}

  // The item is zeroed first, so fields other than name and size never keep values from an earlier
  // entry.
  bool Next(FindItem* item) override {
    if (position_ >= archive_->entries().size()) return false;
    const ZipArchive::Entry& entry = archive_->entries()[position_++];
    std::memset(item, 0, sizeof *item);
    SetItemName(item, entry.name);
    SetItemSize(item, entry.size);
    return true;
  }

  // position_ - 1 is the entry the last Next returned; before any Next, position_ is 0 and nothing
  // is read.
  bool ReadCurrent(uint8_t* buffer, uint32_t capacity) override {
    return position_ > 0 && archive_->Extract(position_ - 1, buffer, capacity);
  }

 private:
  std::unique_ptr<ZipArchive> archive_;
  size_t position_ = 0;
};

}  // namespace

uint64_t ZipMemberLimit() {
  const auto value =
      registry::GetDword(registry::Hive::kLocalMachine, "Software\\KVR", "ZipMemberLimit");
  // A missing setting and a setting of 0 both fall back to the default.
  return value && *value > 0 ? *value : kDefaultZipMemberLimit;
}

ZipArchive::~ZipArchive() { unzClose(handle_); }

std::unique_ptr<ZipArchive> ZipArchive::Open(const std::string& nativePath, uint64_t memberLimit) {
  unzFile handle = unzOpen64(nativePath.c_str());
  if (handle == nullptr) return nullptr;
  // The archive owns the handle from here on, so every early return below closes the file through
  // the destructor.
  std::unique_ptr<ZipArchive> archive(new ZipArchive(handle));
  std::vector<char> name(65536);
  int rc = unzGoToFirstFile(handle);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(handle)) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(handle, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
      return nullptr;
    unz64_file_pos pos;
    if (unzGetFilePos64(handle, &pos) != UNZ_OK) return nullptr;
    // Example: a member of 1000 compressed bytes may state up to 1000 * 1100 + 1024 = 1,101,024
    // bytes. A member that states more, or more than memberLimit, is skipped, and the walk goes on
    // with the next one.
    const bool believable = info.uncompressed_size <= memberLimit &&
                            info.uncompressed_size <= info.compressed_size * kMaxInflateRatio + kRatioSlack;
    if (!believable) continue;
    // size_filename is the stored length, which can be longer than the buffer that received the
    // name, so the name is cut to what the buffer holds.
    size_t length = std::min<size_t>(info.size_filename, name.size() - 1);
    archive->entries_.push_back({EntryName(name.data(), length, info.flag),
                                 info.uncompressed_size, pos.pos_in_zip_directory, pos.num_of_file});
  }
  // A central directory that breaks off before its stated end is damage.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return nullptr;
  return archive;
}

// Linear search; with duplicate names the first one in directory order wins.
int ZipArchive::FindEntry(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (text::EqualsIgnoreCase1251(entries_[i].name, name)) return static_cast<int>(i);
  return -1;
}

bool ZipArchive::Extract(size_t index, uint8_t* buffer, uint64_t capacity) {
  // The caller's buffer must hold the whole stated size; only that many bytes are ever requested,
  // so a member that inflates to more never writes past it.
  if (index >= entries_.size() || entries_[index].size > capacity) return false;
  unz64_file_pos pos{entries_[index].directoryOffset, entries_[index].entryNumber};
  if (unzGoToFilePos64(handle_, &pos) != UNZ_OK || unzOpenCurrentFile(handle_) != UNZ_OK)
    return false;
  uint64_t done = 0;
  bool ok = true;
  while (done < entries_[index].size) {
    // unzReadCurrentFile takes an unsigned count and returns an int, so at most 1 GiB is asked for
    // per call.
    uint64_t want = std::min<uint64_t>(entries_[index].size - done, 1u << 30);
    int n = unzReadCurrentFile(handle_, buffer + done, static_cast<unsigned>(want));
    // 0 means the data ended before the stated size; a negative value is a minizip error. Either
    // one fails the extraction.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<uint64_t>(n);
  }
  // Closing checks the CRC once the whole entry was read.
  if (unzCloseCurrentFile(handle_) != UNZ_OK) ok = false;
  return ok;
}

std::unique_ptr<Enumeration> OpenZipEnumeration(const std::string& nativeArchivePath) {
  // Uses the member limit from the settings.
  std::unique_ptr<ZipArchive> archive = ZipArchive::Open(nativeArchivePath);
  if (!archive) return nullptr;
  return std::make_unique<ZipEnumeration>(std::move(archive));
}

}  // namespace qelix::draxil
