// Finding where the pictures of a Word document's text are.
//
// Inline pictures (character 1): the character properties of the character
// give the picture's offset in the "Data" stream and whether it belongs to
// an embedded object. Drawings (character 8): the shape anchor holding the
// character gives a shape id; the drawing data maps the shape to an entry of
// the picture store, whose blip lies in the "WordDocument" stream. Entries
// that cannot be traced keep no location; nothing is read outside the streams.
#pragma once

#include <vector>

#include "retrieval/word/fib.h"
#include "retrieval/word/picture_ref.h"
#include "retrieval/word/word_streams.h"

namespace qelix::word {

void FindPictures(const Fib& fib, const WordStreams& streams, std::vector<PictureRef>& pictures);

}  // namespace qelix::word
