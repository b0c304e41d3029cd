// Contents codec: record text pages <-> the stored value stream.
//
// EncodeContents turns text pages (whole 2048-byte pages, each text ending
// at its first zero byte or at the page end) into values: a word found in
// the vocabulary becomes one reference (index, case code, the character
// after it as separator code), everything else is packed three characters
// to a literal. With `auto_marks` the encoder inserts a real-page mark
// " PG'R0000 " after about every 3072 input positions and at the end of the
// text. Normalisations of the stored text: words longer than 24 characters
// keep their first 24; a known word in mixed case comes back capitalised or
// in capitals; spaces after a known word followed by one of " ,.:?" fold
// into the one its separator writes; after a known word a run of line
// breaks keeps two; each page end reads back as one blank.
//
// DecodeContents turns values back into text; a reference beyond the
// vocabulary reads "<Unk>", and the first page mark is removed.
//
// Both are pure functions of their arguments and thread-safe. The encoder
// keeps a memo of the words each thread looked up recently (tied to the
// vocabulary it asked), which changes its speed only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/vocab/voc_table.h"
#include "engine/vocab/vocabulary.h"

namespace qelix::vocab {

// Encodes `pages` (a partial last page reads as zero-filled). Answers false,
// with `values` empty, only when memory cannot be had.
bool EncodeContents(const Vocabulary& vocabulary, std::span<const uint8_t> pages, bool auto_marks,
                    std::vector<uint32_t>& values);

// Empties this thread's memo of looked-up words, so that the next encoding
// starts cold (a benchmark measures that case with it).
void ForgetRecentForms();

// The stored bytes of `values`: whole pages, little-endian, zero tail.
std::vector<uint8_t> ContentsBytes(std::span<const uint32_t> values);

// Decodes the values held in `bytes` (size div 4 of them).
std::string DecodeContents(const VocTable& vocabulary, std::span<const uint8_t> bytes);

}  // namespace qelix::vocab
