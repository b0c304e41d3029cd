// The texts of a letter taken from the mail store, in the library's string
// table (strings 2, 4, 5 and 6): the header block that starts a letter's
// text and the line that names it in a listing.
#pragma once

namespace qelix::mail {

// Subject, sender, delivery time, recipients, folder.
inline constexpr const char* kReceivedHeaderBlock =
    "Letter \"%s\"\nFrom: %s\nReceived: %s\nBy: %s\nFolder: %s\n\n******\n";
// Row, subject, sender, date.
inline constexpr const char* kReceivedLine = "%d. \"%s\" from %s (%s)";
// Row, subject, recipients, date.
inline constexpr const char* kSentLine = "%d. \"%s\" to %s (%s)";
// Subject, recipients, creation time, sender, folder.
inline constexpr const char* kSentHeaderBlock =
    "Letter \"%s\"\nTo: %s\nWritten: %s\nBy: %s\nFolder: %s\n\n******\n";

}  // namespace qelix::mail
