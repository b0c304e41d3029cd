// The two engine calls the retrieval library makes, on the engine
// interface its caller hands in. Names are Windows-1251 here and UTF-8 at
// the interface.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qelix {
class IKVRFlat;
}

namespace qelix::draxil {

// The item block of the stored file or folder listing `name`; false when
// the engine has none.
bool FetchDataFile(IKVRFlat* engine, uint32_t connectionId, std::string_view name,
                   std::vector<uint8_t>* block);

// Appends `block` as the next data record of the connection's database.
bool StoreDataRecord(IKVRFlat* engine, uint32_t connectionId, std::span<const uint8_t> block);

}  // namespace qelix::draxil
