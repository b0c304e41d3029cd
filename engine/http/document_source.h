// Where the document server finds attached files: the engine's catalogue
// (engine/service supplies it) or a test double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qelix::http {

class DocumentSource {
 public:
  virtual ~DocumentSource() = default;
  // True when the database of that catalogue name (exact) is open with an
  // attached data storage.
  virtual bool HasStorage(const std::string& database) = 0;
  // The item block (8-byte header and item bytes) of an attached file,
  // nullopt when it does not exist. Names are Windows-1251.
  virtual std::optional<std::vector<uint8_t>> ReadFile(const std::string& database,
                                                       const std::string& fileName) = 0;
  // Whether the file exists, without reading it.
  virtual bool FileExists(const std::string& database, const std::string& fileName) = 0;
};

}  // namespace qelix::http
