/*
 * Splits a progress total into a share for the index merge and a share for the page copy, then
 * maps copied bytes onto the copy share.
 */
#include "engine/service/combine_progress.h"

#include <algorithm>

namespace qelix::service {

CombineProgress::CombineProgress(uint32_t total, uint64_t a_bytes, uint64_t b_bytes, bool target_is_a)
    : total_(total), bytes_to_copy_(target_is_a ? b_bytes : a_bytes + b_bytes) {
  const double a = static_cast<double>(a_bytes);
  const double b = static_cast<double>(b_bytes);
  const double weight = target_is_a ? 1.33 * a + 3.33 * b : 3.33 * a + 3.33 * b;
  const double copied = target_is_a ? 2 * b : 2 * (a + b);
  // Example: total 100, target not A, a_bytes = b_bytes = 1000 gives weight 6660 and copied 4000,
  // so a copy share of about 60 and a merge share of about 40.
  copy_share_ = weight > 0 ? total * copied / weight : 0;
  merge_share_ = total - copy_share_;
}

uint32_t CombineProgress::merge_cap() const {
  if (total_ == 0) return 0;
  return static_cast<uint32_t>(std::min<double>(total_ - 1, std::max(0.0, merge_share_)));
}

uint32_t CombineProgress::AfterCopying(uint64_t copied) const {
  if (total_ == 0) return 0;
  double at = merge_share_;
  if (bytes_to_copy_ > 0) at += static_cast<double>(copied) * copy_share_ / static_cast<double>(bytes_to_copy_);
  // Kept below total, so only the end of the combine sets the full total.
  return static_cast<uint32_t>(std::clamp<double>(at, 0, total_ - 1));
}

}  // namespace qelix::service
