// The index file (".ss"): header, group directory and position lists.
// Lists are read in file order through one block buffer, so the whole file
// streams once; a directory entry out of place is reported and its group
// skipped.
#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "engine/index/index_format.h"
#include "engine/index/word_codes.h"
#include "engine/storage/file.h"
#include "tools/check/checks.h"

namespace qelix::check {
namespace {

// Size of the one buffer BlockReader reads into, and the most CheckList asks of it in one Bytes
// call, so each request fits in the buffer.
constexpr size_t kBlockBytes = size_t{4} << 20;
// Positions count 4-byte words of the main data file, so position / kWordsPerPage is the page a
// position falls on; with 2048-byte pages that is 512 words per page.
constexpr uint64_t kWordsPerPage = storage::kPageSize / 4;
// A position is epoch << 31 | word, so 9 epoch bits over 31 word bits make 40 bits, and 511 is the
// largest 9-bit epoch.
constexpr uint32_t kMaxEpoch = 511;  // positions have 40 bits

std::string At(uint64_t offset) { return Format("offset %llu", static_cast<unsigned long long>(offset)); }

// Bytes of a file read forward in large blocks.
class BlockReader {
 public:
  // The window starts empty, with start_ and length_ zero, so the first request for any bytes
  // reads the file.
  BlockReader(const storage::File& file, uint64_t size) : file_(file), size_(size), buffer_(kBlockBytes) {}

  // [offset, offset + n) with n at most kBlockBytes; nullptr when it cannot
  // be read.
  const uint8_t* Bytes(uint64_t offset, size_t n) {
    // When the whole range lies inside the current window it is served from the buffer and nothing
    // is read.
    if (offset >= start_ && offset + n <= start_ + length_) return buffer_.data() + (offset - start_);
    // The range must lie inside the file; n > size_ - offset is used instead of offset + n > size_
    // so a large offset cannot overflow.
    if (offset > size_ || n > size_ - offset) return nullptr;
    // Reads a full block from offset, not just n bytes, so the following forward requests hit the
    // window; near the end it shrinks to what is left, e.g. offset 9 MiB in a 10 MiB file reads 1
    // MiB.
    const size_t length = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), size_ - offset));
    if (!file_.ReadAt(offset, buffer_.data(), length)) return nullptr;
    start_ = offset;
    length_ = length;
    return buffer_.data();
  }

 private:
  const storage::File& file_;
  uint64_t size_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  uint64_t length_ = 0;
};

// A word code that no word, field or chunk can make.
bool PossibleChunk(uint32_t g) {
  // Bit layout read here: 20..19 alphabet, 18 last-chunk flag, 17..15 chunk number, then three
  // 5-bit letters at 14..10, 9..5 and 4..0. Returns true when the code fits these rules, and the
  // caller then treats the group as known.
  const uint32_t alphabet = (g >> 19) & 3, number = (g >> 15) & 7, last = (g >> 18) & 1;
  const uint32_t l0 = (g >> 10) & 31, l1 = (g >> 5) & 31, l2 = g & 31;
  // Codes of 21 bits or more are never chunks, and the highest chunk number, kMaxChunks - 1, must
  // carry the last-chunk flag.
  if (g >= (1u << 21) || (number == index::kMaxChunks - 1 && !last)) return false;
  switch (alphabet) {
    // Alphabet 0 allows no letters, so all three letter fields must be zero.
    case 0: return l0 == 0 && l1 == 0 && l2 == 0;
    // Alphabet 2 tests only the first letter, e.g. l0 = 27 is rejected; alphabet 1 falls to the
    // default and accepts any letters.
    case 2: return l0 <= 26;
    // Alphabet 3 needs a first letter from 1 to 10 and the other two at most 10.
    case 3: return l0 >= 1 && l0 <= 10 && l1 <= 10 && l2 <= 10;
    default: return true;
  }
}

