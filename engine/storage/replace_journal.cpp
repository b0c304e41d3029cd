/*
 * Makes an in-place rewrite of main-file bytes recoverable through a companion journal file.
 * WriteReplaceJournal stores a header (magic, target offset, payload length, a 64-bit FNV-1a
 * checksum of the payload) followed by the payload. ReplayReplaceJournal, run on opening, applies
 * the payload only when every check on the journal and the main file passes; a journal that fails
 * a check is deleted without being applied.
 */
#include "engine/storage/replace_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "engine/storage/page_format.h"

namespace qelix::storage {
namespace {

std::string JournalPath(const std::string& main_path) { return CompanionPath(main_path, kReplaceJournalExt); }

// 64-bit FNV-1a: each byte is xored into the hash, then the hash is multiplied by the prime, so a
// torn or altered payload yields a different value.
uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

}  // namespace

bool WriteReplaceJournal(const std::string& main_path, uint64_t offset, std::string_view bytes) {
  std::string journal(kReplaceJournalHeaderSize, '\0');
  auto* header = reinterpret_cast<uint8_t*>(journal.data());
  std::copy(std::begin(kReplaceJournalMagic), std::end(kReplaceJournalMagic), header);
  PutU64(header + 8, offset);
  PutU64(header + 16, bytes.size());
  PutU64(header + 24, Fnv1a(bytes));
  journal.append(bytes);
  return ReplaceFileAtomically(JournalPath(main_path), journal);
}

void RemoveReplaceJournal(const std::string& main_path) { ::unlink(JournalPath(main_path).c_str()); }

bool ReplayReplaceJournal(const std::string& main_path, File& main_file) {
  const std::string path = JournalPath(main_path);
  // A journal still being written when the writer died: its rewrite had
  // not begun.
  ::unlink(TemporaryPathOf(path).c_str());
  File journal;
  uint64_t size = 0;
  if (!journal.Open(path, O_RDONLY)) return true;  // nothing was interrupted
  uint8_t header[kReplaceJournalHeaderSize];
  uint64_t main_size = 0;
  bool whole = journal.Size(&size) && size >= kReplaceJournalHeaderSize &&
               journal.ReadAt(0, header, sizeof header) &&
               std::equal(std::begin(kReplaceJournalMagic), std::end(kReplaceJournalMagic), header) &&
               main_file.Size(&main_size);
  const uint64_t offset = whole ? GetU64(header + 8) : 0;
  // The fit check below tests length <= main_size before offset <= main_size - length so the
  // subtraction cannot wrap; with main_size 100 and length 150 it stops at the first test.
  const uint64_t length = whole ? GetU64(header + 16) : 0;
  // The rewrite replaced pages of a stored record: whole pages behind the
  // header page, inside the main file.
  whole = whole && length == size - kReplaceJournalHeaderSize && offset >= kPageSize &&
          offset % kPageSize == 0 && length <= main_size && offset <= main_size - length;
  std::string bytes;
  if (whole) {
    bytes.resize(length);
    // The checksum comes last, so a journal of the right shape but with a torn payload is still
    // dropped instead of written.
    whole = journal.ReadAt(kReplaceJournalHeaderSize, bytes.data(), length) && Fnv1a(bytes) == GetU64(header + 24);
  }
  journal.Close();
  // Only a failed write keeps the journal; a damaged or mismatched journal falls through to
  // removal, as does a completed replay.
  if (whole && !main_file.WriteAt(offset, bytes)) return false;
  ::unlink(path.c_str());
  return true;
}

}  // namespace qelix::storage
