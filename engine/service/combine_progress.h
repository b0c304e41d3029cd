// The target's index progress while two databases are combined. The whole
// run counts `total` pages (the record pages of both sources); the index
// merge takes the first share of it and the page copy the rest, in
// proportion to the sizes of the two main data files.
#pragma once

#include <cstdint>

namespace qelix::service {

class CombineProgress {
 public:
  // `a_bytes`, `b_bytes`: sizes of A's and B's main data files;
  // `target_is_a`: only B's pages are copied then.
  CombineProgress(uint32_t total, uint64_t a_bytes, uint64_t b_bytes, bool target_is_a);

  // Where the index merge may take the progress: min(total - 1, merge share).
  uint32_t merge_cap() const;
  // The progress after `copied` of the bytes to copy: the merge share plus
  // the copied part of the copy share, never above total - 1.
  uint32_t AfterCopying(uint64_t copied) const;

 private:
  uint32_t total_;
  double copy_share_;
  double merge_share_;
  uint64_t bytes_to_copy_;
};

}  // namespace qelix::service
