#include <algorithm>
#include <charconv>

#include "common/text/text.h"
#include "engine/storage/attached_format.h"
#include "qelix/engine/client.h"

namespace qelix::engine {

bool FoundSet::PageFound(uint32_t page) const {
  const size_t byte = page / 8;
  return byte < page_bits.size() && (page_bits[byte] & (0x80u >> (page % 8))) != 0;
}

uint32_t FoundSet::RecordOfPage(uint32_t page) const {
  if (record_starts.size() < 2 || page >= record_starts.back())
    return record_starts.empty() ? 0 : static_cast<uint32_t>(record_starts.size() - 1);
  const auto after = std::upper_bound(record_starts.begin(), record_starts.end() - 1, page);
  return static_cast<uint32_t>(after - record_starts.begin()) - 1;
}

std::pair<uint32_t, uint32_t> FoundSet::PagesOf(uint32_t record) const {
  if (record + 1 >= record_starts.size()) return {0, 0};
  // A record whose start lies past the next one's (a damaged table) has no pages.
  return {record_starts[record], std::max(record_starts[record], record_starts[record + 1])};
}

std::vector<uint32_t> FoundSet::FoundPagesOf(uint32_t record) const {
  std::vector<uint32_t> pages;
  const auto [first, end] = PagesOf(record);
  for (uint32_t p = first; p < end; ++p) {
    if (PageFound(p)) pages.push_back(p);
  }
  return pages;
}

// The listing holds, for each element, "name/\n" (or "name\\\n", as
// older engines wrote it) for a folder or "name\nsize\n" for a file; names
// are Windows-1251 bytes.
std::vector<StoredEntry> ParseListing(std::string_view listing) {
  std::vector<StoredEntry> entries;
  while (!listing.empty()) {
    const size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (line.empty()) continue;
    StoredEntry entry;
    if (line.back() == '/' || line.back() == '\\') {
      entry.folder = true;
      line.remove_suffix(1);
    } else {
      const size_t size_end = listing.find('\n');
      const std::string_view size = listing.substr(0, size_end);
      listing.remove_prefix(size_end == std::string_view::npos ? listing.size() : size_end + 1);
      std::from_chars(size.data(), size.data() + size.size(), entry.size);
    }
    entry.name = text::Cp1251ToUtf8(line);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string StoredElementName(std::string_view name) {
  return text::Cp1251ToUtf8(storage::ElementBytes(text::Utf8ToCp1251(name)));
}

bool IsStorageElement(std::string_view listed_name) {
  return listed_name == storage::kCountersName || listed_name == storage::kDataRecordsName;
}

}  // namespace qelix::engine
