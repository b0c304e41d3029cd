/*
 * Walks a real folder. OpenFolderEnumeration reads the directory once and keeps the names that
 * match the pattern, compared in their Windows-1251 form, sorted by native bytes.
 * FolderEnumeration stats each name only when Next reaches it, so each item shows the file as it
 * is at that moment. ReadCurrent reads the beginning of the last returned file through
 * ReadFilePrefix.
 */
#include "retrieval/api/folder_enumeration.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/text/text.h"
#include "retrieval/api/file_io.h"
#include "retrieval/api/paths.h"

namespace qelix::draxil {
namespace {

// Converts with UnixToFileTime, then splits the result into halves the same way sizes are split.
void SetFileTime(FileTime* t, const struct statx_timestamp& ts) {
  uint64_t v = UnixToFileTime(ts.tv_sec, ts.tv_nsec);
  t->low = static_cast<uint32_t>(v);
  t->high = static_cast<uint32_t>(v >> 32);
}

class FolderEnumeration : public Enumeration {
 public:
  FolderEnumeration(std::string folder, std::vector<std::string> names)
      : folder_(std::move(folder)), names_(std::move(names)) {}

  // Names that no longer stat are skipped. At the end current_ is cleared, so ReadCurrent fails
  // after the last item.
  bool Next(FindItem* item) override {
    while (position_ < names_.size()) {
      const std::string& native = names_[position_++];
      std::memset(item, 0, sizeof *item);
      // An entry removed since the listing is passed over.
      if (!FillItemFromFile(folder_ + native, item)) continue;
      SetItemName(item, FromNativeName(native));
      current_ = native;
      return true;
    }
    current_.clear();
    return false;
  }

  // The byte count is dropped, and bytes past the file's end are left as they were in the buffer.
  // A directory fails because it is not a regular file.
  bool ReadCurrent(uint8_t* buffer, uint32_t capacity) override {
    if (current_.empty()) return false;
    size_t got = 0;
    return ReadFilePrefix(folder_ + current_, buffer, capacity, &got);
  }

 private:
  std::string folder_;  // native, empty or ending in '/'
  std::vector<std::string> names_;
  size_t position_ = 0;
  // Native name of the last item returned; empty when there is none.
  std::string current_;
};

}  // namespace

// "*.*" is treated as "*", so names without a dot match too. '?' matches any one byte, and letters
// compare after ToLower1251. Pattern "a*c" against "abbc": after a mismatch the '*' absorbs one
// more byte each retry until 'c' meets 'c', and the match succeeds.
bool MatchesFindPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") pattern = "*";
  // Iterative glob with one backtrack point for the last '*'.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                text::ToLower1251(static_cast<uint8_t>(pattern[p])) ==
                    text::ToLower1251(static_cast<uint8_t>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The first statx describes the link itself. For a link a second statx follows it, so a broken
// link returns false. Creation time falls back to the modification time when no birth time is
// reported. Read-only comes only from the owner's write bit, and a directory's size stays 0.
bool FillItemFromFile(const std::string& nativePath, FindItem* item) {
  constexpr unsigned kFields = STATX_BASIC_STATS | STATX_BTIME;
  struct statx st;
  if (statx(AT_FDCWD, nativePath.c_str(), AT_SYMLINK_NOFOLLOW, kFields, &st) != 0) return false;
  // Links are followed, but marked, so that a walk can avoid cycles.
  bool link = S_ISLNK(st.stx_mode);
  if (link && statx(AT_FDCWD, nativePath.c_str(), 0, kFields, &st) != 0) return false;
  bool directory = S_ISDIR(st.stx_mode);
  item->attributes = directory ? kAttrDirectory : kAttrNormal;
  if ((st.stx_mode & S_IWUSR) == 0) item->attributes |= kAttrReadOnly;
  if (link) item->attributes |= kAttrReparsePoint;
  SetFileTime(&item->creationTime, (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
  SetFileTime(&item->lastAccessTime, st.stx_atime);
  SetFileTime(&item->lastWriteTime, st.stx_mtime);
  if (!directory) SetItemSize(item, st.stx_size);
  return true;
}

// Splits the path where the name begins: the folder part becomes native, and the rest is the
// pattern. An empty folder opens ".", but folder_ stays empty so paths remain relative. Any "."
// and ".." entries are kept when they match the pattern.
std::unique_ptr<Enumeration> OpenFolderEnumeration(std::string_view searchPath) {
  size_t nameStart = NameStart(searchPath);
  std::string folder = ToNativePath(searchPath.substr(0, nameStart));
  std::string_view pattern = searchPath.substr(nameStart);
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return nullptr;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    std::string native = entry->d_name;
    if (MatchesFindPattern(pattern, FromNativeName(native))) names.push_back(std::move(native));
  }
  closedir(dir);
  // Sorting by native bytes makes the order independent of readdir.
  std::sort(names.begin(), names.end());
  return std::make_unique<FolderEnumeration>(std::move(folder), std::move(names));
}

}  // namespace qelix::draxil
