// Where qelix-check finds what a database name and the global vocabulary
// stand for: the engine's stored catalogue (HKEY_LOCAL_MACHINE
// "Software\KVR\SNL", value name -> main data file path) and the first
// value of "Software\KVR\Vocabs", read from the registry files of
// QELIX_HOME. Reading the stores needs no engine host.
#pragma once

#include <optional>
#include <string>

namespace qelix::check {

// The main data file of the catalogue entry `name` (exact name); nullopt
// when the store cannot be read or has no such entry.
std::optional<std::string> CataloguePath(const std::string& name);
// The registered global vocabulary file; nullopt when none is registered.
std::optional<std::string> RegisteredVocabulary();

}  // namespace qelix::check
