// Builds small ZIP archives for the tests, with entry names stored as the
// given bytes.
#pragma once

#include <minizip/zip.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelix::draxil::testing {

struct ZipMember {
  std::string storedName;  // bytes as written into the archive
  std::string content;
  bool utf8Name = false;
};

inline void WriteZip(const std::string& path, const std::vector<ZipMember>& members) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) throw std::runtime_error("zipOpen64");
  for (const ZipMember& m : members) {
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    uLong flags = m.utf8Name ? (1u << 11) : 0;
    if (zipOpenNewFileInZip4(zip, m.storedName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                             Z_DEFLATED, 6, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                             nullptr, 0, 0, flags) != ZIP_OK ||
        zipWriteInFileInZip(zip, m.content.data(), static_cast<unsigned>(m.content.size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK)
      throw std::runtime_error("zip member");
  }
  zipClose(zip, nullptr);
}

// Overwrites the uncompressed size stated for every entry, in the local
// headers and in the central directory.
inline void PatchStatedSizes(std::string& archive, uint32_t size) {
  auto put = [&](size_t at) {
    for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>(size >> (8 * i));
  };
  for (size_t i = 0; i + 30 <= archive.size(); ++i) {
    if (archive.compare(i, 4, "PK\x03\x04") == 0) put(i + 22);
    if (archive.compare(i, 4, "PK\x01\x02") == 0) put(i + 24);
  }
}

}  // namespace qelix::draxil::testing
