// Query execution over the databases of one connection: the text search
// and the field search parse their query once (query_parser.h) and run the
// tree over each database in turn (matcher.h), answering one combined hit
// vector (every database's part followed by kDatabaseSeparator); and the
// record filter that keeps only hits in records found before.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/index/hit_vector.h"
#include "engine/search/layout.h"
#include "engine/search/matcher.h"
#include "qelix/engine/codes.h"

namespace qelix::search {

// The proximity distance of FindByText `flags` (engine::find): bits 8-15
// (0 means 255), negative when ordered.
int32_t DistanceOf(uint32_t flags);

enum class SearchKind { kText, kFields };

// Runs `query` (for kFields, the conditions string) over every database
// and answers the combined vector.
index::HitVector SearchDatabases(SearchKind kind, std::string_view query, uint32_t flags,
                                 std::span<const SearchDatabase> databases, const SlotLookup& slots);

// The text search with the record filter: equal to
// FilterByRecords(SearchDatabases(kText, ...)). A query of one token
// whose lists hold no escape words, over databases whose layouts are
// marked in_file_order, is read only where the found records lie.
index::HitVector SearchWithinRecords(std::string_view query, uint32_t flags, std::span<const SearchDatabase> databases,
                                     const SlotLookup& slots, std::span<const DatabaseLayout> layouts,
                                     std::span<const uint32_t> found_records);

// Keeps the first hit of every page whose record (numbered across the
// databases) is in `found_records` (ascending); every score becomes 0.
index::HitVector FilterByRecords(const index::HitVector& combined, std::span<const DatabaseLayout> databases,
                                 std::span<const uint32_t> found_records);

}  // namespace qelix::search
