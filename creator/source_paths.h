// The naming rules of a creation: the walk list of roots, their aliases,
// the FileName and DocClass members of a document, the time members, and
// which names count as documents or pictures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/api/exports.h"

namespace qelix::creator {

// The prefix of a database's own stored files: "kvr:/".
inline constexpr std::string_view kStoredFilesPrefix = "kvr:/";

// Splits a source list at ";", trims blanks round each item and drops
// items shorter than two characters.
std::vector<std::string> SplitSources(std::string_view list);

// The roots walked for a creation: unless `store_sources` is set or the
// list already names stored files, the database's own stored files
// ("kvr:/NAME") come first.
std::string WalkList(std::string_view sources, std::string_view base_name, bool store_sources);

// "{{Pn}}/" for the root at 1-based position n of the walk list.
std::string RootAlias(int position);

// The folder part of a FileName below its root alias ("{{P2}}/a/b.doc" ->
// "{{P2}}/a"); empty for a document directly in its root.
std::string DocClass(std::string_view file_name);

// "h:m:s d.m.y" in UTC, no zero padding, from a file time.
std::string FormatFileTime(const draxil::FileTime& time);

// Whether the text after the last "." of `name` is one of the
// comma-separated `extensions`, ignoring case.
bool HasListedExtension(std::string_view name, std::string_view extensions);

// Whether `name` is a picture file stored with the "store pictures" flag.
bool IsPictureName(std::string_view name);

}  // namespace qelix::creator
