// Reading the picture of one picture character of a Word document.
//
// Drawings: the blip in the "WordDocument" stream. JPEG and PNG blips are
// returned as they are (final); metafile blips are inflated, an enhanced
// metafile is returned for the host to convert, and a Windows metafile
// gives the bitmap it draws as JPEG or PNG (Windows metafiles without a
// bitmap are skipped). Inline pictures: the picture header in the "Data"
// stream leads to a drawing blip or to a metafile treated the same way.
// Embedded objects and anything unreadable give nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "retrieval/word/picture_ref.h"
#include "retrieval/word/word_streams.h"

namespace qelix::word {

struct LoadedPicture {
  std::vector<uint8_t> bytes;
  bool final = false;  // store as it is; otherwise the host decodes and scales it
};

std::optional<LoadedPicture> LoadPicture(const PictureRef& picture, const WordStreams& streams);

}  // namespace qelix::word
