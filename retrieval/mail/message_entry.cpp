/*
 * Turns one stored message into the listing row and text header that the mail source shows.
 * MakeEntry reads the header through ReadMessageHeader, decodes and cleans the subject and
 * addresses, and picks the delivery and creation times. It then builds the listing line, the
 * display name and, for letters, the header block from the format strings of mail_texts.h. Times
 * are shown in local time through LocalTime, FormatDate and FormatLongTime.
 */
#include "retrieval/mail/message_entry.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "common/text/format.h"
#include "common/text/text.h"
#include "retrieval/mail/mail_texts.h"
#include "retrieval/mime/header_text.h"

namespace qelix::mail {
namespace {

constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

using text::Format;

// A time that localtime_r cannot convert gives an all-zero tm, which FormatDate shows as "January
// 00, 1900".
std::tm LocalTime(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) local = std::tm{};
  return local;
}

// Line breaks and other control bytes become blanks; the text is cut.
std::string Field(std::string text) {
  // Only bytes below 0x20 are blanked; bytes of 0x80 and above are kept, so Windows-1251 letters
  // survive.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  if (text.size() > kFieldBytes) text.resize(kFieldBytes);
  return text;
}

// Mailboxes that format as empty are skipped, so no stray ", " appears.
std::string Mailboxes(std::string_view raw) {
  std::string joined;
  for (const mime::Mailbox& box : mime::ParseMailboxes(raw)) {
    std::string one = FormatMailbox(box.name, box.address);
    if (one.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += one;
  }
  return joined;
}

// The date of a Received field stands after its last ";".
std::optional<int64_t> ReceivedTime(std::string_view received) {
  // rfind takes the last ';', so semicolons in earlier clauses do not matter; e.g. "from a by b;
  // Mon, 4 Mar 2024 09:06:10 +0000" parses the text after it.
  const size_t semicolon = received.rfind(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  return mime::ParseDate(received.substr(semicolon + 1));
}

}  // namespace

std::string FormatMailbox(std::string_view name, std::string_view address) {
  // e.g. ("", "a@b") gives "a@b", ("Ann", "a@b") gives "Ann <a@b>", and ("A@B", "a@b") gives "A@B"
  // alone.
  if (name.empty()) name = address;
  std::string out(name);
  if (!address.empty() && !text::EqualsIgnoreCase1251(name, address)) {
    out += " <";
    out.append(address);
    out += '>';
  }
  return out;
}

std::string FormatLongTime(int64_t seconds) {
  const std::tm t = LocalTime(seconds);
  char text[96];
  // % 7 and % 12 keep the table index in range for any tm that LocalTime returns.
  std::snprintf(text, sizeof text, "%s, %s %02d, %04d - %02d:%02d", kWeekdays[t.tm_wday % 7],
                kMonths[t.tm_mon % 12], t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min);
  return text;
}

std::string FormatDate(int64_t seconds) {
  const std::tm t = LocalTime(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%s %02d, %04d", kMonths[t.tm_mon % 12], t.tm_mday, t.tm_year + 1900);
  return text;
}

MessageEntry MakeEntry(std::string_view folderName, bool sentFolder, uint32_t row,
                       const StoredMessage& message) {
  const MessageHeader header = ReadMessageHeader(message.header);
  MessageEntry e;
  e.folderName = folderName;
  e.row = row;
  e.subject = Field(mime::DecodeHeaderText(header.subject));
  std::optional<int64_t> written = mime::ParseDate(header.date);
  // Delivery time falls back from the topmost Received date to the envelope time, then to the Date
  // field, then to 0.
  std::optional<int64_t> delivered = ReceivedTime(header.firstReceived);
  if (!delivered) delivered = message.envelopeTime;
  if (!delivered) delivered = written;
  e.delivered = delivered.value_or(0);
  e.isLetter = IsLetter(header, message.markedDeleted);
  if (e.isLetter) {
    // A letter counts as received only outside sent folders, and only when its header has a
    // delivery field.
    e.received = !sentFolder && header.deliveryFields;
    // Without a usable Date, the creation time is the delivery time, which may itself be absent.
    e.created = written ? written : delivered;
    std::vector<mime::Mailbox> from = mime::ParseMailboxes(header.from);
    // Only the first From mailbox becomes the sender.
    if (!from.empty()) e.sender = Field(FormatMailbox(from[0].name, from[0].address));
    std::string recipients = Mailboxes(header.to);
    // Cc and then Bcc are appended after To, each joined with ", ".
    for (const std::string* more : {&header.cc, &header.bcc}) {
      std::string list = Mailboxes(*more);
      if (list.empty()) continue;
      if (!recipients.empty()) recipients += ", ";
      recipients += list;
    }
    e.recipients = Field(std::move(recipients));
  }
  // Items that are not letters have no creation time; their date is the
  // delivery time.
  const int64_t shown = e.received || !e.created ? e.delivered : *e.created;
  // Received items list the sender and the delivery date. Others list the recipients and the
  // creation date, or the delivery date when there is none. The row is shown 1-based.
  const std::string line = e.received
      ? Format(kReceivedLine, row + 1, e.subject.c_str(), e.sender.c_str(), FormatDate(shown).c_str())
      : Format(kSentLine, row + 1, e.subject.c_str(), e.recipients.c_str(), FormatDate(shown).c_str());
  e.displayName = std::string(folderName) + "/" + line;
  // The cut happens before ".txt" is added, so the suffix always survives; e.g. a 230-byte name
  // becomes 200 bytes plus ".txt".
  if (e.displayName.size() > kDisplayNameBytes) e.displayName.resize(kDisplayNameBytes);
  e.displayName += ".txt";
  if (e.isLetter) {
    e.headerBlock = e.received
        ? Format(kReceivedHeaderBlock, e.subject.c_str(), e.sender.c_str(),
                 FormatLongTime(e.delivered).c_str(), e.recipients.c_str(), e.folderName.c_str())
        : Format(kSentHeaderBlock, e.subject.c_str(), e.recipients.c_str(),
                 FormatLongTime(*e.created).c_str(), e.sender.c_str(), e.folderName.c_str());
    // Items that are not letters keep size 0 and an empty header block.
    e.size = e.headerBlock.size() + message.bodyBytes;
  }
  return e;
}

}  // namespace qelix::mail
