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

  // The stored bytes are copied under the engine lock; a compressed item
  // is unpacked after it is released, so that a large one does not hold
  // up the engine's clients.
  std::optional<std::vector<uint8_t>> ReadFile(const std::string& database,
                                               const std::string& fileName) override {
    std::optional<std::vector<uint8_t>> stored;
    {
      EngineLock lock = LockEngine();
      storage::AttachedData* data = Storage(database);
      if (data) stored = data->GetStoredFile(fileName);
    }
    if (!stored) return std::nullopt;
    return storage::UnpackStoredItem(std::move(*stored));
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
