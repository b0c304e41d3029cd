// What a listing needs from a message's header, read once per message
// while the store is walked: the raw values of the few fields it shows and
// the facts that decide the message's class and whether it was received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelix::mail {

struct MessageHeader {
  std::string from, to, cc, bcc, subject, date;  // raw field values
  std::string firstReceived;       // the topmost Received field
  bool deliveryFields = false;     // Received, Delivered-To, Return-Path, X-Original-To or Envelope-To
  std::string contentType;         // the message's own Content-Type
  std::optional<uint32_t> mozillaStatus;  // X-Mozilla-Status, hexadecimal flags
};

MessageHeader ReadMessageHeader(std::string_view header);

// The flag of X-Mozilla-Status that marks a message deleted but not yet
// removed from its mbox file.
inline constexpr uint32_t kMozillaExpunged = 0x0008;

// Whether the message is an ordinary letter. Calendar items and contact
// cards (a top-level text/calendar, text/vcard or text/x-vcard body) are
// not, nor is a message marked deleted.
bool IsLetter(const MessageHeader& header, bool markedDeleted);

}  // namespace qelix::mail
