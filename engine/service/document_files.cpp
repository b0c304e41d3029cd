#include "engine/service/document_files.h"

#include "engine/service/engine_state.h"

namespace qelix::service {

namespace {

class CatalogueSource final : public http::DocumentSource {
 public:
  bool HasStorage(const std::string& database) override {
    EngineLock lock = LockEngine();
    return Storage(database) != nullptr;
  }

  std::optional<std::vector<uint8_t>> ReadFile(const std::string& database,
                                               const std::string& fileName) override {
    EngineLock lock = LockEngine();
    storage::AttachedData* data = Storage(database);
    std::vector<uint8_t> block;
    if (!data || !data->GetFile(fileName, &block)) return std::nullopt;
    return block;
  }

  bool FileExists(const std::string& database, const std::string& fileName) override {
    EngineLock lock = LockEngine();
    storage::AttachedData* data = Storage(database);
    return data && data->GetFile(fileName, nullptr).has_value();
  }

 private:
  // The open attached data storage of the database named exactly so.
  static storage::AttachedData* Storage(const std::string& name) {
    for (const auto& entry : State().catalogue)
      if (entry->name == name) return entry->is_open() ? entry->attachedData.get() : nullptr;
    return nullptr;
  }
};

}  // namespace

std::shared_ptr<http::DocumentSource> CatalogueDocumentSource() {
  return std::make_shared<CatalogueSource>();
}

}  // namespace qelix::service
