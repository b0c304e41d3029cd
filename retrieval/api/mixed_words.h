// Repair of words typed with look-alike letters of the other alphabet.
//
// A word starts at a Latin letter, '@' or a byte 0xC0 and above and runs
// over the following bytes 0x40 and above. A word mixing bytes below and
// above 0x80 is made all Cyrillic when at least half of it is Cyrillic,
// all Latin otherwise, through the look-alike tables.
#pragma once

#include <cstddef>

namespace qelix::draxil {

void RepairMixedWords(char* text, size_t length);

}  // namespace qelix::draxil
