// DatabaseFiles: the files and in-memory tables of one database - the main
// data file, the page pointer table (".dbp"), the real-page tables
// (".rpp"), the date list (".date") and the header record "KVRBase".
//
// The catalogue keeps one DatabaseFiles per entry for the entry's whole
// life; Open() loads it when the first user arrives and Close() writes it
// back when the last one leaves. The page pointer table reaches the disk at
// Save() and Close(), the real-page tables at Close(). A process killed
// between saves loses at most the records appended (or moved) since the
// last save; everything saved before stays readable. Record numbers count
// from 0. Methods answer false / 0 / nullopt on failure and never throw.
//
// The attached data storage (".mds"), the field table (".ff") and the
// index (".ss") are opened and closed by their own modules around these
// calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/memory/physical_memory.h"
#include "engine/storage/file.h"
#include "engine/storage/page_format.h"
#include "engine/storage/record_object.h"

namespace qelix::storage {

struct RecordLocation {
  uint64_t offset = 0;
  uint32_t size = 0;
};

class DatabaseFiles {
 public:
  // `main_path`: path of the main data file (companions are named from
  // it); `name`: the catalogue name, used in log lines.
  DatabaseFiles(std::string main_path, std::string name);
  ~DatabaseFiles();  // closes (and so saves) when still open
  DatabaseFiles(DatabaseFiles&&) noexcept = default;
  DatabaseFiles& operator=(DatabaseFiles&&) noexcept = default;

  const std::string& main_path() const { return main_path_; }
  const std::string& name() const { return name_; }

  // Creates missing folders, opens (creating) the main data file, loads
  // or creates the header page, loads the page pointer table, the
  // real-page tables (derived when ".rpp" is missing or short) and the
  // date list. False when the main data file or ".dbp" cannot be opened.
  bool Open();
  // Writes the header page, ".rpp" and ".dbp", frees the tables, closes
  // the main data file. Does nothing when not open. False when a write
  // failed (the log names it).
  bool Close();
  // Writes the header page (with "nRecords") and the page pointer table.
  // False when a write failed; the log then says so instead of "is saved!".
  bool Save();
  // True when the last Save() or Close() could not write every file; the
  // records added since the last good save are then missing from ".dbp".
  bool save_failed() const { return save_failed_; }
  bool is_open() const { return main_file_.is_open(); }

  // The header record: present while open. CreateHeaderRecord() rebuilds
  // it with the four standard members ("Version", "LastModTime",
  // "nRecords", "Flags"); WriteHeaderPage() refreshes those members and
  // writes its markup at offset 0; ReadHeaderPage() parses offset 0 back.
  RecordObject* header_record() { return header_.get(); }
  const RecordObject* header_record() const { return header_.get(); }
  void CreateHeaderRecord();
  bool WriteHeaderPage();
  bool ReadHeaderPage();

  // Database Flags; set_flags also stores the header member "Flags".
  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags);

  uint32_t record_count() const { return record_count_; }
  uint32_t page_count() const { return page_count_; }
  uint32_t real_page_count() const { return real_page_count_; }
  const std::vector<uint32_t>& date_list() const { return date_list_; }
  // Read-only views for the search: the page pointer table (record_count()
  // entries) and the real-page tables.
  std::span<const PagePointer> page_pointers() const {
    return {pages_.data(), std::min<size_t>(pages_.size(), record_count_)};
  }
  std::span<const uint32_t> first_real_pages() const { return {first_real_page_.data(), first_real_page_.size()}; }
  std::span<const uint32_t> real_page_offsets() const {
    return {real_page_offsets_.data(), real_page_offsets_.size()};
  }

  // Installs real-page tables built by the vocabulary pass: the first real
  // page of each record and the offset of every real page in its record.
  bool SetRealPages(const std::vector<uint32_t>& first_real_page,
                    const std::vector<uint32_t>& real_page_offsets);
  void SetDateList(std::vector<uint32_t> dates) { date_list_ = std::move(dates); }

  // Offset and size of record n; past the last record: the main data
  // file's size and 0.
  RecordLocation Locate(uint32_t n) const;
  // Up to `count` bytes of record n from byte `from` (limited to the
  // record); nullopt when n does not exist or the read fails.
  std::optional<std::string> ReadRecordBytes(uint32_t n, uint64_t from, uint64_t count) const;
  // Appends a record behind everything in the main data file.
  bool AppendRecord(std::string_view bytes);
  // Replaces record n in place when it fits, else moves it to the end.
  bool ReplaceRecord(uint32_t n, std::string_view bytes);
  // Writes one 2048-byte page over record n's header page.
  bool WriteRecordHeaderPage(uint32_t n, std::string_view page);
  // Removes `count` records from `first` from the page pointer table (the
  // main data file keeps their bytes); answers how many went.
  uint32_t DeleteRecords(uint32_t first, uint32_t count);

  // The bytes of real page r (to the next real page or record end);
  // nullopt when refused (Flags 0x2), out of range or unreadable.
  std::optional<std::string> ReadRealPage(uint32_t r) const;
  // 0 when a record starts on page p (pages count from the first page
  // after the header page), 1 otherwise.
  uint32_t PageStatus(uint32_t p) const;

  // Combining databases writes record pages into the main data file
  // itself; these two adjust the tables around it (database_files_combine.cpp).
  // DropAllRecords() cuts the main data file back to its header page and
  // empties the page pointer table and the date list; the real-page tables
  // then follow the stored pages, as for a database without ".rpp".
  bool DropAllRecords();
  // Appends entries for records whose pages are already in the main data
  // file; their real pages are given as AppendRecord gives them.
  bool AppendPagePointers(std::span<const PagePointer> entries);

  // Rewrites the main data file without the gaps left by deleted and
  // moved records. False leaves the database unchanged.
  bool Optimize();
  // Empties the database: closes, recreates the main data file with a
  // fresh header page, deletes ".dbp", ".rpp", ".date" and ".ss", opens.
  bool Clear();

  // Size of a main data file, open or not (0 when unreadable).
  static uint64_t FileSize(const std::string& path);
  // Reads and parses the header page of a database that is not open.
  static bool ReadHeaderRecordOf(const std::string& main_path, RecordObject* out);

 private:
  bool LoadRealPages();
  void DeriveRealPages();
  bool ExtendRealPages(uint32_t record_pages);
  bool WriteRealPageFile() const;
  bool WritePagePointerFile() const;
  // Logs the writes of a save or close that failed and keeps the outcome
  // for save_failed(); true when all succeeded.
  bool NoteWrites(bool header, bool table, bool real_pages);
  bool AppendAt(uint64_t offset, std::string_view bytes);
  bool WithinMainFile(uint64_t offset, uint64_t count) const;
  void TouchLastModTime();

  std::string main_path_;
  std::string name_;
  std::unique_ptr<RecordObject> header_;
  uint32_t flags_ = 0;
  uint32_t record_count_ = 0;
  uint32_t saved_record_count_ = 0;  // records in ".dbp" as last written
  bool save_failed_ = false;
  uint32_t page_count_ = 0;
  uint32_t real_page_count_ = 0;
  std::vector<uint32_t> date_list_;
  File main_file_;
  memory::Array<PagePointer> pages_;
  // first_real_page_ has at least record_count_ entries while open.
  memory::Array<uint32_t> first_real_page_;
  memory::Array<uint32_t> real_page_offsets_;
  // True while the real-page tables are derived from the stored pages
  // (no ".rpp" yet): then they follow every change of the records.
  bool real_pages_derived_ = false;
};

}  // namespace qelix::storage
