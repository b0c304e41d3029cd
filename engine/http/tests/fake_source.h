// An in-memory stand-in for the engine's catalogue of attached files.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/http/document_source.h"

namespace qelix::http::testing {

// Keeps attached files in memory, keyed by database and name, for the handler tests.
class FakeSource final : public DocumentSource {
 public:
  // Builds a block in the layout the handler reads: a 4-byte flag word (2), the 4-byte total
  // length including the 8-byte header, then the bytes. It also marks the database open.
  void Add(const std::string& db, const std::string& name, const std::string& bytes) {
    open.insert(db);
    std::vector<uint8_t> block(8 + bytes.size());
    const uint32_t flags = 2, total = static_cast<uint32_t>(block.size());
    std::memcpy(block.data(), &flags, 4);
    std::memcpy(block.data() + 4, &total, 4);
    std::memcpy(block.data() + 8, bytes.data(), bytes.size());
    // Names are matched as exact strings, with no case folding or path resolution; adding a name
    // again replaces its block.
    files[db + "|" + name] = block;
  }
  // Tests can close a database by erasing it from `open` while its files remain.
  bool HasStorage(const std::string& db) override { return open.count(db) > 0; }
  std::optional<std::vector<uint8_t>> ReadFile(const std::string& db,
                                               const std::string& name) override {
    auto it = files.find(db + "|" + name);
    if (it == files.end()) return std::nullopt;
    // Returns the whole block, header included, by value.
    return it->second;
  }
  bool FileExists(const std::string& db, const std::string& name) override {
    return files.count(db + "|" + name) > 0;
  }
  std::set<std::string> open;
  std::map<std::string, std::vector<uint8_t>> files;
};

}  // namespace qelix::http::testing
