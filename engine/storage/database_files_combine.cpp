/*
 * Clears a database back to its header page, or appends records from existing page pointers. Both
 * keep the page pointer table, the record and page counts and the real-page table in step.
 */
#include <unistd.h>

#include "engine/storage/database_files.h"

namespace qelix::storage {

bool DatabaseFiles::DropAllRecords() {
  // Truncating to kPageSize keeps only the header page of the main file.
  if (!is_open() || !main_file_.Truncate(kPageSize)) return false;
  ::unlink(CompanionPath(main_path_, kDateListExt).c_str());
  date_list_.clear();
  pages_.Free();
  record_count_ = page_count_ = 0;
  DeriveRealPages();
  return true;
}

bool DatabaseFiles::AppendPagePointers(std::span<const PagePointer> entries) {
  if (!is_open() || entries.size() > UINT32_MAX - record_count_) return false;
  if (!pages_.Resize(record_count_ + entries.size())) return false;
  for (const PagePointer& entry : entries) {
    // Sizes round up to whole pages, capped at the largest page multiple that fits 32 bits; 3000
    // bytes gives 4096, which is two pages.
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(RoundUpToPage(entry.size), UINT32_MAX / kPageSize * kPageSize));
    if (!ExtendRealPages(size / kPageSize)) return false;
    pages_[record_count_] = PagePointer{entry.offset, size, 0};
    page_count_ += size / kPageSize;
    ++record_count_;
  }
  return true;
}

}  // namespace qelix::storage
