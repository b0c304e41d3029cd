/*
 * Extracts the fields a listing needs from a raw header in one pass of ForEachField, matching
 * names without regard to case. The first From, Subject, Date, Content-Type and Received fields
 * win, while To, Cc and Bcc build up across repeats. IsLetter then classifies the result.
 */
#include "retrieval/mail/message_header.h"

#include "common/text/text.h"
#include "retrieval/mail/header_fields.h"

namespace qelix::mail {
namespace {

bool Is(std::string_view name, std::string_view wanted) { return text::EqualsIgnoreCase1251(name, wanted); }

// Reads at most 8 leading hex digits and stops at the first other character; e.g. "0009 " gives 9,
// while "" or "zz" gives nullopt.
std::optional<uint32_t> ParseHex(std::string_view value) {
  uint32_t v = 0;
  size_t digits = 0;
  for (char c : value) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0 || digits == 8) break;
    v = v * 16 + static_cast<uint32_t>(d);
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return v;
}

// "a@b, c@d" joined from several fields of the same name.
void Append(std::string& to, std::string_view value) {
  if (!to.empty()) to += ", ";
  to.append(value);
}

}  // namespace

MessageHeader ReadMessageHeader(std::string_view header) {
  MessageHeader h;
  bool haveFrom = false, haveSubject = false, haveDate = false, haveType = false, haveReceived = false;
  ForEachField(header, [&](std::string_view name, std::string_view value) {
    if (Is(name, "From")) {
      // The have-flags keep the first occurrence even when its value is empty, so a later
      // non-empty repeat is ignored.
      if (!haveFrom) h.from = value;
      haveFrom = true;
    } else if (Is(name, "To")) {
      Append(h.to, value);
    } else if (Is(name, "Cc")) {
      Append(h.cc, value);
    } else if (Is(name, "Bcc")) {
      Append(h.bcc, value);
    } else if (Is(name, "Subject")) {
      if (!haveSubject) h.subject = value;
      haveSubject = true;
    } else if (Is(name, "Date")) {
      if (!haveDate) h.date = value;
      haveDate = true;
    } else if (Is(name, "Content-Type")) {
      if (!haveType) h.contentType = value;
      haveType = true;
    } else if (Is(name, "X-Mozilla-Status")) {
      // This field has no have-flag: a first value without hex digits stays unset, and a later
      // field may fill it.
      if (!h.mozillaStatus) h.mozillaStatus = ParseHex(value);
    } else if (Is(name, "Received")) {
      if (!haveReceived) h.firstReceived = value;
      haveReceived = true;
      // Any Received field marks delivery, not only the first one.
      h.deliveryFields = true;
    } else if (Is(name, "Delivered-To") || Is(name, "Return-Path") || Is(name, "X-Original-To") ||
               Is(name, "Envelope-To")) {
      h.deliveryFields = true;
    }
  });
  return h;
}

bool IsLetter(const MessageHeader& header, bool markedDeleted) {
  if (markedDeleted) return false;
  // A set expunged bit excludes the message, whatever its type.
  if (header.mozillaStatus && (*header.mozillaStatus & kMozillaExpunged)) return false;
  std::string_view type = header.contentType;
  // Parameters after ';' and trailing blanks are dropped before comparing, so "text/calendar;
  // method=REQUEST" matches.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  for (std::string_view other : {"text/calendar", "text/vcard", "text/x-vcard"}) {
    if (text::EqualsIgnoreCase1251(type, other)) return false;
  }
  return true;
}

}  // namespace qelix::mail
