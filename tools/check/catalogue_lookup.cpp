/*
 * Finds a catalogue name's main data file and the registered vocabulary by reading the local
 * machine registry store again on each call.
 */
#include "tools/check/catalogue_lookup.h"

#include "common/registry/registry.h"

namespace qelix::check {
namespace {

std::optional<registry::HiveData> MachineStore() {
  registry::HiveData hive;
  if (registry::Read(registry::Hive::kLocalMachine, &hive) != 0) return std::nullopt;
  return hive;
}

}  // namespace

std::optional<std::string> CataloguePath(const std::string& name) {
  const auto hive = MachineStore();
  if (!hive) return std::nullopt;
  // Only an exact name with a string value matches, and the first such entry wins.
  for (const auto& [entry, value] : hive->Values("Software\\KVR\\SNL"))
    if (entry == name && value.type == registry::REG_SZ) return value.data;
  return std::nullopt;
}

std::optional<std::string> RegisteredVocabulary() {
  const auto hive = MachineStore();
  if (!hive) return std::nullopt;
  const auto values = hive->Values("Software\\KVR\\Vocabs");
  // Only the first value counts. If it is not a string, the answer is nullopt even when later
  // values are strings.
  if (values.empty() || values[0].second.type != registry::REG_SZ) return std::nullopt;
  return values[0].second.data;
}

}  // namespace qelix::check
