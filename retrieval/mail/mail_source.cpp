/*
 * Walks the store's folders in order and holds one FolderCursor at a time. Next opens the next
 * folder that is not a container whenever the cursor runs out, and numbers messages by row from 0
 * in each folder. CurrentText relies on current_, entry_ and location_, which the last Next left
 * behind. Find uses OpenFolderAt and Next to walk a folder to a named row, so afterwards the
 * source stands at that entry and later calls go on from there.
 */
#include "retrieval/mail/mail_source.h"

#include <algorithm>

#include "retrieval/mail/letter_text.h"
#include "retrieval/mail/mail_log.h"

namespace qelix::mail {
namespace {

std::string WithSlashes(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The row of "N. ..." (N counts from 1); -1 when the line has no number.
int64_t RowOf(std::string_view line) {
  int64_t n = 0;
  size_t digits = 0;
  while (digits < line.size() && digits < 9 && line[digits] >= '0' && line[digits] <= '9') {
    n = n * 10 + (line[digits++] - '0');
  }
  if (digits == 0 || n == 0 || line.substr(digits, 2) != ". ") return -1;
  return n - 1;
}

}  // namespace

std::unique_ptr<MailSource> MailSource::Open(const StoreEnvironment& environment, bool log) {
  std::optional<MailStore> store = FindMailStore(environment, log);
  if (!store) return nullptr;
  return std::unique_ptr<MailSource>(new MailSource(std::move(*store)));
}

bool MailSource::OpenFolderAt(size_t index) {
  const MailFolder& folder = store_.folders[index];
  // Resetting first means a folder that fails to open leaves no cursor, and Next then moves on to
  // the following folder.
  cursor_.reset();
  folder_ = nullptr;
  row_ = 0;
  if (folder.format == FolderFormat::kContainer) return false;
  std::string error;
  cursor_ = OpenFolder(folder, &error);
  if (!cursor_) {
    LogMail("Mail folder " + folder.location + " is skipped: " + error);
    return false;
  }
  folder_ = &folder;
  return true;
}

bool MailSource::Next(MessageEntry* entry) {
  current_ = false;
  while (true) {
    if (!cursor_) {
      if (nextFolder_ >= store_.folders.size()) return false;
      OpenFolderAt(nextFolder_++);
      continue;
    }
    StoredMessage stored;
    if (!cursor_->Next(&stored, &location_)) {
      cursor_.reset();
      continue;
    }
    // row_ starts again at 0 whenever OpenFolderAt opens a folder.
    entry_ = MakeEntry(folder_->name, folder_->sent, row_++, stored);
    current_ = true;
    *entry = entry_;
    return true;
  }
}

bool MailSource::CurrentText(std::string* text) const {
  if (!current_) return false;
  if (!entry_.isLetter) {
    text->clear();
    return true;
  }
  // The bytes the cursor still holds are used when it has them. Otherwise the message is read
  // again from location_, which fails if its header has changed since the listing.
  if (!cursor_->CurrentBytes(&stored_) && !ReadStoredMessage(location_, &stored_)) return false;
  *text = LetterText(entry_, stored_);
  return true;
}

bool MailSource::Find(std::string_view name, MessageEntry* entry) {
  const std::string wanted = WithSlashes(name);
  for (size_t i = 0; i < store_.folders.size(); ++i) {
    const std::string& folderName = store_.folders[i].name;
    // Several folders may share a name at different levels, so each one that matches is tried in
    // turn.
    if (!std::string_view(wanted).starts_with(folderName + "/")) continue;
    const int64_t row = RowOf(std::string_view(wanted).substr(folderName.size() + 1));
    if (row < 0 || !OpenFolderAt(i)) continue;
    nextFolder_ = i + 1;
    MessageEntry candidate;
    // The walk stops when Next moves into another folder or passes the row. nextFolder_ was set to
    // i + 1 so that, if Next runs out of folder i, it moves on to the folder after it.
    while (Next(&candidate) && folder_ == &store_.folders[i] && candidate.row <= row) {
      if (candidate.row == row && WithSlashes(candidate.displayName) == wanted) {
        *entry = candidate;
        return true;
      }
    }
  }
  // After a miss no entry is current, so CurrentText returns false.
  current_ = false;
  return false;
}

}  // namespace qelix::mail
