// The text of a letter as reading its item gives it: the entry's header
// block, the body as plain text (the text/plain part in its charset, else
// the HTML part through the HTML reader's conversion, both in
// Windows-1251), then the names of its attachments, one a line. Never
// longer than the entry's size.
#pragma once

#include <string>
#include <string_view>

#include "retrieval/mail/message_entry.h"

namespace qelix::mail {

// `stored`: the message's stored bytes, header and body. Items that are
// not letters have no text.
std::string LetterText(const MessageEntry& entry, std::string_view stored);

}  // namespace qelix::mail
