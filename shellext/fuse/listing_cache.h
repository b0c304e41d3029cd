// A brief cache of folder listings (and through them the attributes of
// their entries), keyed by item path. Entries older than the cache's age
// are read again; a change made through the mount drops the listings it
// touches at once.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "shellext/stored/item_path.h"

namespace qelix::fendrel {

class ListingCache {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ListingCache(Clock::duration max_age) : max_age_(max_age) {}

  // The listing of `folder` when it is fresh, else nullptr.
  std::shared_ptr<const ShownListing> Get(const ItemPath& folder) const;
  void Put(const ItemPath& folder, std::shared_ptr<const ShownListing> listing);
  // Drops the listing of `folder` and of every folder below it.
  void Drop(const ItemPath& folder);
  void DropAll();

 private:
  struct Entry {
    std::shared_ptr<const ShownListing> listing;
    Clock::time_point read;
  };
  const Clock::duration max_age_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace qelix::fendrel
