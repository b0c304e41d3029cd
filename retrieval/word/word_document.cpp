/*
 * Turns a parsed Word document into text. AssembleRawText gives the raw text and the picture
 * positions, and FindPictures completes these when the host can store pictures. WriteWordText then
 * calls the marker for each picture character, and the marker loads and stores that picture on the
 * spot.
 */
#include "retrieval/word/word_document.h"

#include <algorithm>

#include "retrieval/word/picture_finder.h"
#include "retrieval/word/picture_loader.h"
#include "retrieval/word/piece_table.h"
#include "retrieval/word/word_text.h"

namespace qelix::word {

int ExtractWordText(const Fib& fib, const WordStreams& streams, draxil::RetrievalRequest& request,
                    draxil::ReaderHost& host) {
  RawText raw = AssembleRawText(fib, streams.wordDocument, streams.table);
  const bool storing = host.CanStorePictures();
  if (storing) {
    try {
      FindPictures(fib, streams, raw.pictures);
    } catch (...) {  // out of memory: the text is still worth having
      raw.pictures.clear();
    }
  }

  uint32_t nextOrdinal = 0;
  PictureMarker marker = [&](size_t textIndex) -> std::optional<uint32_t> {
    if (!storing) return std::nullopt;
    // lower_bound needs raw.pictures sorted by textIndex, and only an exact index match counts as
    // a picture.
    auto entry = std::lower_bound(raw.pictures.begin(), raw.pictures.end(), textIndex,
                                  [](const PictureRef& p, size_t index) { return p.textIndex < index; });
    if (entry == raw.pictures.end() || entry->textIndex != textIndex) return std::nullopt;
    std::optional<LoadedPicture> picture;
    try {
      picture = LoadPicture(*entry, streams);
    } catch (...) {  // out of memory: this picture is left out
    }
    if (!picture || !host.StorePicture(picture->bytes, picture->final)) return std::nullopt;
    // Ordinals count stored pictures only, so a failed load or store leaves no marker and no gap.
    return nextOrdinal++;
  };
  size_t length = WriteWordText(raw.text, marker, std::span<char>(request.buffer, request.size));
  // length is at most request.size, so the buffer must have room for one byte more.
  request.buffer[length] = '\0';
  return length == 0 ? 3 : 0;
}

}  // namespace qelix::word
