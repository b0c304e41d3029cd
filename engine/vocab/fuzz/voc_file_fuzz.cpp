// Feeds arbitrary bytes to the vocabulary loaders as a file on disk. The
// first byte picks the form (odd: front-coded, even: plain), the rest is
// the file. A vocabulary that loads must survive a front-coded round trip
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/fuzz/scratch_file.h"
#include "engine/vocab/voc_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool frontCoded = data[0] & 1;
  const std::string path =
      qelix::fuzz::WriteScratchFile(frontCoded ? "input.vcz" : "input.voc", data + 1, size - 1);
  std::vector<qelix::vocab::VocEntry> entries;
  if (!qelix::vocab::LoadVocabularyFile(path, entries, [](const std::string&) {})) return 0;
  const auto decoded = qelix::vocab::DecodeFrontCoded(qelix::vocab::EncodeFrontCoded(entries));
  if (!decoded || decoded->size() != entries.size()) __builtin_trap();
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t length = strnlen(entries[i].word, qelix::vocab::kWordBytes);
    if ((*decoded)[i].code != entries[i].code ||
        std::memcmp((*decoded)[i].word, entries[i].word, length) != 0)
      __builtin_trap();
  }
  return 0;
}
