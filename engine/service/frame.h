// Helpers shared by the method files of KVRFlat: text conversion at the
// interface and the connection lookup every method starts with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qelix/engine/kvr.h"
#include "engine/service/engine_state.h"

namespace qelix::service {

// Interface text (UTF-8) to the engine's Windows-1251; nullopt when absent
// or when it holds characters Windows-1251 lacks (such a name could
// otherwise turn into another one).
std::optional<std::string> ToAnsi(const BStr& utf8);
// Lossy form for logging and free text: missing characters become '?'.
std::string ToAnsiLossy(const BStr& utf8);
std::string ToUtf8(std::string_view ansi);

// The connection `id`, with `lock` held. When there is none, releases the
// lock, pauses (LookupPause) and answers nullptr; the caller then answers
// its own result for an unknown connection.
ConnectionEntry* LookupConnection(uint32_t id, EngineLock& lock);

// The rights test of the method table: all of `bits` present.
inline bool HasRights(const ConnectionEntry& c, uint32_t bits) { return (c.rights & bits) == bits; }
// At least one of `bits`.
inline bool HasAnyRight(const ConnectionEntry& c, uint32_t bits) { return (c.rights & bits) != 0; }

}  // namespace qelix::service
