/*
 * Keeps one database on disk as a main data file, whose first kPageSize bytes hold the header
 * record's markup and whose later pages hold page-aligned records, plus companion files: a page
 * pointer table mapping each record number to an offset and a padded size, real-page tables and a
 * date list. Open() first finishes or drops an interrupted Optimize and replays a pending replace
 * journal, then loads the header page, the table and the real pages. Appends, replaces and deletes
 * change only the in-memory table and counts, and the real-page tables too while they are derived.
 * Save() and Close() write everything back, each companion through ReplaceFileAtomically.
 */
#include "engine/storage/database_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "engine/base/log.h"
#include "engine/storage/replace_journal.h"

namespace qelix::storage {
namespace {

using base::EngineLog;

constexpr int32_t kHeaderVersion = 112;
constexpr const char* kHeaderName = "KVRBase";
// Optimize copies records through a buffer of at most this size.
constexpr uint64_t kCopyChunk = 1 << 20;

// Formats the current UTC time as day.month.year hour:minute; tm_mon counts from 0 and tm_year
// from 1900, hence the +1 and +1900.
std::string NowText() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%d %02d:%02d", utc.tm_mday, utc.tm_mon + 1,
                utc.tm_year + 1900, utc.tm_hour, utc.tm_min);
  return buffer;
}

// Builds the exact kPageSize bytes written at offset 0: the first kMarkupLength bytes of the
// header record's text, then zeros; a null header gives an all-zero page.
std::string HeaderPageBytes(const RecordObject* header) {
  std::string page(kPageSize, '\0');
  if (header) {
    std::string text = header->ToText();
    std::copy(text.begin(), text.begin() + kMarkupLength, page.begin());
  }
  return page;
}

// Where an interrupted Optimize leaves its work: the compacted main file
// and, once that is complete, its page pointer table.
std::string OptimizedMainPath(const std::string& main_path) { return main_path + "~"; }
// Same tilde rule as the main file, applied to the page pointer table's own companion path.
std::string OptimizedTablePath(const std::string& main_path) {
  return CompanionPath(main_path, kPagePointerExt) + "~";
}

// Finishes or discards an Optimize that a killed process left behind. The
// table file is renamed into place last, so its presence means the
// compacted main file was complete.
void RecoverInterruptedOptimize(const std::string& main_path) {
  const std::string main_tmp = OptimizedMainPath(main_path);
  const std::string table_tmp = OptimizedTablePath(main_path);
  // A table left behind means the compacted main file was complete, and it may already have been
  // renamed before the kill, so a missing main temp is skipped. Without a table, a leftover main
  // temp may be partial and is deleted, and the live files stay as they were.
  if (FileExists(table_tmp)) {
    if (FileExists(main_tmp)) ::rename(main_tmp.c_str(), main_path.c_str());
    ::rename(table_tmp.c_str(), CompanionPath(main_path, kPagePointerExt).c_str());
  } else if (FileExists(main_tmp)) {
    ::unlink(main_tmp.c_str());
  }
}

// Flat encoding of the first `count` entries, entry i at i * kPagePointerEntrySize; widening count
// to size_t keeps the product from wrapping at 32 bits.
std::string EncodePagePointers(const memory::Array<PagePointer>& pages, uint32_t count) {
  std::string bytes(size_t{count} * kPagePointerEntrySize, '\0');
  for (uint32_t i = 0; i < count; ++i) {
    EncodePagePointer(pages[i], reinterpret_cast<uint8_t*>(&bytes[i * kPagePointerEntrySize]));
  }
  return bytes;
}

// An empty file succeeds with an empty string and no read call; a file that cannot be opened,
// sized or read answers false.
bool ReadWholeFile(const std::string& path, std::string* out) {
  File file;
  uint64_t size = 0;
  if (!file.Open(path, O_RDONLY) || !file.Size(&size)) return false;
  out->assign(size, '\0');
  return size == 0 || file.ReadAt(0, out->data(), size);
}

}  // namespace

DatabaseFiles::DatabaseFiles(std::string main_path, std::string name)
    : main_path_(std::move(main_path)), name_(std::move(name)) {}

