// The clean-up steps that RetrieveText runs over every extracted text, in
// this order: code-page conversion (see codepage_detect.h), letter
// folding, hyphen joining, mixed-word repair (mixed_words.h), line-break
// normalisation, title (title.h), description files (descriptions.h).
// Functions that shorten the text return the new length; they never write
// past `length`.
#pragma once

#include <cstddef>

#include "retrieval/api/codepage_detect.h"

namespace qelix::draxil {

// Converts DOS 866 or KOI8-R text to Windows-1251 in place.
void ConvertToWindows1251(char* text, size_t length, RussianCodePage from);

// Ё and ё become Е and е.
void FoldLetters(char* text, size_t length);

// Removes "-" and the line breaks after it where a letter (a byte with bit
// 0x40) stands on both sides: "при-\r\nмер" becomes "пример".
size_t JoinHyphenated(char* text, size_t length);

// Every run of CR and LF bytes becomes one LF when it holds one line break
// and two LFs when it holds more (CR LF counts as one break).
size_t NormaliseLineBreaks(char* text, size_t length);

}  // namespace qelix::draxil
