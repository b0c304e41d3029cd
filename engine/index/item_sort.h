// Sorting the occurrence items of a run without memory of its own.
//
// The vocabulary pass makes items in nearly ascending position order
// (page by page; a word's chunk codes lie at most 7 positions before the
// dword that ends it). A stable distribution by word code therefore leaves
// each code's items almost in position order, and one insertion pass
// finishes the sort. The distribution needs room for a copy: it borrows
// the chunk's page buffer, which is free once the chunk's pages are read,
// so the items are sorted in segments of at most that buffer's size and
// merged as the run is written. Input in any other order is still sorted
// correctly, only more slowly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qelix::index {

// Sorts items[0..n) in consecutive segments of at most `scratch_items`
// items (at least 1), each ascending as unsigned 64-bit numbers, using
// scratch[0..scratch_items) as working room. Answers the end of each
// segment.
std::vector<size_t> SortSegments(uint64_t* items, size_t n, uint64_t* scratch, size_t scratch_items);

// Hands the ascending merge of the sorted segments (ends as SortSegments
// answers them) to `write` in blocks; false as soon as `write` answers false.
bool WriteMerged(const uint64_t* items, const std::vector<size_t>& ends,
                 const std::function<bool(const uint64_t*, size_t)>& write);

}  // namespace qelix::index
