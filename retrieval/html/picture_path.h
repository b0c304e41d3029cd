// Where the pictures of an HTML page live: the image file a tag's src value
// names, and the link record that hands that name to the engine.
//
// A link record is an attached-data item block of 269 bytes: block flags
// 0x10 (link), total length 269, then the file's path NUL-terminated in a
// 261-byte field. The engine answers such a data record with the stored
// file of that name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelix::html {

inline constexpr uint32_t kLinkBlockFlags = 0x10;
inline constexpr size_t kLinkRecordSize = 269;
inline constexpr size_t kLinkPathField = kLinkRecordSize - 8;
inline constexpr size_t kMaxLinkPath = kLinkPathField - 1;

using LinkRecord = std::array<uint8_t, kLinkRecordSize>;

// The src attribute's value in `tag` (from "<" up to, not including, ">"):
// quoted or up to the next blank, blanks and quotes around it removed,
// every "%20" turned into a blank. Nullopt when the tag has no src.
std::optional<std::string> SrcAttribute(std::string_view tag);

// The folder part of a document path: up to and including its last "\" or
// "/"; empty when there is none.
std::string_view DocumentFolder(std::string_view documentPath);

// Resolves "." and ".." segments; both "\" and "/" separate segments and
// are kept as written. A ".." that climbs above the start empties the path.
std::string ResolveDots(std::string_view path);

// The image file a src value names for a page at `documentPath`: joined to
// the page's folder unless it holds a ":", a page stored in a database
// ("kvr:" + separator + database + separator + ...) made into the stored
// name inside the database, then "." and ".." resolved.
std::string PicturePath(std::string_view documentPath, std::string_view src);

// The link record naming `path`; nullopt when the path does not fit the
// record's field (a cut name would name another file).
std::optional<LinkRecord> MakeLinkRecord(std::string_view path);

}  // namespace qelix::html
