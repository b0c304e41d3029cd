// The rules of the mbox format: every message starts with a "From " line
// (the envelope sender and the time the message was stored, as
// "From SENDER Www Mmm dd hh:mm:ss yyyy"), and a body line that would read
// as such a line is stored with a ">" before it (">From ", ">>From ", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelix::mail {

// The time of a "From " line (local time, as written), as seconds since
// 1970; nullopt when the line is not an envelope line.
std::optional<int64_t> EnvelopeTime(std::string_view line);

// Whether `line` (without its line break) starts a message: "From ", a
// sender and a time.
inline bool StartsMessage(std::string_view line) {
  return line.starts_with("From ") && EnvelopeTime(line).has_value();
}

// Removes one ">" from every line from `from` on (a line start) that starts
// with ">From ", ">>From ", ...
void UnquoteFromLines(std::string* text, size_t from = 0);

}  // namespace qelix::mail
