// Machine and user key-value stores with the Windows registry's key, value
// and type names, kept as one file per store under QELIX_HOME:
// QELIX_HOME/registry/machine (HKEY_LOCAL_MACHINE) and
// QELIX_HOME/registry/user (HKEY_CURRENT_USER).
//
// Keys are backslash-separated paths ("Software\KVR\SNL"); key and value
// names compare ignoring ASCII case, as on Windows, and values keep the
// order in which they were first written (their enumeration order).
// String values hold UTF-8 text.
//
// Durability: every change rewrites the whole store into a temporary file,
// flushes it and renames it over the old one, under an exclusive lock that
// serialises writers of all processes. A reader always sees either the old
// or the new store, never a mixture, and a crash never leaves a
// half-written store.
//
// The stores are the user's own: created 0600 in a 0700 folder, and a
// store file that is not a regular file owned by this user, or that group
// or others may write, is refused (EACCES), as are links in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelix::registry {

enum class Hive { kLocalMachine, kCurrentUser };

enum ValueType : uint32_t { REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

struct Value {
  uint32_t type = REG_SZ;
  std::string data;  // string bytes, binary bytes, or a DWORD's 4 bytes little-endian

  static Value String(std::string s) { return {REG_SZ, std::move(s)}; }
  static Value Binary(std::string bytes) { return {REG_BINARY, std::move(bytes)}; }
  static Value Dword(uint32_t v);
  std::optional<uint32_t> AsDword() const;  // nullopt unless a 4-byte REG_DWORD

  friend bool operator==(const Value&, const Value&) = default;
};

// An in-memory image of one store.
class HiveData {
 public:
  bool HasKey(std::string_view key) const;
  void CreateKey(std::string_view key);  // with its missing parents
  bool DeleteKey(std::string_view key);  // with its subkeys; false when absent

  const Value* Get(std::string_view key, std::string_view name) const;
  void Set(std::string_view key, std::string_view name, Value value);  // creates the key
  bool Delete(std::string_view key, std::string_view name);
  std::vector<std::pair<std::string, Value>> Values(std::string_view key) const;
  std::vector<std::string> Subkeys(std::string_view key) const;  // direct children, names only

  std::string Serialize() const;
  // nullopt when `text` is not a well-formed store.
  static std::optional<HiveData> Parse(std::string_view text);

 private:
  struct Key {
    std::string path;  // normalised, original letter case
    std::vector<std::pair<std::string, Value>> values;
  };
  Key* Find(std::string_view key);
  const Key* Find(std::string_view key) const;
  std::vector<Key> keys_;
};

// How the stores compare key and value names: equal ignoring ASCII case.
bool NamesEqual(std::string_view a, std::string_view b);

// The product's data folder: $QELIX_HOME, else ~/.local/share/qelix.
std::string QelixHome();
std::string HivePath(Hive hive);

// Errors are errno values; 0 is success. EINVAL: the store file is damaged;
// EACCES: it is not the user's own.
int Read(Hive hive, HiveData* out);  // a missing store reads as empty

// Applies `change` to the current image and stores the result atomically.
// `change` returning false leaves the store as it was.
int Update(Hive hive, const std::function<bool(HiveData&)>& change);

// Convenience lookups and single-value writes.
bool KeyExists(Hive hive, std::string_view key);
std::optional<Value> GetValue(Hive hive, std::string_view key, std::string_view name);
std::optional<std::string> GetString(Hive hive, std::string_view key, std::string_view name);
std::optional<uint32_t> GetDword(Hive hive, std::string_view key, std::string_view name);
int SetValue(Hive hive, std::string_view key, std::string_view name, Value value);

}  // namespace qelix::registry
