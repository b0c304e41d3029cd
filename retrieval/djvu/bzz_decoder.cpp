#include "retrieval/djvu/bzz_decoder.h"

#include <algorithm>
#include <array>
#include <memory>

#include "retrieval/djvu/zp_decoder.h"

namespace qelix::djvu {
namespace {

// Contexts of the rank coding: three decisions for ranks 0 and 1 (chosen
// by the previous rank), then for each group 2-3, 4-7, ..., 128-255 one
// decision "in this group" and a binary tree over the group's members.
constexpr int kRankContexts = 3;
constexpr int kContextCount = 300;
constexpr int kMarker = 256;  // the rank that marks the transform's end
constexpr int kSortedRanks = 4;  // ranks below this keep frequencies

// The state that lives across the blocks of one stream.
class BzzStream {
 public:
  explicit BzzStream(std::span<const uint8_t> input) : zp_(input) { contexts_.fill(0); }

  // Decodes the next block into `out`; 0 bytes and kOk at the stream's end.
  BzzStatus NextBlock(std::vector<uint8_t>& out, size_t& work, size_t workLimit);

 private:
  int DecodeEvenBits(int bits);
  int DecodeTree(ZpContext* tree, int bits);
  int DecodeRank(int previousRank);
  static BzzStatus UndoTransform(std::span<uint8_t> symbols, size_t markerAt, std::vector<uint8_t>& out);

  ZpDecoder zp_;
  std::array<ZpContext, kContextCount> contexts_;
};

int BzzStream::DecodeEvenBits(int bits) {
  int n = 1;
  while (n < (1 << bits)) n = n << 1 | zp_.DecodeEven();
  return n - (1 << bits);
}

// `tree` holds the 2^bits - 1 inner nodes of a binary tree, root first.
int BzzStream::DecodeTree(ZpContext* tree, int bits) {
  int n = 1;
  while (n < (1 << bits)) n = n << 1 | zp_.Decode(tree[n - 1]);
  return n - (1 << bits);
}

int BzzStream::DecodeRank(int previousRank) {
  const int row = std::min(kRankContexts - 1, previousRank);
  ZpContext* c = contexts_.data();
  if (zp_.Decode(c[row])) return 0;
  c += kRankContexts;
  if (zp_.Decode(c[row])) return 1;
  c += kRankContexts;
  for (int bits = 1; bits <= 7; ++bits) {
    if (zp_.Decode(c[0])) return (1 << bits) + DecodeTree(c + 1, bits);
    c += 1 + ((1 << bits) - 1);
  }
  return kMarker;
}

BzzStatus BzzStream::NextBlock(std::vector<uint8_t>& out, size_t& work, size_t workLimit) {
  const size_t size = static_cast<size_t>(DecodeEvenBits(24));
  if (zp_.exhausted()) return BzzStatus::kTruncated;
  if (size == 0) return BzzStatus::kOk;
  if (size > kMaxBlockSize) return BzzStatus::kCorrupt;
  if (size > workLimit - work) return BzzStatus::kOverBudget;
  work += size;

  // How fast the rank frequencies forget: 0, 1 or 2.
  int speed = 0;
  if (zp_.DecodeEven()) {
    ++speed;
    if (zp_.DecodeEven()) ++speed;
  }

  std::unique_ptr<uint8_t[]> symbols(new uint8_t[size]);
  std::array<uint8_t, 256> order;  // byte values by rank
  for (int i = 0; i < 256; ++i) order[i] = static_cast<uint8_t>(i);
  std::array<uint32_t, kSortedRanks> frequency{};
  uint32_t increment = 4;
  int rank = 3;
  size_t markerAt = size;
  for (size_t i = 0; i < size; ++i) {
    rank = DecodeRank(rank);
    if (zp_.exhausted()) return BzzStatus::kTruncated;
    if (rank == kMarker) {
      if (markerAt != size) return BzzStatus::kCorrupt;
      symbols[i] = 0;
      markerAt = i;
      continue;
    }
    const uint8_t value = order[rank];
    symbols[i] = value;
    // Recent symbols weigh more: the increment grows geometrically and
    // everything is scaled down before it overflows.
    increment += increment >> speed;
    if (increment > 0x10000000) {
      increment >>= 24;
      for (uint32_t& f : frequency) f >>= 24;
    }
    uint32_t weight = increment + (rank < kSortedRanks ? frequency[rank] : 0);
    int k = rank;
    for (; k >= kSortedRanks; --k) order[k] = order[k - 1];
    for (; k > 0 && weight >= frequency[k - 1]; --k) {
      order[k] = order[k - 1];
      frequency[k] = frequency[k - 1];
    }
    order[k] = value;
    frequency[k] = weight;
  }
  if (markerAt == 0 || markerAt >= size) return BzzStatus::kCorrupt;
  return UndoTransform(std::span<uint8_t>(symbols.get(), size), markerAt, out);
}

// Inverse Burrows-Wheeler transform of a block whose end-of-text marker
// stands at `markerAt`; appends the size - 1 bytes of text to `out`.
BzzStatus BzzStream::UndoTransform(std::span<uint8_t> symbols, size_t markerAt, std::vector<uint8_t>& out) {
  const size_t size = symbols.size();
  // For each position: its byte and how many equal bytes precede it.
  std::unique_ptr<uint32_t[]> links(new uint32_t[size]);
  std::array<uint32_t, 256> count{};
  for (size_t i = 0; i < size; ++i) {
    if (i == markerAt) {
      links[i] = 0;
      continue;
    }
    const uint8_t c = symbols[i];
    links[i] = static_cast<uint32_t>(c) << 24 | count[c];
    ++count[c];
  }
  // First sorted position of each byte value; position 0 is the marker's.
  uint32_t next = 1;
  for (uint32_t& c : count) {
    uint32_t n = c;
    c = next;
    next += n;
  }
  const size_t start = out.size();
  out.resize(start + size - 1);
  size_t at = 0;
  for (size_t left = size - 1; left > 0; --left) {
    const uint32_t link = links[at];
    const uint8_t c = static_cast<uint8_t>(link >> 24);
    out[start + left - 1] = c;
    at = count[c] + (link & 0xFFFFFF);
  }
  if (at != markerAt) {
    out.resize(start);
    return BzzStatus::kCorrupt;
  }
  return BzzStatus::kOk;
}

}  // namespace

BzzResult DecodeBzz(std::span<const uint8_t> stream, BzzLimits limits) {
  BzzResult result;
  BzzStream bzz(stream);
  while (result.data.size() < limits.output) {
    const size_t before = result.data.size();
    result.status = bzz.NextBlock(result.data, result.work, limits.work);
    if (result.status != BzzStatus::kOk || result.data.size() == before) break;
  }
  if (result.status == BzzStatus::kOk && result.data.size() > limits.output) result.data.resize(limits.output);
  return result;
}

}  // namespace qelix::djvu
