// Feeds arbitrary bytes to the stream decoders one stream at a time. The
// first byte picks a filter chain from the table below, the rest is the
// stored stream; the decoded size is bounded as the reader bounds it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/pdf/stream_decoder.h"

namespace {

const std::vector<std::vector<std::string>> kChains = {
    {"FlateDecode"},
    {"LZWDecode"},
    {"ASCIIHexDecode"},
    {"ASCII85Decode"},
    {"RunLengthDecode"},
    {"ASCII85Decode", "FlateDecode"},
    {"ASCIIHexDecode", "LZWDecode"},
    {"FlateDecode", "RunLengthDecode"},
    {"Fl"},
    {"AHx", "RL"},
    {"DCTDecode"},
    {"CCITTFaxDecode"},
    {"JBIG2Decode"},
    {"Crypt"},
    {},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<std::string>& chain = kChains[data[0] % kChains.size()];
  const std::string_view stored(reinterpret_cast<const char*>(data + 1), size - 1);
  qelix::pdf::DecodeFilters(stored, chain, qelix::pdf::DecodedSizeLimit(stored.size()));
  return 0;
}
