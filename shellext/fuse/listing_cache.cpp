/*
 * Keeps each folder's listing with the time it was read, keyed by the path's text and guarded by
 * one lock. Get treats stale entries as missing but leaves them in the map until Put replaces them
 * or a Drop removes them.
 */
#include "shellext/fuse/listing_cache.h"

#include <utility>

namespace qelix::fendrel {

std::shared_ptr<const ShownListing> ListingCache::Get(const ItemPath& folder) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(folder.Text());
  if (it == entries_.end() || Clock::now() - it->second.read > max_age_) return nullptr;
  return it->second.listing;
}

void ListingCache::Put(const ItemPath& folder, std::shared_ptr<const ShownListing> listing) {
  std::lock_guard lock(mutex_);
  entries_[folder.Text()] = Entry{std::move(listing), Clock::now()};
}

void ListingCache::Drop(const ItemPath& folder) {
  const std::string key = folder.Text();
  // The trailing slash keeps a sibling such as "Docs2" from being dropped along with "Docs".
  const std::string below = key + "/";
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first == key || it->first.starts_with(below)) it = entries_.erase(it);
    else ++it;
  }
}

void ListingCache::DropAll() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace qelix::fendrel
