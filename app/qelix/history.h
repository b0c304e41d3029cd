// The query history behind the prompter: at most 1000 requests of at most
// 2047 bytes, oldest first, no two equal ignoring letter case (Windows-1251
// letters included). Kept in QELIX_HOME/searches.txt, one request a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelix::app {

class QueryHistory {
 public:
  static constexpr size_t kMaxEntries = 1000;
  static constexpr size_t kMaxEntryBytes = 2047;

  // Adds a request (blanks cut at both ends). False when it is empty or
  // already held; the oldest entry goes when the history is full.
  bool Add(std::string_view request);
  // Removes the entry equal to `request` ignoring case; false when absent.
  bool Remove(std::string_view request);
  // The entries that begin with `prefix` ignoring case, newest first.
  std::vector<std::string> Matching(std::string_view prefix) const;
  const std::vector<std::string>& entries() const { return entries_; }

  // Reads `path` (lines of up to 2048 bytes, empty ones skipped, at most
  // 1000); a missing file leaves the history empty.
  void Load(const std::string& path);
  // Rewrites `path`; answers 0 or an errno value.
  int Save(const std::string& path) const;

 private:
  std::vector<std::string> entries_;
};

// QELIX_HOME/searches.txt.
std::string HistoryPath();

}  // namespace qelix::app