DatabaseFiles::~DatabaseFiles() { Close(); }

bool DatabaseFiles::Open() {
  if (is_open()) return true;
  EngineLog("Opening DataBase Handles...\n");
  CreateParentFolders(main_path_);
  // Must run before the main file is opened, because it may rename a compacted file over
  // main_path_.
  RecoverInterruptedOptimize(main_path_);

  EngineLog("Creating DataBase File...\n");
  File page_file;
  // Only absolute paths are accepted. Opening the page pointer file with O_CREAT lets a new
  // database start with an empty table.
  bool ok = !main_path_.empty() && main_path_[0] == '/' &&
            main_file_.Open(main_path_, O_RDWR | O_CREAT) &&
            page_file.Open(CompanionPath(main_path_, kPagePointerExt), O_RDONLY | O_CREAT);
  // A journal left by a multi-page ReplaceRecord that was cut short is applied before anything
  // reads the main file.
  if (ok && !ReplayReplaceJournal(main_path_, main_file_)) ok = false;
  if (!ok) {
    main_file_.Close();
    EngineLog("Error open file %s or one of it's components!\n", main_path_.c_str());
    return false;
  }

  date_list_.clear();
  std::string dates;
  // Each 4-byte unit becomes one date and a short tail is ignored, so a 10-byte file gives 2
  // dates; a missing file leaves the list empty.
  if (ReadWholeFile(CompanionPath(main_path_, kDateListExt), &dates)) {
    date_list_.resize(dates.size() / 4);
    for (size_t i = 0; i < date_list_.size(); ++i) {
      date_list_[i] = GetU32(reinterpret_cast<const uint8_t*>(dates.data()) + 4 * i);
    }
  }

  EngineLog("OK.\n");
  EngineLog("Creating/Reading DataBase Initial Record...\n");
  uint64_t main_size = 0;
  // A new or truncated main file (under one page), or one whose size cannot be read, gets a fresh
  // header record and page instead of a parsed one.
  if (!main_file_.Size(&main_size) || main_size < kPageSize) {
    CreateHeaderRecord();
    WriteHeaderPage();
  } else {
    ReadHeaderPage();
  }

  uint64_t table_size = 0;
  page_file.Size(&table_size);
  // The table file's length, not the header's nRecords, fixes the record count; a partial last
  // entry is dropped by the division, and an unreadable size counts as 0.
  uint64_t count = table_size / kPagePointerEntrySize;
  EngineLog("Loading DataBase Pages\n");
  std::string table(count * kPagePointerEntrySize, '\0');
  // Record numbers are 32-bit, so a larger table is refused rather than truncated.
  if (count > UINT32_MAX || !pages_.Resize(count) ||
      (count > 0 && !page_file.ReadAt(0, table.data(), table.size()))) {
    EngineLog("Error open file %s or one of it's components!\n", main_path_.c_str());
    pages_.Free();
    main_file_.Close();
    header_.reset();
    return false;
  }
  page_file.Close();
  // Both counts start equal because ".dbp" holds exactly these records.
  record_count_ = saved_record_count_ = static_cast<uint32_t>(count);
  page_count_ = 0;
  for (uint32_t i = 0; i < record_count_; ++i) {
    pages_[i] = DecodePagePointer(reinterpret_cast<const uint8_t*>(table.data()) +
                                  i * kPagePointerEntrySize);
    // Sizes are rounded up to whole pages: records of 2048 and 3000 bytes add 1 + 2 = 3 pages.
    page_count_ += static_cast<uint32_t>(RoundUpToPage(pages_[i].size) / kPageSize);
  }

  EngineLog("Loading DataBase Real Pages\n");
  // Comes after the table load because both paths size their tables from record_count_, and
  // derivation also needs page_count_ and pages_.
  if (!LoadRealPages()) DeriveRealPages();

  EngineLog("OK.\n");
  EngineLog("DataBase %s handles are opened\nThere are %d records in %d pagses in database.\n",
            name_.c_str(), static_cast<int>(record_count_), static_cast<int>(page_count_));
  return true;
}

