/*
 * Adapts the two engine calls to the library's types: names go from Windows-1251 to UTF-8, a null
 * engine gives false, and the engine's status becomes true or false.
 */
#include "retrieval/api/engine_link.h"

#include "common/text/text.h"
#include "qelix/engine/client.h"

namespace qelix::draxil {

bool FetchDataFile(IKVRFlat* engine, uint32_t connectionId, std::string_view name,
                   std::vector<uint8_t>* block) {
  if (engine == nullptr) return false;
  return engine::FetchStoredFile(*engine, connectionId, text::Cp1251ToUtf8(name), block).ok();
}

bool StoreDataRecord(IKVRFlat* engine, uint32_t connectionId, std::span<const uint8_t> block) {
  if (engine == nullptr) return false;
  return engine::AddDataRecord(*engine, connectionId, block, nullptr).ok();
}

}  // namespace qelix::draxil
