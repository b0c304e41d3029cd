// Vocabulary files: reading and writing the two stored forms.
//
// Plain:        an array of 28-byte VocEntry; entry count = size div 28.
// Front-coded:  u32 entry count n, then per entry: i32 code, u8 p (bytes
//               kept from the previous entry's word), u8 s (bytes that
//               follow), s bytes. The first entry starts from the empty
//               word. The file is good only when all n entries decode
//               within the file and every word fits 24 bytes.
// A path whose second-to-last character is 'c' names a front-coded file.
//
// Loaders report through `log` with the engine's log lines and answer
// false on failure, leaving `out` untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/vocab/voc_entry.h"

namespace qelix::vocab {

using LogFn = std::function<void(const std::string&)>;

bool IsFrontCodedPath(const std::string& path);

bool LoadPlainFile(const std::string& path, std::vector<VocEntry>& out, const LogFn& log);
bool LoadFrontCodedFile(const std::string& path, std::vector<VocEntry>& out, const LogFn& log);
// Chooses the loader by the path.
bool LoadVocabularyFile(const std::string& path, std::vector<VocEntry>& out, const LogFn& log);

// Decodes front-coded bytes; nullopt when they are damaged.
std::optional<std::vector<VocEntry>> DecodeFrontCoded(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeFrontCoded(std::span<const VocEntry> entries);
std::vector<uint8_t> EncodePlain(std::span<const VocEntry> entries);

// Writes the file in the form its path names; false on an I/O failure.
bool WriteVocabularyFile(const std::string& path, std::span<const VocEntry> entries);

}  // namespace qelix::vocab
