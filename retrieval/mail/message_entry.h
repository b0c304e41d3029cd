// One row of a folder's contents as the listing shows it: subject, sender,
// recipients, times, the received flag, the display name and the size of
// the text that reading the message gives. All text is Windows-1251.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "retrieval/mail/message_header.h"

namespace qelix::mail {

inline constexpr size_t kFieldBytes = 250;        // subject, sender, recipients
inline constexpr size_t kDisplayNameBytes = 200;  // before ".txt"

// What the walk of a folder knows of one stored message.
struct StoredMessage {
  std::string header;          // the raw header block
  uint64_t bodyBytes = 0;      // bytes stored after the header
  std::optional<int64_t> envelopeTime;  // the mbox "From " line's or the file's time
  bool markedDeleted = false;  // a deletion mark of the store (Maildir flag T)
};

struct MessageEntry {
  std::string folderName;
  uint32_t row = 0;  // 0-based within the folder
  std::string subject, sender, recipients;
  bool isLetter = false;
  bool received = false;
  std::optional<int64_t> created;  // seconds since 1970 UTC; none for other items
  int64_t delivered = 0;
  std::string headerBlock;  // the start of the letter's text; empty for other items
  uint64_t size = 0;        // header block + stored body; 0 for other items
  std::string displayName;  // "FOLDER/LINE.txt"
};

// Builds the entry of `message`, row `row` of the folder `folderName`
// (`sentFolder`: a folder of sent mail, whose letters never count as received).
MessageEntry MakeEntry(std::string_view folderName, bool sentFolder, uint32_t row,
                       const StoredMessage& message);

// "Name <address>", or the name alone when the address equals it (ignoring
// case); a missing name is the address.
std::string FormatMailbox(std::string_view name, std::string_view address);

// Local time as "Monday, March 04, 2024 - 09:05" and "March 04, 2024".
std::string FormatLongTime(int64_t seconds);
std::string FormatDate(int64_t seconds);

}  // namespace qelix::mail
