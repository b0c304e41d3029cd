// Feeds arbitrary bytes to the record markup parser, with the record's
// member lookups and "{{name}}" expansion. Writing a parsed record and
// parsing that again must give the same markup.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/record_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qelix::storage::RecordObject record;
  record.Parse({reinterpret_cast<const char*>(data), size});
  const std::string markup = record.ToText();
  for (size_t i = 0; i < record.member_count(); ++i) record.ExpandedValue(record.member(i));
  record.FindMember("FileName");
  qelix::storage::RecordObject again;
  again.Parse(markup);
  if (again.ToText() != markup) __builtin_trap();
  return 0;
}
