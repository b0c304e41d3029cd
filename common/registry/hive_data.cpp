// The in-memory store image and its file format:
//
//   QELIX-REGISTRY 1
//   [Software\KVR]
//   sz DefPath=/home/u/.local/share/qelix/
//   dword IndexLoadMode=0
//   binary Blob=00ff10
//
// Key paths, value names and string data escape '%', '=', '[' ']', and
// control bytes as %XX; dword data is decimal, binary data hexadecimal.
#include <algorithm>
#include <cstdio>

#include "common/registry/registry.h"

namespace qelix::registry {

namespace {

// The first line of every serialised store; Parse refuses non-empty text whose first line differs.
constexpr std::string_view kMagic = "QELIX-REGISTRY 1";

// Only ASCII A-Z fold, so bytes of UTF-8 names compare exactly: a Cyrillic capital and its small
// letter stay different names.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The single name rule used for key paths and value names alike: same length, then byte by byte
// after folding.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

// "a\\b\c\" -> "a\b\c"; '/' is a separator as well.
std::string Normalise(std::string_view key) {
  // Empty segments from leading, trailing or doubled separators are dropped, so "\\a//b\\" gives
  // "a\b" and a key made only of separators gives "", which callers treat as no key.
  std::string out;
  size_t i = 0;
  while (i < key.size()) {
    size_t j = i;
    while (j < key.size() && key[j] != '\\' && key[j] != '/') ++j;
    if (j > i) {
      if (!out.empty()) out += '\\';
      out.append(key.substr(i, j - i));
    }
    // Skips the separator at j; once j reaches the end, i passes it and the loop stops.
    i = j + 1;
  }
  return out;
}

// Expects normalised paths. The byte right after the parent must be a backslash, so
// "Software\KVRmachine" is not under "Software\KVR", while "Software\KVR\SNL" is.
bool IsUnder(std::string_view path, std::string_view parent) {
  return path.size() > parent.size() && path[parent.size()] == '\\' &&
         SameName(path.substr(0, parent.size()), parent);
}

std::string Escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // '%' is escaped so decoding is unambiguous, '=' because a value line splits at its first '=',
    // brackets because headers are recognised by them, and control bytes so a newline cannot end
    // an entry early. Bytes from 0x80 up pass through unchanged, keeping UTF-8 readable.
    if (c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']') {
      char buf[4];
      // A buffer of 4 holds "%XX" and the terminating NUL.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Fewer than two bytes after the '%': for "%4", i is 0 and the size is 2, so 0 + 2 >= 2
    // refuses it; "%41" passes.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view s) {
  // An odd digit count such as "abc" cannot form whole bytes.
  if (s.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) { return SameName(a, b); }

Value Value::Dword(uint32_t v) {
  std::string d(4, '\0');
  // Little-endian: 0x01020304 is stored as the bytes 04 03 02 01.
  for (int i = 0; i < 4; ++i) d[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return {REG_DWORD, d};
}

std::optional<uint32_t> Value::AsDword() const {
  if (type != REG_DWORD || data.size() != 4) return std::nullopt;
  uint32_t v = 0;
  // Reads from the last byte down, the inverse of Dword.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(data[i]);
  return v;
}

// A linear scan over all keys. The argument is normalised first, so "software/kvr/" finds the
// stored "Software\KVR".
HiveData::Key* HiveData::Find(std::string_view key) {
  std::string path = Normalise(key);
  for (Key& k : keys_)
    if (SameName(k.path, path)) return &k;
  return nullptr;
}

const HiveData::Key* HiveData::Find(std::string_view key) const {
  return const_cast<HiveData*>(this)->Find(key);
}

bool HiveData::HasKey(std::string_view key) const { return Find(key) != nullptr; }

// Adds each missing prefix in turn, parents before children: "A\B\C" checks "A", then "A\B", then
// "A\B\C". Keys that already exist keep their stored letter case.
void HiveData::CreateKey(std::string_view key) {
  std::string path = Normalise(key);
  if (path.empty()) return;
  size_t pos = 0;
  while (true) {
    size_t next = path.find('\\', pos);
    // On the last round next is npos, and substr gives the whole path.
    std::string prefix = path.substr(0, next);
    if (!Find(prefix)) keys_.push_back({prefix, {}});
    if (next == std::string::npos) break;
    pos = next + 1;
  }
}

bool HiveData::DeleteKey(std::string_view key) {
  std::string path = Normalise(key);
  // Only the key itself decides the result, and its subtree is removed with it.
  if (!Find(path)) return false;
  // Removes the key and every key that continues it after a backslash; siblings that share a
  // prefix stay.
  std::erase_if(keys_, [&](const Key& k) { return SameName(k.path, path) || IsUnder(k.path, path); });
  return true;
}

const Value* HiveData::Get(std::string_view key, std::string_view name) const {
  const Key* k = Find(key);
  if (!k) return nullptr;
  for (const auto& [n, v] : k->values)
    if (SameName(n, name)) return &v;
  return nullptr;
}

// CreateKey runs first, so Find succeeds for any non-empty path. A name already present in any
// letter case is replaced in place, keeping its position and first-written spelling; new names are
// appended, which gives the first-written enumeration order.
void HiveData::Set(std::string_view key, std::string_view name, Value value) {
  CreateKey(key);
  Key* k = Find(key);
  if (!k) return;  // empty key path
  for (auto& [n, v] : k->values) {
    if (SameName(n, name)) {
      v = std::move(value);
      return;
    }
  }
  k->values.emplace_back(std::string(name), std::move(value));
}

bool HiveData::Delete(std::string_view key, std::string_view name) {
  Key* k = Find(key);
  if (!k) return false;
  // erase_if answers the number of values removed.
  return std::erase_if(k->values, [&](const auto& nv) { return SameName(nv.first, name); }) > 0;
}

std::vector<std::pair<std::string, Value>> HiveData::Values(std::string_view key) const {
  const Key* k = Find(key);
  return k ? k->values : std::vector<std::pair<std::string, Value>>{};
}

// An empty path lists the top-level keys; otherwise a key's path after the parent and its
// backslash is taken. Only a remainder with no further backslash is a direct child. Results follow
// creation order.
std::vector<std::string> HiveData::Subkeys(std::string_view key) const {
  std::string path = Normalise(key);
  std::vector<std::string> out;
  for (const Key& k : keys_) {
    std::string_view rest;
    if (path.empty()) {
      rest = k.path;
    } else if (IsUnder(k.path, path)) {
      rest = std::string_view(k.path).substr(path.size() + 1);
    } else {
      continue;
    }
    if (rest.find('\\') == std::string_view::npos) out.emplace_back(rest);
  }
  return out;
}

// Every key gets a header even when it has no values, so empty keys survive a round trip.
std::string HiveData::Serialize() const {
  std::string out(kMagic);
  out += '\n';
  for (const Key& k : keys_) {
    out += '[' + Escape(k.path) + "]\n";
    for (const auto& [name, v] : k.values) {
      if (v.type == REG_SZ) {
        out += "sz " + Escape(name) + '=' + Escape(v.data);
      } else if (auto d = v.AsDword()) {
        out += "dword " + Escape(name) + '=' + std::to_string(*d);
      } else {
        out += "binary " + Escape(name) + '=';
        for (unsigned char c : v.data) {
          char buf[3];
          std::snprintf(buf, sizeof buf, "%02x", c);
          out += buf;
        }
      }
      out += '\n';
    }
  }
  return out;
}

std::optional<HiveData> HiveData::Parse(std::string_view text) {
  HiveData hive;
  // An empty file reads as an empty store.
  if (text.empty()) return hive;
  size_t pos = 0;
  bool first = true;
  Key* current = nullptr;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;  // a store always ends with a newline
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (first) {
      if (line != kMagic) return std::nullopt;
      first = false;
      continue;
    }
    // Escape keeps brackets out of the inner text, so a line that starts with '[' and ends with
    // ']' is a header. A repeated header, in any letter case, reuses the existing key, and later
    // values are appended to it. A path that normalises to nothing leaves current null, so any
    // following value line is refused.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      auto path = Unescape(line.substr(1, line.size() - 2));
      if (!path || path->empty()) return std::nullopt;
      hive.CreateKey(*path);
      current = hive.Find(*path);
      continue;
    }
    // A value line is "type name=data". The type ends at the first space and the name at the first
    // '='; a '=' before the first space is refused.
    size_t space = line.find(' ');
    size_t eq = line.find('=');
    if (!current || space == std::string_view::npos || eq == std::string_view::npos || eq < space)
      return std::nullopt;
    std::string_view type = line.substr(0, space);
    auto name = Unescape(line.substr(space + 1, eq - space - 1));
    std::string_view data = line.substr(eq + 1);
    if (!name) return std::nullopt;
    Value v;
    if (type == "sz") {
      auto s = Unescape(data);
      if (!s) return std::nullopt;
      v = Value::String(*s);
    } else if (type == "dword") {
      // At most ten digits keep n below 10^10, so the uint64_t cannot overflow; 4294967296 then
      // fails the range check. Leading zeros are accepted.
      if (data.empty() || data.size() > 10) return std::nullopt;
      uint64_t n = 0;
      for (char c : data) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
      }
      if (n > UINT32_MAX) return std::nullopt;
      v = Value::Dword(static_cast<uint32_t>(n));
    } else if (type == "binary") {
      auto b = FromHex(data);
      if (!b) return std::nullopt;
      v = Value::Binary(*b);
    } else {
      return std::nullopt;
    }
    // Duplicate names are not merged here; Get answers the first one.
    current->values.emplace_back(*name, std::move(v));
  }
  if (first) return std::nullopt;
  return hive;
}

}  // namespace qelix::registry
