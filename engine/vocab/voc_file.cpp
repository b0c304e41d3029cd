/*
 * Reads and writes vocabulary files in plain or front-coded form, with IsFrontCodedPath choosing
 * the form for both directions. Loaders close the file through File on every return and move
 * entries into `out` only on success. Writers encode everything into one buffer before a single
 * fwrite.
 */
#include "engine/vocab/voc_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace qelix::vocab {
namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void Log(const LogFn& log, const std::string& line) {
  if (log) log(line);
}

// Only the first %s is replaced: Format("File %s is not found!\n", "a.voc") gives "File a.voc is
// not found!\n".
std::string Format(const char* pattern, const std::string& arg) {
  std::string out = pattern;
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

// Reads the whole file; nullopt when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadAll(FILE* f) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // fread returns 0 both at end of file and on error; ferror tells which.
  if (std::ferror(f)) return std::nullopt;
  return bytes;
}

// Little-endian whatever the host order: bytes 01 02 00 00 give 513.
uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool IsFrontCodedPath(const std::string& path) {
  // Only the second-to-last character counts, and case matters: "x.vcb" is front-coded, "x.voc" is
  // plain, and a one-character path is plain.
  return path.size() >= 2 && path[path.size() - 2] == 'c';
}

bool LoadPlainFile(const std::string& path, std::vector<VocEntry>& out, const LogFn& log) {
  Log(log, Format("Loading voc %s\n", path));
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    Log(log, "Can't open file!\n");
    return false;
  }
  std::vector<VocEntry> entries;
  if (std::fseek(f.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(f.get());
    // A trailing partial entry is ignored, so 100 bytes give 3 entries. If seeking fails, the
    // vector stays empty and nothing is read.
    if (size > 0) entries.resize(static_cast<size_t>(size) / kEntryBytes);
    std::fseek(f.get(), 0, SEEK_SET);
  }
  const size_t got = std::fread(entries.data(), 1, entries.size() * kEntryBytes, f.get());
  // The bytes go straight into VocEntry because the layouts match; a short read keeps whole
  // entries only.
  entries.resize(got / kEntryBytes);
  out = std::move(entries);
  return true;
}

std::optional<std::vector<VocEntry>> DecodeFrontCoded(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const uint32_t n = GetU32(bytes.data());
  // Every entry takes at least 6 bytes; a larger count cannot be satisfied.
  if (n > (bytes.size() - 4) / 6) return std::nullopt;
  std::vector<VocEntry> entries(n);
  const VocEntry empty;
  // The first entry's kept bytes come from an all-NUL word, and later ones from the entry just
  // decoded.
  const char* previous = empty.word;
  size_t at = 4;
  for (uint32_t i = 0; i < n; ++i) {
    if (bytes.size() - at < 6) return std::nullopt;
    VocEntry& e = entries[i];
    e.code = static_cast<int32_t>(GetU32(&bytes[at]));
    const size_t keep = bytes[at + 4];
    const size_t follow = bytes[at + 5];
    at += 6;
    // Rejects a suffix that runs past the input and a word over 24 bytes (keep 20, follow 5).
    // Bytes past keep + follow stay NUL because entries start zeroed.
    if (follow > bytes.size() - at || keep + follow > kWordBytes) return std::nullopt;
    std::memcpy(e.word, previous, keep);
    // E.g. previous "cat", keep 2, follow 1 with byte 'r' gives "car".
    std::memcpy(e.word + keep, &bytes[at], follow);
    at += follow;
    previous = e.word;
  }
  return entries;
}

bool LoadFrontCodedFile(const std::string& path, std::vector<VocEntry>& out, const LogFn& log) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    Log(log, Format("File %s is not found!\n", path));
    return false;
  }
  std::optional<std::vector<uint8_t>> bytes = ReadAll(f.get());
  std::optional<std::vector<VocEntry>> entries;
  if (bytes) entries = DecodeFrontCoded(*bytes);
  if (!entries) {
    Log(log, Format("Error decompressing %s!\n", path));
    return false;
  }
  Log(log, Format("Vocab %s loaded compressed!\n", path));
  out = std::move(*entries);
  return true;
}

bool LoadVocabularyFile(const std::string& path, std::vector<VocEntry>& out, const LogFn& log) {
  return IsFrontCodedPath(path) ? LoadFrontCodedFile(path, out, log) : LoadPlainFile(path, out, log);
}

std::vector<uint8_t> EncodeFrontCoded(std::span<const VocEntry> entries) {
  std::vector<uint8_t> out;
  out.reserve(4 + entries.size() * 10);
  PutU32(out, static_cast<uint32_t>(entries.size()));
  std::string_view previous;
  for (const VocEntry& e : entries) {
    const std::string_view word = e.form();
    // Exact common prefix of the unpadded forms, without word order's case folding; both counts
    // fit a byte since forms hold at most 24 bytes.
    size_t keep = 0;
    while (keep < word.size() && keep < previous.size() && word[keep] == previous[keep]) ++keep;
    PutU32(out, static_cast<uint32_t>(e.code));
    out.push_back(static_cast<uint8_t>(keep));
    out.push_back(static_cast<uint8_t>(word.size() - keep));
    out.insert(out.end(), word.begin() + keep, word.end());
    previous = word;
  }
  return out;
}

std::vector<uint8_t> EncodePlain(std::span<const VocEntry> entries) {
  std::vector<uint8_t> out(entries.size() * kEntryBytes);
  // Skipped when empty, so memcpy never receives an empty span's data().
  if (!entries.empty()) std::memcpy(out.data(), entries.data(), out.size());
  return out;
}

bool WriteVocabularyFile(const std::string& path, std::span<const VocEntry> entries) {
  const std::vector<uint8_t> bytes = IsFrontCodedPath(path) ? EncodeFrontCoded(entries) : EncodePlain(entries);
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
  // Closing through release() reports a failed final flush as false.
  return std::fclose(f.release()) == 0;
}

}  // namespace qelix::vocab
