#include "retrieval/api/engine_link.h"

#include "qelix/engine/kvr.h"
#include "common/text/text.h"

namespace qelix::draxil {

bool FetchDataFile(IKVRFlat* engine, uint32_t connectionId, std::string_view name,
                   std::vector<uint8_t>* block) {
  if (engine == nullptr) return false;
  Variant result;
  if (engine->GetDataFile(connectionId, BStr(text::Cp1251ToUtf8(name)), &result) != com::S_OK ||
      !result.IsArray() || result.bytes() == nullptr)
    return false;
  block->assign(result.bytes(), result.bytes() + result.byte_count());
  return true;
}

bool StoreDataRecord(IKVRFlat* engine, uint32_t connectionId, std::span<const uint8_t> block) {
  if (engine == nullptr) return false;
  std::vector<int8_t> bytes(block.begin(), block.end());
  uint32_t number = 0;
  return engine->AddDataRecord(connectionId, Variant::I1Array(std::move(bytes)), &number) ==
         com::S_OK;
}

}  // namespace qelix::draxil
