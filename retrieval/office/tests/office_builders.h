// Builds small BIFF8 workbooks, PowerPoint streams and compound files for
// the office reader tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/cfb/cfb.h"

namespace qelix::office::testing {

// Writes the low `bytes` bytes of `value`, least significant first: Le(0x1234, 2) gives the bytes
// 0x34, 0x12.
inline std::string Le(uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(value >> (8 * i) & 0xFF);
  return s;
}

inline std::string Utf16(const std::u16string& text) {
  std::string s;
  for (char16_t c : text) s += Le(c, 2);
  return s;
}

// --- BIFF8 ---

inline std::string Biff(uint16_t type, const std::string& data) { return Le(type, 2) + Le(data.size(), 2) + data; }
inline std::string Bof() { return Biff(0x0809, Le(0x0600, 2) + Le(0x10, 2) + std::string(12, '\0')); }
inline std::string Eof() { return Biff(0x000A, ""); }
inline std::string Cell(uint16_t row, uint16_t column) { return Le(row, 2) + Le(column, 2) + Le(15, 2); }
// The double's bit pattern is copied with memcpy and written as eight little-endian bytes after
// the cell header.
inline std::string Number(uint16_t row, uint16_t column, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return Biff(0x0203, Cell(row, column) + Le(bits, 8));
}
inline std::string Rk(uint16_t row, uint16_t column, uint32_t rk) { return Biff(0x027E, Cell(row, column) + Le(rk, 4)); }
inline std::string LabelSst(uint16_t row, uint16_t column, uint32_t index) {
  return Biff(0x00FD, Cell(row, column) + Le(index, 4));
}
// A compressed (one byte per character) shared string without runs.
inline std::string SstString(const std::string& latin1) { return Le(latin1.size(), 2) + '\0' + latin1; }
inline std::string SstString(const std::u16string& text) { return Le(text.size(), 2) + '\x01' + Utf16(text); }
// SST with the given counts and data, split into CONTINUE records at
// `splits` (offsets in the data after the counts).
inline std::string Sst(uint32_t total, uint32_t unique, const std::string& data, std::vector<size_t> splits = {}) {
  // The data's size is appended as a last split, so the final part runs to the end; splits must be
  // ascending and not past data.size(). Example: 6 bytes with splits {2} give an SST holding the
  // counts and bytes 0-1, then a CONTINUE holding bytes 2-5.
  splits.push_back(data.size());
  std::string out;
  size_t from = 0;
  for (size_t i = 0; i < splits.size(); ++i) {
    std::string part = data.substr(from, splits[i] - from);
    // Only the first part carries the counts. Nothing is inserted at a split, so a split inside a
    // string's characters needs the data to hold that record's flags byte at the split.
    out += i == 0 ? Biff(0x00FC, Le(total, 4) + Le(unique, 4) + part) : Biff(0x003C, part);
    from = splits[i];
  }
  return out;
}

// --- PowerPoint ---

inline std::string PptRecord(uint16_t versionInstance, uint16_t type, const std::string& data) {
  // In the 16-bit word the version is the low 4 bits and the instance sits above them; the length
  // is the 32-bit data size.
  return Le(versionInstance, 2) + Le(type, 2) + Le(data.size(), 4) + data;
}
inline std::string Container(uint16_t type, const std::string& children, uint16_t instance = 0) {
  // Container(4080, x, 1) writes the word 0x1F: version 0xF, instance 1.
  return PptRecord(static_cast<uint16_t>(0xF | instance << 4), type, children);
}
inline std::string Atom(uint16_t type, const std::string& data) { return PptRecord(0, type, data); }
inline std::string TextChars(const std::u16string& text) { return Atom(4000, Utf16(text)); }
inline std::string TextBytes(const std::string& text) { return Atom(4008, text); }
// The reader uses only the first four bytes, the persist id; the 16 zero bytes pad the atom.
inline std::string SlidePersist(uint32_t persistId) { return Atom(1011, Le(persistId, 4) + std::string(16, '\0')); }

constexpr uint32_t kPlainToken = 0xE391C05F;

inline std::string CurrentUserStream(uint32_t currentEdit, uint32_t token = kPlainToken, uint16_t nameLength = 4) {
  // ParseCurrentUser wants atom size 20, the plain token and a name length below 256; `token` and
  // `nameLength` let a test break those rules.
  std::string atom = Le(20, 4) + Le(token, 4) + Le(currentEdit, 4) + Le(nameLength, 2) + Le(0x03F4, 2) + '\x03' +
                     '\0' + Le(0, 2) + "user" + Le(8, 4);
  return Atom(4086, atom);
}

// The "PowerPoint Document" stream, record by record.
class PptStream {
 public:
  // Returns the record's offset in the stream, the value that directories and edit chains refer
  // to.
  uint32_t Add(const std::string& record) {
    uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes += record;
    return at;
  }
  // runs: first persist id and the offsets of the ids that follow.
  uint32_t AddDirectory(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& runs) {
    std::string data;
    for (const auto& [first, offsets] : runs) {
      // The first id goes in the low 20 bits and the offset count in the high 12: {1, {a, b, c}}
      // gives the word 0x00300001, then a, b, c.
      data += Le(first | static_cast<uint32_t>(offsets.size()) << 20, 4);
      for (uint32_t offset : offsets) data += Le(offset, 4);
    }
    return Add(Atom(6002, data));
  }
  uint32_t AddUserEdit(uint32_t lastEdit, uint32_t directory, uint32_t documentPersistId) {
    // The data is 28 bytes, so each user edit takes 36 bytes with its header. lastEdit names the
    // older edit and `directory` names its directory atom.
    return Add(Atom(4085, Le(0, 4) + Le(0, 2) + '\0' + '\x03' + Le(lastEdit, 4) + Le(directory, 4) +
                              Le(documentPersistId, 4) + Le(10, 4) + Le(1, 2) + Le(0, 2)));
  }
  std::string bytes;
};

// Writes a compound file holding the given root streams.
inline bool WriteCompoundFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& streams) {
  // Streams are created under the root and written from offset 0, and then one Commit follows; any
  // failed step returns false.
  auto file = cfb::CompoundFile::Create(path, 3);
  if (!file.ok()) return false;
  for (const auto& [name, bytes] : streams) {
    auto id = (*file)->CreateStream(cfb::kRootId, std::string_view(name));
    if (!id.ok()) return false;
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if ((*file)->Write(*id, 0, data) != cfb::Error::kOk) return false;
  }
  return (*file)->Commit() == cfb::Error::kOk;
}

}  // namespace qelix::office::testing