bool DatabaseFiles::LoadRealPages() {
  const std::string path = CompanionPath(main_path_, kRealPageExt);
  File file;
  if (!file.Open(path, O_RDONLY)) {
    EngineLog("Real pages not found. Transforming pages->realpages\n");
    return false;
  }
  uint64_t size = 0;
  uint8_t header[kRealPageHeaderSize];
  if (!file.Size(&size) || size < kRealPageHeaderSize || !file.ReadAt(0, header, sizeof header)) {
    EngineLog("Real pages not found. Transforming pages->realpages\n");
    return false;
  }
  // Layout as read here: the header holds the real page count at byte 8, then come record_count_
  // first-real-page values and real_pages offsets, 4 bytes each.
  const uint32_t real_pages = GetU32(header + 8);
  // A table written for another record count (a save after the last
  // close, then a crash) would misplace every offset: derive instead.
  const uint64_t expected = kRealPageHeaderSize + 4 * (uint64_t{record_count_} + real_pages);
  // 10 records and 25 real pages need exactly kRealPageHeaderSize + 4 * 35 bytes; any other size
  // means derivation.
  if (size != expected) {
    EngineLog("Real pages do not match the records. Transforming pages->realpages\n");
    return false;
  }
  std::string body(size - kRealPageHeaderSize, '\0');
  if (!file.ReadAt(kRealPageHeaderSize, body.data(), body.size()) ||
      !first_real_page_.Resize(record_count_) || !real_page_offsets_.Resize(real_pages)) {
    // Both tables are freed so that the derivation that follows starts from nothing.
    first_real_page_.Free();
    real_page_offsets_.Free();
    return false;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(body.data());
  for (uint32_t i = 0; i < record_count_; ++i, p += 4) first_real_page_[i] = GetU32(p);
  for (uint32_t r = 0; r < real_pages; ++r, p += 4) real_page_offsets_[r] = GetU32(p);
  real_page_count_ = real_pages;
  // Loaded tables are not rebuilt on later changes; appended records then get no real pages of
  // their own.
  real_pages_derived_ = false;
  return true;
}

// Every stored page, header pages included, counts as one real page.
void DatabaseFiles::DeriveRealPages() {
  // Derived mode is set even when allocation fails, so the next replace or delete tries again;
  // until then the empty tables make ReadRealPage answer nullopt.
  real_pages_derived_ = true;
  real_page_count_ = 0;
  if (!first_real_page_.Resize(record_count_) || !real_page_offsets_.Resize(page_count_)) {
    first_real_page_.Free();
    real_page_offsets_.Free();
    return;
  }
  uint32_t r = 0;
  for (uint32_t i = 0; i < record_count_; ++i) {
    first_real_page_[i] = r;
    uint32_t pages = static_cast<uint32_t>(RoundUpToPage(pages_[i].size) / kPageSize);
    // Each record's real pages are numbered on from the previous record's, one per stored page:
    // records of 4096 and 2048 bytes give first pages 0 and 2 and offsets 0, 2048, 0.
    for (uint32_t k = 0; k < pages; ++k) real_page_offsets_[r++] = k * kPageSize;
  }
  real_page_count_ = r;
}

// Order matters: the header is written while the main file is still open, ".rpp" before its tables
// are freed and ".dbp" before pages_ is freed. Every write is attempted even after an earlier one
// failed.
bool DatabaseFiles::Close() {
  if (!is_open()) return true;
  date_list_.clear();
  if (header_) header_->SetMember(RecordMember::Integer("nRecords", record_count_));
  const bool header = WriteHeaderPage();
  header_.reset();
  main_file_.Close();
  const bool real_pages = WriteRealPageFile();
  first_real_page_.Free();
  real_page_offsets_.Free();
  const bool table = WritePagePointerFile();
  const bool ok = NoteWrites(header, table, real_pages);
  pages_.Free();
  record_count_ = saved_record_count_ = page_count_ = real_page_count_ = 0;
  if (ok) {
    EngineLog("Database '%s' handles are Closed!\n", name_.c_str());
  } else {
    EngineLog("Database '%s' handles are Closed, but its files are not all written!\n", name_.c_str());
  }
  return ok;
}

bool DatabaseFiles::Save() {
  if (!is_open()) return false;
  if (header_) header_->SetMember(RecordMember::Integer("nRecords", record_count_));
  const bool header = WriteHeaderPage();
  // Save leaves ".rpp" alone, so true stands in for its write and only the header and the table
  // decide the result.
  const bool ok = NoteWrites(header, WritePagePointerFile(), true);
  if (ok) EngineLog("Database '%s' is saved!\n", name_.c_str());
  return ok;
}

bool DatabaseFiles::NoteWrites(bool header, bool table, bool real_pages) {
  // Kept for save_failed(); any failed write sets it and a fully successful save or close clears
  // it.
  save_failed_ = !(header && table && real_pages);
  if (!header) EngineLog("Can't write the header page of database '%s'!\n", name_.c_str());
  if (!real_pages) EngineLog("Can't write the real page table of database '%s'!\n", name_.c_str());
  if (table) {
    // saved_record_count_ moves only on a written table, so a later failure can still count the
    // records that exist only in the main file.
    saved_record_count_ = record_count_;
  } else if (record_count_ > saved_record_count_) {
    // Their bytes are in the main data file, but without page table
    // entries the database will not show them once closed.
    EngineLog("Can't write the page table of database '%s'! %u record(s) added since its last save "
              "will be lost when it closes.\n",
              name_.c_str(), record_count_ - saved_record_count_);
  } else {
    EngineLog("Can't write the page table of database '%s'!\n", name_.c_str());
  }
  return !save_failed_;
}

bool DatabaseFiles::WritePagePointerFile() const {
  // Only the first record_count_ entries of pages_ are encoded.
  return ReplaceFileAtomically(CompanionPath(main_path_, kPagePointerExt),
                               EncodePagePointers(pages_, record_count_));
}

bool DatabaseFiles::WriteRealPageFile() const {
  // Written in the layout LoadRealPages reads: magic, the header size at byte 4, the real page
  // count at byte 8, then the first-real-page values, then every offset.
  std::string bytes(kRealPageHeaderSize, '\0');
  auto* header = reinterpret_cast<uint8_t*>(bytes.data());
  std::copy(std::begin(kRealPageMagic), std::end(kRealPageMagic), header);
  PutU32(header + 4, kRealPageHeaderSize);
  PutU32(header + 8, real_page_count_);
  uint8_t value[4];
  // When first_real_page_ was freed by a failed allocation the record part is left out, so the
  // size check in the next Open fails and the tables are derived again.
  if (!first_real_page_.empty()) {
    for (uint32_t i = 0; i < record_count_; ++i) {
      PutU32(value, first_real_page_[i]);
      bytes.append(reinterpret_cast<const char*>(value), 4);
    }
  }
  for (uint32_t offset : real_page_offsets_) {
    PutU32(value, offset);
    bytes.append(reinterpret_cast<const char*>(value), 4);
  }
  return ReplaceFileAtomically(CompanionPath(main_path_, kRealPageExt), bytes);
}

void DatabaseFiles::CreateHeaderRecord() {
  EngineLog("Creating Inital Record...\n");
  // Replaces any existing header record, dropping members beyond the four standard ones; the
  // values come from the current counts and flags_.
  header_ = std::make_unique<RecordObject>();
  header_->set_name(kHeaderName);
  header_->SetMember(RecordMember::Integer("Version", kHeaderVersion));
  header_->SetMember(RecordMember::String("LastModTime", NowText()));
  header_->SetMember(RecordMember::Integer("nRecords", static_cast<int32_t>(record_count_)));
  header_->SetMember(RecordMember::Integer("Flags", static_cast<int32_t>(flags_)));
  EngineLog("OK.\n");
}

bool DatabaseFiles::WriteHeaderPage() {
  // Refreshed on every write, so the page always carries the current time, record count and flags;
  // a null header_ still writes a zeroed page.
  if (header_) {
    header_->SetMember(RecordMember::Integer("Version", kHeaderVersion));
    header_->SetMember(RecordMember::String("LastModTime", NowText()));
    header_->SetMember(RecordMember::Integer("nRecords", static_cast<int32_t>(record_count_)));
    header_->SetMember(RecordMember::Integer("Flags", static_cast<int32_t>(flags_)));
  }
  return main_file_.is_open() && main_file_.WriteAt(0, HeaderPageBytes(header_.get()));
}

bool DatabaseFiles::ReadHeaderPage() {
  char page[kPageSize];
  if (!main_file_.is_open() || !main_file_.ReadAt(0, page, kPageSize)) return false;
  // Parses into the existing header record when there is one.
  if (!header_) header_ = std::make_unique<RecordObject>();
  header_->Parse(std::string_view(page, kPageSize));
  header_->set_name(kHeaderName);
  const RecordMember* flags = header_->FindMember("Flags");
  // A Flags member that is missing or not an integer leaves flags_ at 0.
  flags_ = flags && flags->type == MemberType::kInteger ? static_cast<uint32_t>(flags->integer) : 0;
  return true;
}

void DatabaseFiles::set_flags(uint32_t flags) {
  flags_ = flags;
  if (header_) header_->SetMember(RecordMember::Integer("Flags", static_cast<int32_t>(flags)));
}

void DatabaseFiles::TouchLastModTime() {
  if (header_) header_->SetMember(RecordMember::String("LastModTime", NowText()));
}

// Both tables are built before any member changes, so an allocation failure leaves the current
// ones in place.
bool DatabaseFiles::SetRealPages(const std::vector<uint32_t>& first_real_page,
                                 const std::vector<uint32_t>& real_page_offsets) {
  memory::Array<uint32_t> first;
  memory::Array<uint32_t> offsets;
  size_t records = std::max<size_t>(first_real_page.size(), record_count_);
  if (!first.Resize(records) || !offsets.Resize(real_page_offsets.size())) return false;
  const uint32_t real_pages = static_cast<uint32_t>(real_page_offsets.size());
  for (size_t i = 0; i < records; ++i) {
    // Records beyond the given list start at real_pages, which owns no offsets: 5 records, 3 given
    // values and 7 offsets give first pages [a, b, c, 7, 7].
    first[i] = i < first_real_page.size() ? first_real_page[i] : real_pages;
  }
  std::copy(real_page_offsets.begin(), real_page_offsets.end(), offsets.begin());
  first_real_page_ = std::move(first);
  real_page_offsets_ = std::move(offsets);
  real_page_count_ = real_pages;
  // Leaving derived mode means later appends add no real pages and replaces and deletes no longer
  // rebuild the tables.
  real_pages_derived_ = false;
  return true;
}

RecordLocation DatabaseFiles::Locate(uint32_t n) const {
  if (n < record_count_) return RecordLocation{pages_[n].offset, pages_[n].size};
  uint64_t size = 0;
  // With no records and an unreadable size, kPageSize is answered, the offset at which the first
  // record would be placed.
  if (!main_file_.Size(&size) && record_count_ == 0) size = kPageSize;
  return RecordLocation{size, 0};
}

std::optional<std::string> DatabaseFiles::ReadRecordBytes(uint32_t n, uint64_t from,
                                                          uint64_t count) const {
  if (n >= record_count_ || !is_open()) return std::nullopt;
  const PagePointer& entry = pages_[n];
  // Clamping turns a request past the record's end into an empty string rather than nullopt: size
  // 4096, from 4000, count 500 reads 96 bytes.
  from = std::min<uint64_t>(from, entry.size);
  count = std::min<uint64_t>(count, entry.size - from);
  if (!WithinMainFile(entry.offset + from, count)) return std::nullopt;
  std::string bytes(count, '\0');
  if (count > 0 && !main_file_.ReadAt(entry.offset + from, bytes.data(), count)) {
    return std::nullopt;
  }
  return bytes;
}

// Whether [offset, offset + count) lies inside the main data file, so a
// damaged table entry never sizes a buffer beyond what the file holds.
bool DatabaseFiles::WithinMainFile(uint64_t offset, uint64_t count) const {
  uint64_t size = 0;
  // Checking offset <= size first lets count <= size - offset stand in for offset + count <= size
  // without wrapping at 64 bits.
  return main_file_.Size(&size) && offset <= size && count <= size - offset;
}

// Writes `bytes` zero-padded to whole pages at `offset`.
bool DatabaseFiles::AppendAt(uint64_t offset, std::string_view bytes) {
  if (!main_file_.WriteAt(offset, bytes)) return false;
  // 3000 bytes with 2048-byte pages get 1096 zero bytes, so the next record starts on a page
  // boundary.
  uint64_t padding = RoundUpToPage(bytes.size()) - bytes.size();
  return padding == 0 || main_file_.WriteAt(offset + bytes.size(), std::string(padding, '\0'));
}

bool DatabaseFiles::AppendRecord(std::string_view bytes) {
  // The limit keeps the rounded-up size within the 32-bit size field of PagePointer.
  if (!is_open() || record_count_ == UINT32_MAX || bytes.size() > UINT32_MAX - kPageSize) {
    return false;
  }
  TouchLastModTime();
  uint64_t end = 0;
  if (!main_file_.Size(&end)) return false;
  // New records start at the page-rounded end of the file and never inside the header page, even
  // when the file is shorter than one page.
  const uint64_t offset = std::max<uint64_t>(RoundUpToPage(end), kPageSize);
  // The table entry and counts change only once the bytes are written and the tables are grown; a
  // failure leaves the written bytes unreferenced.
  if (!AppendAt(offset, bytes) || !pages_.Resize(record_count_ + 1)) return false;
  // The stored size is the padded size, so every record spans whole pages.
  const uint32_t size = static_cast<uint32_t>(RoundUpToPage(bytes.size()));
  if (!ExtendRealPages(size / kPageSize)) return false;
  pages_[record_count_] = PagePointer{offset, size, 0};
  page_count_ += size / kPageSize;
  ++record_count_;
  return true;
}

// Gives the record about to be appended its real pages: every page when
// the tables are derived from the stored pages, none when they come from a
// real-page build (the next build covers it).
bool DatabaseFiles::ExtendRealPages(uint32_t record_pages) {
  // Only grown, never shrunk, because DeleteRecords leaves loaded tables longer than
  // record_count_.
  if (!first_real_page_.Resize(std::max<size_t>(first_real_page_.size(), record_count_ + 1))) {
    return false;
  }
  // In loaded mode this equals real_page_count_ with no offsets added, so r >= real_page_count_
  // and ReadRealPage refuses it.
  first_real_page_[record_count_] = real_page_count_;
  if (!real_pages_derived_) return true;
  if (!real_page_offsets_.Resize(real_page_count_ + record_pages)) return false;
  for (uint32_t k = 0; k < record_pages; ++k) real_page_offsets_[real_page_count_ + k] = k * kPageSize;
  real_page_count_ += record_pages;
  return true;
}

bool DatabaseFiles::ReplaceRecord(uint32_t n, std::string_view bytes) {
  if (!is_open() || n >= record_count_ || bytes.size() > UINT32_MAX - kPageSize) return false;
  TouchLastModTime();
  PagePointer& entry = pages_[n];
  const uint32_t size = static_cast<uint32_t>(RoundUpToPage(bytes.size()));
  // A record that fits after rounding is overwritten in place at its old offset.
  if (size <= entry.size) {
    // Zero what the old record held behind the new bytes, so no stale
    // pages or text follow them (also under the old size that the saved
    // page pointer file still records).
    std::string padded(bytes);
    padded.resize(entry.size, '\0');
    // One page is written by one call, whole or not at all; more pages go
    // through the journal, so that a writer killed in the middle leaves
    // the new record whole after the next opening rather than half of it.
    // A failed write keeps the journal, which the next opening applies.
    const bool journaled = entry.size > kPageSize;
    if (journaled && !WriteReplaceJournal(main_path_, entry.offset, padded)) return false;
    if (!main_file_.WriteAt(entry.offset, padded)) return false;
    if (journaled) RemoveReplaceJournal(main_path_);
  } else {
    // A larger record goes to the page-rounded end of the file; its old pages stay behind as a gap
    // that Optimize removes.
    uint64_t end = 0;
    if (!main_file_.Size(&end)) return false;
    const uint64_t offset = std::max<uint64_t>(RoundUpToPage(end), kPageSize);
    if (!AppendAt(offset, bytes)) return false;
    entry.offset = offset;
  }
  // An old 3-page record replaced by 100 bytes drops page_count_ by 2; replaced by 5000 bytes it
  // stays the same.
  page_count_ = page_count_ - entry.size / kPageSize + size / kPageSize;
  entry.size = size;
  // Derived tables follow the new size; loaded tables keep the offsets they were built with.
  if (real_pages_derived_) DeriveRealPages();
  return true;
}

bool DatabaseFiles::WriteRecordHeaderPage(uint32_t n, std::string_view page) {
  // Needs one whole page and a record at least one page long, so the write stays inside the
  // record's pages.
  if (!is_open() || n >= record_count_ || page.size() != kPageSize ||
      pages_[n].size < kPageSize) {
    return false;
  }
  return main_file_.WriteAt(pages_[n].offset, page);
}

uint32_t DatabaseFiles::DeleteRecords(uint32_t first, uint32_t count) {
  if (pages_.empty() || first >= record_count_) return 0;
  // Clamped to the records after first: 10 records, first 8, count 5 removes 2. Later entries move
  // down, so their record numbers drop by count.
  count = std::min(count, record_count_ - first);
  for (uint32_t i = first; i < first + count; ++i) page_count_ -= pages_[i].size / kPageSize;
  std::copy(pages_.begin() + first + count, pages_.begin() + record_count_,
            pages_.begin() + first);
  record_count_ -= count;
  pages_.Resize(record_count_);
  if (real_pages_derived_) DeriveRealPages();
  return count;
}

std::optional<std::string> DatabaseFiles::ReadRealPage(uint32_t r) const {
  if (flags_ & kFlagRealPagesRefused) {
    EngineLog("DB is not optimized!\n");
    return std::nullopt;
  }
  if (!is_open() || real_page_offsets_.empty() || r >= real_page_count_ || record_count_ == 0) {
    return std::nullopt;
  }
  const uint32_t* first = first_real_page_.data();
  // With ascending first values, as derived tables have, upper_bound passes every record starting
  // at or before r; among records sharing a value, those with no real pages, the last one is
  // chosen, the one that owns r.
  const uint32_t* next = std::upper_bound(first, first + record_count_, r);
  if (next == first) return std::nullopt;
  const uint32_t i = static_cast<uint32_t>(next - first - 1);
  const PagePointer& record = pages_[i];
  // The page ends where the record's next real page starts, else with
  // the record itself.
  uint64_t end = record.size;
  // r is its record's last real page when it is the last real page overall or the next record
  // starts at r + 1; otherwise the next offset bounds it. Offsets 0 and 2048 in a 3000-byte record
  // give pages of 2048 and 952 bytes.
  bool last_of_record = r + 1 >= real_page_count_ || (i + 1 < record_count_ && r + 1 >= *next);
  if (!last_of_record) end = std::min<uint64_t>(end, real_page_offsets_[r + 1]);
  const uint64_t start = real_page_offsets_[r];
  if (start >= end || !WithinMainFile(record.offset + start, end - start)) return std::nullopt;
  std::string bytes(end - start, '\0');
  if (!main_file_.ReadAt(record.offset + start, bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}

uint32_t DatabaseFiles::PageStatus(uint32_t p) const {
  // Page p starts after the header page, so p 0 is at kPageSize. The scan stops at the first entry
  // beyond the target, so it relies on entries ordered by offset.
  const uint64_t target = kPageSize + uint64_t{kPageSize} * p;
  for (uint32_t i = 0; i < record_count_; ++i) {
    if (pages_[i].offset == target) return 0;
    if (pages_[i].offset > target) return 1;
  }
  return 1;
}

bool DatabaseFiles::Optimize() {
  if (!is_open() || pages_.empty()) return false;
  const std::string main_tmp = OptimizedMainPath(main_path_);
  File out;
  memory::Array<PagePointer> table;
  // Opening with O_TRUNC discards any earlier temp left at that path.
  if (!out.Open(main_tmp, O_RDWR | O_CREAT | O_TRUNC) || !table.Resize(record_count_)) {
    out.Close();
    ::unlink(main_tmp.c_str());
    return false;
  }

  // The old header is kept so a failure can restore it; the new one goes at offset 0 of the
  // compacted file.
  std::unique_ptr<RecordObject> old_header = std::move(header_);
  CreateHeaderRecord();
  bool ok = out.WriteAt(0, HeaderPageBytes(header_.get()));
  uint64_t offset = kPageSize;
  std::string buffer;
  // Records are copied in table order right behind the header page, so the compacted file has no
  // gaps between them.
  for (uint32_t i = 0; ok && i < record_count_; ++i) {
    const PagePointer& entry = pages_[i];
    for (uint64_t done = 0; ok && done < entry.size; done += buffer.size()) {
      // At most kCopyChunk bytes are held at once, whatever the record size.
      buffer.resize(std::min<uint64_t>(kCopyChunk, entry.size - done));
      ok = main_file_.ReadAt(entry.offset + done, buffer.data(), buffer.size()) &&
           out.WriteAt(offset + done, buffer);
    }
    table[i] = PagePointer{offset, entry.size, 0};
    offset += entry.size;
  }
  // The Sync comes before the table temp is written because RecoverInterruptedOptimize takes that
  // file's presence to mean the compacted main file is complete.
  ok = ok && out.Sync() &&
       ReplaceFileAtomically(OptimizedTablePath(main_path_),
                             EncodePagePointers(table, record_count_));
  out.Close();
  if (!ok) {
    ::unlink(main_tmp.c_str());
    header_ = std::move(old_header);
    return false;
  }

  // From here on an interrupted run is completed by the next Open().
  main_file_.Close();
  // If the rename fails, both temps are removed and the old main file is reopened, so the next
  // Open finds nothing to recover.
  if (::rename(main_tmp.c_str(), main_path_.c_str()) != 0) {
    ::unlink(OptimizedTablePath(main_path_).c_str());
    ::unlink(main_tmp.c_str());
    header_ = std::move(old_header);
    main_file_.Open(main_path_, O_RDWR);
    return false;
  }
  ::rename(OptimizedTablePath(main_path_).c_str(),
           CompanionPath(main_path_, kPagePointerExt).c_str());
  // The in-memory table now matches the renamed table file; counts are unchanged because the
  // compacted file keeps each record's padded size.
  pages_ = std::move(table);
  return main_file_.Open(main_path_, O_RDWR);
}

bool DatabaseFiles::Clear() {
  const bool was_open = is_open();
  // Close writes the current state before the files are removed.
  Close();
  // The tables go before the main file, so a crash in between leaves an
  // empty database rather than a table pointing into a truncated file.
  for (const char* ext : {kPagePointerExt, kRealPageExt, kDateListExt, kIndexExt}) {
    ::unlink(CompanionPath(main_path_, ext).c_str());
  }
  File main;
  if (!main.Open(main_path_, O_WRONLY | O_CREAT | O_TRUNC)) return false;
  main.Close();
  // Open creates a fresh header page in the emptied main file and an empty table.
  if (!Open()) return false;
  // The database ends up open or closed as it was found.
  if (!was_open) Close();
  return true;
}

uint64_t DatabaseFiles::FileSize(const std::string& path) {
  File file;
  uint64_t size = 0;
  // A missing or unreadable file answers 0, the same as an empty one.
  if (!file.Open(path, O_RDONLY) || !file.Size(&size)) return 0;
  return size;
}

bool DatabaseFiles::ReadHeaderRecordOf(const std::string& main_path, RecordObject* out) {
  File file;
  char page[kPageSize];
  // Reads just the first page through a separate handle, so the database need not be open.
  if (!file.Open(main_path, O_RDONLY) || !file.ReadAt(0, page, kPageSize)) return false;
  out->Parse(std::string_view(page, kPageSize));
  out->set_name(kHeaderName);
  return true;
}

}  // namespace qelix::storage