class IndexChecker {
 public:
  // Keeps references to path, file, facts and problems, which must outlive the checker; lists_
  // reads the same file through its own block buffer.
  IndexChecker(const std::string& path, const storage::File& file, uint64_t size, DatabaseFacts& facts,
               Problems& problems)
      : path_(path), file_(file), size_(size), facts_(facts), problems_(problems), lists_(file, size) {}

  void Run() {
    uint8_t header[index::kHeaderSize];
    // Without a whole header nothing else can be located, so this is the only problem reported.
    if (size_ < sizeof header || !file_.ReadAt(0, header, sizeof header)) {
      problems_.Add(path_, "", Format("%llu bytes, shorter than the 2048-byte header (an index write failed?)",
                                      static_cast<unsigned long long>(size_)));
      return;
    }
    // A wrong magic or version is reported but the check goes on, so the rest of the file is still
    // examined.
    if (std::memcmp(header, index::kIndexMagic, sizeof index::kIndexMagic) != 0)
      problems_.Add(path_, At(0), "magic is not \"KVRIND01\"");
    if (storage::GetU32(header + 32) != 1)
      problems_.Add(path_, At(32), Format("%u, expected 1", storage::GetU32(header + 32)));
    lists_start_ = storage::GetU64(header + 40);
    const uint32_t stored_groups = storage::GetU32(header + 48);
    // The directory is 8 bytes per group right after the header, so the lists must start at
    // kHeaderSize + 8 * groups; e.g. 3 groups put them at 2072 behind a 2048-byte header. The
    // first test keeps the unsigned subtraction from wrapping.
    if (lists_start_ < index::kHeaderSize || (lists_start_ - index::kHeaderSize) % 8 != 0 ||
        (lists_start_ - index::kHeaderSize) / 8 != stored_groups) {
      problems_.Add(path_, At(40), Format("lists start at %llu, which does not follow a directory of %u groups",
                                          static_cast<unsigned long long>(lists_start_), stored_groups));
      // With no consistent directory the group lists cannot be found, so the check stops.
      return;
    }
    if (lists_start_ > size_) {
      problems_.Add(path_, "", Format("%llu bytes, shorter than the directory of %u groups (cut off?)",
                                      static_cast<unsigned long long>(size_), stored_groups));
      return;
    }
    groups_ = stored_groups;
    // A count other than kGroupCount is reported, but the walk uses the stored count so every
    // stored entry is still read.
    if (groups_ != index::kGroupCount)
      problems_.Add(path_, At(48), Format("%u groups, expected %u", groups_, index::kGroupCount));
    // Positions are 4-byte words, so the list area must be a multiple of 4 bytes long.
    if ((size_ - lists_start_) % 4 != 0)
      problems_.Add(path_, At(size_), "the position lists do not end on a 4-byte boundary (cut off?)");
    MarkNorms();
    WalkGroups();
    facts_.index_positions = positions_;
  }

 private:
  void MarkNorms() {
    // Without a vocabulary norms_ stays empty and KnownCode accepts every group.
    if (!facts_.vocabulary) return;
    norms_.assign(groups_, false);
    for (const vocab::VocEntry& e : *facts_.vocabulary) {
      // Norms are stored plus one, so 0 means no norm; norms at or beyond the group count are
      // ignored.
      const uint32_t n = e.norm_plus_one();
      if (n >= 1 && n - 1 < groups_) norms_[n - 1] = true;
    }
  }

  bool KnownCode(uint32_t g) const {
    if (norms_.empty() || norms_[g] || PossibleChunk(g)) return true;
    // Field markers are the codes just below kFieldMarkerBase, one per field: with 3 fields,
    // kFieldMarkerBase - 3 to kFieldMarkerBase - 1. An unknown field count allows 0xFFFF of them.
    const uint32_t fields = facts_.field_count.value_or(0xFFFF);
    return g < index::kFieldMarkerBase && g >= index::kFieldMarkerBase - fields;
  }

