#include "retrieval/office/shared_strings.h"

#include <algorithm>

#include "common/draxil/le_bytes.h"
#include "retrieval/office/compound_document.h"

namespace qelix::office {

using draxil::Fits;
using draxil::Le16;
using draxil::Le32;

namespace {

constexpr uint8_t kWideCharacters = 0x01;
constexpr uint8_t kExtendedData = 0x04;
constexpr uint8_t kRichText = 0x08;

class TableCursor {
 public:
  explicit TableCursor(const GatheredRecords& records) : records_(records), data_(records.data) {}

  // One string; false when it runs past the gathered data.
  bool ReadString(std::string& out);

 private:
  // End of the record that holds position `at_`.
  size_t RecordEnd() {
    while (record_ < records_.ends.size() && records_.ends[record_] <= at_) ++record_;
    return record_ < records_.ends.size() ? std::min(records_.ends[record_], data_.size()) : data_.size();
  }

  const GatheredRecords& records_;
  std::span<const uint8_t> data_;
  size_t at_ = 0;
  size_t record_ = 0;
};

bool TableCursor::ReadString(std::string& out) {
  if (!Fits(data_, at_, 3)) return false;
  size_t remaining = Le16(data_, at_);
  const uint8_t flags = data_[at_ + 2];
  at_ += 3;
  size_t runs = 0;
  size_t extended = 0;
  if (flags & kRichText) {
    if (!Fits(data_, at_, 2)) return false;
    runs = Le16(data_, at_);
    at_ += 2;
  }
  if (flags & kExtendedData) {
    if (!Fits(data_, at_, 4)) return false;
    extended = Le32(data_, at_);
    at_ += 4;
  }
  bool wide = flags & kWideCharacters;
  out.clear();
  out.reserve(std::min(remaining, data_.size() - at_));
  while (remaining > 0) {
    if (at_ >= data_.size()) return false;
    const size_t end = RecordEnd();  // beyond at_
    const size_t width = wide ? 2 : 1;
    const size_t count = std::min(remaining, (end - at_) / width);
    for (size_t i = 0; i < count; ++i, at_ += width)
      out += ToCp1251(wide ? static_cast<char16_t>(Le16(data_, at_)) : static_cast<char16_t>(data_[at_]));
    remaining -= count;
    if (remaining == 0) break;
    if (at_ != end || at_ >= data_.size()) return false;  // half a character, or no more data
    // The characters go on in the next record, after its flags byte.
    wide = data_[at_] & kWideCharacters;
    ++at_;
  }
  // Run formats and extended data may cross boundaries without a marker.
  at_ += std::min(runs * 4 + extended, data_.size() - at_);
  return true;
}

}  // namespace

std::vector<std::string> ParseSharedStrings(const GatheredRecords& records, uint32_t uniqueCount, size_t& budget) {
  std::vector<std::string> strings;
  TableCursor cursor(records);
  std::string s;
  for (uint32_t i = 0; i < uniqueCount; ++i) {
    if (!cursor.ReadString(s) || s.size() + 1 > budget) break;
    budget -= s.size() + 1;
    strings.push_back(s);
  }
  return strings;
}

}  // namespace qelix::office
