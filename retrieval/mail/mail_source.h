// The messages of the mail store as one stream of entries, folder by
// folder in the folder list's order and message by message in each
// folder's stored order; the text of the current entry on demand; and a
// letter found again by its item name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "retrieval/mail/folder_cursor.h"
#include "retrieval/mail/mail_store.h"
#include "retrieval/mail/message_entry.h"

namespace qelix::mail {

class MailSource {
 public:
  // Null when no store is found (see mail_store.h).
  static std::unique_ptr<MailSource> Open(const StoreEnvironment& environment, bool log = true);

  // The next entry; false after the last one. A folder that cannot be read
  // is logged and passed over.
  bool Next(MessageEntry* entry);

  // The text of the entry Next returned last (letter_text.h); false when
  // there is none or its message can no longer be read as it was listed.
  bool CurrentText(std::string* text) const;

  // Moves to the entry whose item name (its display name: folder, "/" and
  // line; "\" is taken for "/") is `name`. False when there is none.
  bool Find(std::string_view name, MessageEntry* entry);

 private:
  explicit MailSource(MailStore store) : store_(std::move(store)) {}
  bool OpenFolderAt(size_t index);

  MailStore store_;
  size_t nextFolder_ = 0;
  const MailFolder* folder_ = nullptr;  // the folder the cursor walks
  std::unique_ptr<FolderCursor> cursor_;
  uint32_t row_ = 0;
  bool current_ = false;
  MessageEntry entry_;
  MessageLocation location_;
  // The current letter's bytes; kept between letters so that reading one
  // does not allocate a buffer of its size each time.
  mutable std::string stored_;
};

}  // namespace qelix::mail