  // Directory entry g, read through a block of entries; nullopt when the
  // directory cannot be read there.
  std::optional<uint64_t> Entry(uint32_t g) {
    // The directory is read 65536 entries (512 KiB) at a time and the block is cached, so the
    // walk's consecutive g read each block once.
    const uint64_t block = g / kEntriesPerBlock;
    if (!directory_block_ || *directory_block_ != block) {
      const uint64_t first = block * kEntriesPerBlock;
      // The last block holds only the entries that remain, e.g. 70000 groups leave 4464 in block
      // 1.
      const uint64_t count = std::min<uint64_t>(kEntriesPerBlock, groups_ - first);
      directory_.resize(count * 8);
      if (!file_.ReadAt(index::kHeaderSize + first * 8, directory_.data(), directory_.size())) return std::nullopt;
      directory_block_ = block;
    }
    return storage::GetU64(directory_.data() + (g % kEntriesPerBlock) * 8);
  }

  void WalkGroups() {
    // previous is the last entry found in place and consumed the end of the last list checked;
    // lists are read only forward of consumed, so none is read twice and BlockReader only moves
    // forward.
    uint64_t previous = lists_start_;  // the last entry in order
    uint64_t consumed = lists_start_;  // end of the last list read
    std::optional<uint64_t> start = groups_ ? Entry(0) : std::optional<uint64_t>(size_);
    // Entry 0 is checked here; every later entry is checked once, as g + 1, by EntryInPlace.
    if (groups_ && start && *start != lists_start_)
      problems_.Add(path_, At(index::kHeaderSize),
                    Format("group 0 starts at %llu, expected %llu right after the directory",
                           static_cast<unsigned long long>(*start), static_cast<unsigned long long>(lists_start_)));
    for (uint32_t g = 0; g < groups_; ++g) {
      // Group g's list runs from entry g to entry g + 1, and the last group's list runs to the end
      // of the file.
      const std::optional<uint64_t> end = g + 1 < groups_ ? Entry(g + 1) : std::optional<uint64_t>(size_);
      // Once the directory cannot be read the remaining groups cannot be bounded, so the walk
      // stops.
      if (!start || !end) {
        problems_.Add(path_, At(index::kHeaderSize + uint64_t{8} * g), "the directory cannot be read here");
        return;
      }
      // Only an entry in place advances previous, so one bad entry does not make the good ones
      // after it look out of order.
      if (g + 1 < groups_ && EntryInPlace(g + 1, *end, previous)) previous = *end;
      // A list is read only when it lies forward of consumed, inside the file and on word
      // boundaries; otherwise it is skipped and consumed stays, e.g. after a list ending at 100,
      // entries 40 and 120 skip both [100, 40) and [40, 120).
      if (*start >= consumed && *start <= *end && *end <= size_ && (*start - lists_start_) % 4 == 0 &&
          (*end - lists_start_) % 4 == 0) {
        if (*end > *start) CheckList(g, *start, *end);
        consumed = *end;
      }
      start = end;
    }
  }

  // Entry g lies between the lists' start and the end of the file, on a
  // word boundary, not below the entry before it.
  bool EntryInPlace(uint32_t g, uint64_t entry, uint64_t previous) {
    if (entry >= previous && entry <= size_ && (entry - lists_start_) % 4 == 0) return true;
    problems_.Add(path_, At(index::kHeaderSize + uint64_t{8} * g),
                  Format("group %u starts at %llu: expected an offset from %llu to %llu on a 4-byte boundary", g,
                         static_cast<unsigned long long>(entry), static_cast<unsigned long long>(previous),
                         static_cast<unsigned long long>(size_)));
    return false;
  }

