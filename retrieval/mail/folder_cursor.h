// Walking the messages of one folder, header by header, and reading one
// message back later.
//
// An mbox file is scanned through a bounded window, never loaded whole; a
// Maildir message file is read up to the end of its header. Bodies are read
// only by ReadStoredMessage. Messages that cannot be taken (a header longer
// than kMaxHeaderBytes, a file that vanished or cannot be read) are skipped
// and logged; a header cut off by the end of its file is kept as it stands
// and logged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "retrieval/mail/folder_tree.h"
#include "retrieval/mail/message_entry.h"

namespace qelix::mail {

// Where a listed message is stored and what its header looked like, so that
// reading it later notices a store that changed in between.
struct MessageLocation {
  std::string file;         // native path
  bool mbox = false;        // in an mbox file: ">From " quoting applies
  uint64_t offset = 0;      // the header's first byte
  uint64_t headerLength = 0;
  uint64_t length = 0;      // header and body
  uint64_t headerHash = 0;
};

class FolderCursor {
 public:
  virtual ~FolderCursor() = default;
  // The next message of the folder; false at the end.
  virtual bool Next(StoredMessage* message, MessageLocation* location) = 0;

  // The message Next returned last as ReadStoredMessage gives it, when the
  // cursor still holds all of its bytes from the walk; false when it must
  // be read.
  virtual bool CurrentBytes(std::string* bytes) = 0;
};

// Null (with the reason in *error) when the folder cannot be read.
std::unique_ptr<FolderCursor> OpenFolder(const MailFolder& folder, std::string* error);

// The stored bytes of a listed message, header and body (mbox quoting
// removed); false when it can no longer be read or its header changed.
bool ReadStoredMessage(const MessageLocation& location, std::string* bytes);

uint64_t HeaderHash(std::string_view header);

}  // namespace qelix::mail
