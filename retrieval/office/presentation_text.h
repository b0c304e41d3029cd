// The text of a PowerPoint 97-2003 document from its "Current User" and
// "PowerPoint Document" streams.
//
// The newest user edit gives the document's persist id; the document
// record's slide-persist atoms (type 1011) list the slides, masters and
// notes. The record tree of the document and then of every listed object
// is walked in order, containers descended: each TextCharsAtom (4000,
// UTF-16) and TextBytesAtom (4008, one byte per character) gives a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qelix::office {

// At most `capacity` characters, each text atom followed by LF; nullopt
// when "Current User" is not a plain record or the document record cannot
// be found. A record tree at an offset already walked is not walked again.
// `titleStart`, when given, receives the index of the first character that
// is not master text (a main master, or the masters' slide list), where the
// document's title begins; the text's size when all of it is master text.
std::optional<std::u16string> PresentationText(std::span<const uint8_t> currentUser,
                                               std::span<const uint8_t> document, size_t capacity,
                                               size_t* titleStart = nullptr);

}  // namespace qelix::office
