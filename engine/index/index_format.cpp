/*
 * Builds the names and headers of the indexing files; headers start as 2048 zero bytes, so every
 * field not set here reads as 0.
 */
#include "engine/index/index_format.h"

#include <cstdio>
#include <cstring>

#include "engine/storage/page_format.h"

namespace qelix::index {

namespace {

// The text before the last '.' of the file name, and the rest.
std::pair<std::string_view, std::string_view> SplitExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "a.d/x" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return {path, {}};
  return {path.substr(0, dot), path.substr(dot)};
}

}  // namespace

std::string RunPath(std::string_view main_path, uint32_t level, uint32_t run) {
  const std::string ss = storage::CompanionPath(main_path, storage::kIndexExt);
  auto [stem, ext] = SplitExtension(ss);
  char number[32];
  // Each number gets at least four hex digits: level 0, run 3 gives "0000_0003".
  std::snprintf(number, sizeof number, "%04x_%04x", level, run);
  return std::string(stem) + number + std::string(ext);
}

std::string RunCountPath(std::string_view main_path) {
  auto [stem, ext] = SplitExtension(main_path);
  (void)ext;
  // Only the stem is kept, whatever the extension.
  return std::string(stem) + "Coded.vtb";
}

std::string RunHeader(const char* magic, uint64_t data_offset, uint32_t field48) {
  std::string header(kHeaderSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(header.data());
  std::memcpy(p, magic, 8);
  storage::PutU64(p + 40, data_offset);
  storage::PutU32(p + 48, field48);
  return header;
}

std::string IndexHeader(uint32_t groups) {
  std::string header(kHeaderSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(header.data());
  std::memcpy(p, kIndexMagic, 8);
  storage::PutU32(p + 32, 1);
  // D follows the directory: for kGroupCount groups it is 2048 + 16777216 = 16779264.
  storage::PutU64(p + 40, kHeaderSize + uint64_t{8} * groups);
  storage::PutU32(p + 48, groups);
  return header;
}

}  // namespace qelix::index
