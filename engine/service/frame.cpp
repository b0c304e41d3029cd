/*
 * Converts text between UTF-8 interface strings and the engine's Windows-1251, and provides the
 * connection lookup that KVRFlat methods begin with.
 */
#include "engine/service/frame.h"

#include "common/text/text.h"
#include "engine/service/connections.h"

namespace qelix::service {

std::optional<std::string> ToAnsi(const BStr& utf8) {
  if (!utf8) return std::nullopt;
  std::string ansi = text::Utf8ToCp1251(*utf8);
  // Converting back and comparing catches any character that Windows-1251 lacks, because the
  // one-way conversion would have turned it into something else.
  if (text::Cp1251ToUtf8(ansi) != *utf8) return std::nullopt;
  return ansi;
}

std::string ToAnsiLossy(const BStr& utf8) { return utf8 ? text::Utf8ToCp1251(*utf8) : ""; }

std::string ToUtf8(std::string_view ansi) { return text::Cp1251ToUtf8(ansi); }

ConnectionEntry* LookupConnection(uint32_t id, EngineLock& lock) {
  if (ConnectionEntry* c = FindConnection(id)) return c;
  lock.unlock();
  LookupPause();
  return nullptr;
}

}  // namespace qelix::service
