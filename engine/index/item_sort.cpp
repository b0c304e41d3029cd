#include "engine/index/item_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <queue>
#include <tuple>
#include <utility>

#include "engine/index/index_format.h"

namespace qelix::index {

namespace {

constexpr int kDigitBits = 11;
constexpr size_t kDigits = size_t{1} << kDigitBits;
// An insertion pass that has moved more than this many items per item
// meets input far from position order; a comparison sort takes over.
constexpr size_t kMaxMovesPerItem = 32;
constexpr size_t kMergeBlockItems = 8192;

// Stable counting distribution of a[0..n) by the word-code bits (from
// kPositionBits up), through `scratch`; the result ends in a. One reading
// pass counts every digit and finds the highest bit in which items differ,
// so digits above it cost nothing.
void DistributeByCode(uint64_t* a, size_t n, uint64_t* scratch) {
  constexpr int kCodeDigits = (64 - kPositionBits + kDigitBits - 1) / kDigitBits;
  size_t start[kCodeDigits][kDigits] = {};
  uint64_t differing = 0;
  for (size_t i = 0; i < n; ++i) {
    differing |= a[i] ^ a[0];
    for (int d = 0; d < kCodeDigits; ++d) ++start[d][(a[i] >> (kPositionBits + d * kDigitBits)) & (kDigits - 1)];
  }
  const int high = 64 - std::countl_zero(differing);
  uint64_t* from = a;
  uint64_t* to = scratch;
  for (int d = 0; kPositionBits + d * kDigitBits < high; ++d) {
    const int shift = kPositionBits + d * kDigitBits;
    size_t at = 0;
    for (size_t& s : start[d]) at += std::exchange(s, at);
    for (size_t i = 0; i < n; ++i) to[start[d][(from[i] >> shift) & (kDigits - 1)]++] = from[i];
    std::swap(from, to);
  }
  if (from != a) std::memcpy(a, from, n * sizeof(uint64_t));
}

void FinishByInsertion(uint64_t* a, size_t n) {
  const size_t limit = n * kMaxMovesPerItem;
  size_t moves = 0;
  for (size_t i = 1; i < n; ++i) {
    const uint64_t v = a[i];
    size_t j = i;
    for (; j > 0 && a[j - 1] > v; --j) a[j] = a[j - 1];
    a[j] = v;
    moves += i - j;
    if (moves > limit) {
      std::sort(a, a + n);
      return;
    }
  }
}

void SortSegment(uint64_t* a, size_t n, uint64_t* scratch) {
  if (n < 2) return;
  DistributeByCode(a, n, scratch);
  FinishByInsertion(a, n);
}

// The common case of a run just larger than the chunk buffer.
bool WriteTwoMerged(const uint64_t* items, size_t middle, size_t end,
                    const std::function<bool(const uint64_t*, size_t)>& write) {
  uint64_t block[kMergeBlockItems];
  size_t used = 0;
  size_t a = 0, b = middle;
  while (a < middle || b < end) {
    const bool take_a = b == end || (a < middle && items[a] <= items[b]);
    block[used++] = take_a ? items[a++] : items[b++];
    if (used == kMergeBlockItems) {
      if (!write(block, used)) return false;
      used = 0;
    }
  }
  return used == 0 || write(block, used);
}

}  // namespace

std::vector<size_t> SortSegments(uint64_t* items, size_t n, uint64_t* scratch, size_t scratch_items) {
  std::vector<size_t> ends;
  const size_t step = std::max<size_t>(scratch_items, 1);
  for (size_t begin = 0; begin < n; begin += step) {
    const size_t count = std::min(step, n - begin);
    SortSegment(items + begin, count, scratch);
    ends.push_back(begin + count);
  }
  return ends;
}

bool WriteMerged(const uint64_t* items, const std::vector<size_t>& ends,
                 const std::function<bool(const uint64_t*, size_t)>& write) {
  if (ends.empty()) return true;
  if (ends.size() == 1) return write(items, ends[0]);
  if (ends.size() == 2) return WriteTwoMerged(items, ends[0], ends[1], write);
  using Head = std::tuple<uint64_t, size_t, size_t>;  // item, its index, its segment's end
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
  size_t begin = 0;
  for (size_t end : ends) {
    if (end > begin) heads.push({items[begin], begin, end});
    begin = end;
  }
  std::vector<uint64_t> block;
  block.reserve(kMergeBlockItems);
  while (!heads.empty()) {
    const auto [item, at, end] = heads.top();
    heads.pop();
    block.push_back(item);
    if (at + 1 < end) heads.push({items[at + 1], at + 1, end});
    if (block.size() == kMergeBlockItems) {
      if (!write(block.data(), block.size())) return false;
      block.clear();
    }
  }
  return block.empty() || write(block.data(), block.size());
}

}  // namespace qelix::index
