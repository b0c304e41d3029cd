// Line joining for texts that carry page markers (PDF, DjVu): breaks inside
// running text become blanks, and words hyphenated at a line end are
// joined, so that the engine sees whole lines and whole words.
//
// 1. A CR or LF, with the CRs and LFs right after it, becomes one blank
//    when the next character above 0x20 has bit 0x20 set (small letters,
//    digits, most punctuation) and the last character above 0x20 before
//    it is not ":".
// 2. A "-" followed by optional blanks and a line break is removed with
//    them and the white space after the break, unless the text then
//    continues with a page marker "PG'R".
// 3. Everything else is copied.
#pragma once

#include <cstddef>

namespace qelix::pdf {

// Joins lines of `text` in place; returns the new length (never more than
// `length`). Bytes past the new length are left as they were.
size_t JoinPagedLines(char* text, size_t length);

}  // namespace qelix::pdf
