// Header values of a message, decoded by GMime into Windows-1251: encoded
// words (RFC 2047) are decoded; raw 8-bit text is read as UTF-8 when it is
// UTF-8 and keeps its bytes otherwise. Characters Windows-1251 lacks
// become "?".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelix::mime {

// An unstructured value such as Subject.
std::string DecodeHeaderText(std::string_view raw);

struct Mailbox {
  std::string name;     // the display name, may be empty
  std::string address;  // the e-mail address, may be empty
};

// The mailboxes of an address header (From, To, Cc, Bcc) in order, the
// members of groups included.
std::vector<Mailbox> ParseMailboxes(std::string_view raw);

// A date value (RFC 5322 and the usual variants) as seconds since 1970
// UTC; nullopt when it cannot be read.
std::optional<int64_t> ParseDate(std::string_view raw);

}  // namespace qelix::mime
