/*
 * Keeps the request history in memory as a vector, oldest first, and moves it to and from a text
 * file with one request per line. Add and Remove compare requests by their folded form from
 * find::LowerQuery, so case variants count as a single entry. Matching walks the vector backwards,
 * which puts the newest entries first. Load replaces the whole list, and Save writes it back in
 * the same order.
 */
#include "app/qelix/history.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "app/find/find_query.h"
#include "common/registry/registry.h"
#include "common/text/text.h"

namespace qelix::app {

namespace {

// Every comparison in this file goes through this folding; comparing raw strings would let case
// variants in twice.
std::string Folded(std::string_view utf8) { return find::LowerQuery(utf8); }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Cuts at most `bytes` bytes without splitting a UTF-8 character.
std::string CutUtf8(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on the first byte of a
  // character. For "aé" (3 bytes) with a limit of 2, text[2] is a continuation byte, so end drops
  // to 1 and only "a" is kept.
  size_t end = bytes;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace

bool QueryHistory::Add(std::string_view request) {
  // Trimming comes before the cut, so leading and trailing blanks do not use up the 2047 bytes.
  const std::string entry = CutUtf8(Trimmed(request), kMaxEntryBytes);
  if (entry.empty()) return false;
  const std::string folded = Folded(entry);
  for (const std::string& held : entries_) {
    if (Folded(held) == folded) return false;
  }
  // When the history is full, the oldest entry at the front is dropped before the new one goes to
  // the back.
  if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
  entries_.push_back(entry);
  return true;
}

bool QueryHistory::Remove(std::string_view request) {
  const std::string folded = Folded(request);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (Folded(*it) == folded) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> QueryHistory::Matching(std::string_view prefix) const {
  std::vector<std::string> found;
  const std::string folded = Folded(prefix);
  // An empty prefix matches nothing rather than every entry.
  if (folded.empty()) return found;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (Folded(*it).starts_with(folded)) found.push_back(*it);
  }
  return found;
}

void QueryHistory::Load(const std::string& path) {
  entries_.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return;
  // Holds 2048 bytes plus the terminating null; a longer line comes from fgets in more than one
  // piece.
  char line[2049];
  while (entries_.size() < kMaxEntries && std::fgets(line, sizeof line, file)) {
    std::string entry(line);
    // Strips "\n" and then "\r", so files with either line ending load the same way.
    if (!entry.empty() && entry.back() == '\n') entry.pop_back();
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    if (!entry.empty()) entries_.push_back(CutUtf8(entry, kMaxEntryBytes));
  }
  std::fclose(file);
}

int QueryHistory::Save(const std::string& path) const {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // The file is removed and written anew. Errors from creating the folder or removing the file are
  // ignored; only failures of fopen and fclose report errno.
  std::filesystem::remove(path, ignored);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return errno;
  for (const std::string& entry : entries_) std::fprintf(file, "%s\n", entry.c_str());
  return std::fclose(file) == 0 ? 0 : errno;
}

std::string HistoryPath() { return registry::QelixHome() + "/searches.txt"; }

}  // namespace qelix::app
