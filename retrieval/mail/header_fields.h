// The header block of a stored message as raw bytes: where it ends, and its
// fields with continuation lines unfolded.
//
// A header ends at its first empty line (the body follows it) or, for
// messages written without one, at the first line that is neither a field
// ("Name:") nor a continuation (it starts with a blank); that line begins
// the body. Lines end with LF or CR LF.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace qelix::mail {

// Headers longer than this are not read: the message is skipped.
inline constexpr size_t kMaxHeaderBytes = 1 << 20;

struct HeaderEnd {
  enum Kind {
    kFound,     // `length` and `bodyStart` are set
    kNeedMore,  // `bytes` ended inside the header
    kTooLong,   // no end within the first `limit` bytes
  };
  Kind kind = kNeedMore;
  size_t length = 0;     // header bytes, through the last field's line break
  size_t bodyStart = 0;  // the body's first byte
};

// Looks for the end of the header that starts `bytes`.
HeaderEnd FindHeaderEnd(std::string_view bytes, size_t limit = kMaxHeaderBytes);

// Calls `field` for every field of `header` with its name and its value
// (leading blanks removed, line breaks of continuation lines dropped).
void ForEachField(std::string_view header,
                  const std::function<void(std::string_view name, std::string_view value)>& field);

}  // namespace qelix::mail
