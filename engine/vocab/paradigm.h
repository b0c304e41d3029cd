// Paradigms: every form of the words of a text, as the search application
// marks them.
//
// For each word of `text` (Windows-1251) the answer holds "(" + the forms of
// every norm of the word, each followed by a blank, in vocabulary order +
// ") ", or " word " when the vocabulary lacks the word. A word is taken from
// its first lower-case letter, digit or apostrophe on; an entry without a
// norm or flagged as stop word contributes only its own form.
#pragma once

#include <string>
#include <string_view>

#include "engine/vocab/vocabulary.h"

namespace qelix::vocab {

std::string ParadigmaWords(const Vocabulary& vocabulary, std::string_view text);

}  // namespace qelix::vocab