  void CheckList(uint32_t g, uint64_t start, uint64_t end) {
    // An unknown code is reported, but its list is still checked.
    if (!KnownCode(g))
      problems_.Add(path_, Format("group %u (0x%x)", g, g),
                    "holds positions but no vocabulary norm, field or word chunk has this code");
    // Only the first bad word is kept with its offset while bad counts them all, so one damaged
    // list gives one problem line.
    uint32_t epoch = 0;
    uint64_t last = 0;
    bool any = false;
    std::string first;
    uint64_t first_at = 0;
    uint64_t bad = 0;
    for (uint64_t at = start; at < end;) {
      // start and end are both on 4-byte steps from the lists' start and kBlockBytes is a multiple
      // of 4, so n is too and the inner loop reads only whole words.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(end - at, kBlockBytes));
      const uint8_t* words = lists_.Bytes(at, n);
      if (!words) {
        problems_.Add(path_, At(at), Format("group %u: its list cannot be read", g));
        return;
      }
      for (size_t k = 0; k < n; k += 4) {
        const uint32_t w = storage::GetU32(words + k);
        std::string what;
        if (w == index::kEscapeWord) {
          // Each escape raises the epoch; a 512th escape would need more than 40 bits.
          if (++epoch > kMaxEpoch) what = "more escapes than 40-bit positions allow";
        } else if (w & 0x80000000u) {
          what = Format("word 0x%08x is neither a position (below 2^31) nor an escape", w);
        } else {
          // E.g. after two escapes, word 5 gives 2 * 2^31 + 5 = 4294967301.
          const uint64_t position = uint64_t{epoch} << 31 | w;
          ++positions_;
          // Equal positions pass; only a drop below the previous position is bad.
          if (any && position < last)
            what = Format("position %llu below the one before (%llu)", static_cast<unsigned long long>(position),
                          static_cast<unsigned long long>(last));
          else if (position / kWordsPerPage >= facts_.page_count)
            what = Format("position %llu on page %llu, beyond the database's %llu pages",
                          static_cast<unsigned long long>(position),
                          static_cast<unsigned long long>(position / kWordsPerPage),
                          static_cast<unsigned long long>(facts_.page_count));
          // last is updated even for a bad position, so the next one is compared with what was
          // just read.
          last = position;
          any = true;
        }
        // bad++ == 0 holds only for the first bad word, whose text and file offset are kept.
        if (!what.empty() && bad++ == 0) {
          first = Format("group %u: ", g) + what;
          first_at = at + k;
        }
      }
      at += n;
    }
    if (bad > 0)
      problems_.Add(path_, At(first_at),
                    first + (bad > 1 ? Format(" (%llu bad words in the list)", static_cast<unsigned long long>(bad)) : ""));
  }

  static constexpr uint64_t kEntriesPerBlock = 65536;

  const std::string& path_;
  const storage::File& file_;
  uint64_t size_;
  DatabaseFacts& facts_;
  Problems& problems_;
  BlockReader lists_;
  uint64_t lists_start_ = 0;
  uint32_t groups_ = 0;
  // Per group, whether some vocabulary entry has that group as its norm; empty when there is no
  // vocabulary.
  std::vector<bool> norms_;
  std::vector<uint8_t> directory_;
  std::optional<uint64_t> directory_block_;
  uint64_t positions_ = 0;
};

}  // namespace

// The run-count file is checked before the index file is opened, so a stopped build is reported
// even when the index is missing.
void CheckIndex(DatabaseFacts& facts, Problems& problems) {
  const std::string run_count = index::RunCountPath(facts.main_path);
  if (storage::FileExists(run_count))
    problems.Add(run_count, "", "an index build stopped between its two passes; the index is out of date");
  const std::string path = storage::CompanionPath(facts.main_path, storage::kIndexExt);
  storage::File file;
  uint64_t size = 0;
  if (!file.Open(path, O_RDONLY) || !file.Size(&size)) {
    // A missing index is a problem only for an indexed database; otherwise there is nothing to
    // check.
    if (facts.indexed()) problems.Add(path, "", "missing: the indexed database has lost its index");
    return;
  }
  IndexChecker(path, file, size, facts, problems).Run();
}

}  // namespace qelix::check
