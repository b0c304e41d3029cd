/*
 * Keeps one size per page for a paged source. StartSizes fills the table with page 0's read size,
 * PageSize answers from it, and ReadPageSize swaps one estimate for the loaded size and passes
 * that size on to the unread pages after it.
 */
#include "viewer/page_source.h"

namespace qelix::viewer {

bool PageSource::StartSizes(int pages) {
  sizes_.clear();
  if (pages <= 0) return false;
  const QSizeF first = LoadPageSize(0);
  if (first.isEmpty()) return false;
  sizes_.assign(static_cast<size_t>(pages), Size{first, false});
  sizes_[0].read = true;
  return true;
}

QSizeF PageSource::PageSize(int page) const {
  return page >= 0 && page < PageCount() ? sizes_[static_cast<size_t>(page)].points : QSizeF();
}

bool PageSource::ReadPageSize(int page) {
  if (page < 0 || page >= PageCount() || sizes_[static_cast<size_t>(page)].read) return false;
  const QSizeF size = LoadPageSize(page);
  Size& known = sizes_[static_cast<size_t>(page)];
  known.read = true;
  // A page whose size cannot be read keeps its estimate; drawing it fails.
  if (size.isEmpty() || size == known.points) return false;
  known.points = size;
  // Stops at the next page already read, so that page's size and the ones after it stay. For
  // example, with pages 0 and 5 read, reading page 2 at a new size updates pages 3 and 4 only.
  for (size_t i = static_cast<size_t>(page) + 1; i < sizes_.size() && !sizes_[i].read; ++i)
    sizes_[i].points = size;
  return true;
}

}  // namespace qelix::viewer
