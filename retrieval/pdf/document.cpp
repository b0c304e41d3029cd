#include "retrieval/pdf/document.h"

#include <algorithm>

#include "retrieval/pdf/lexer.h"
#include "retrieval/pdf/stream_decoder.h"

namespace qelix::pdf {
namespace {

constexpr size_t kBaseDecodeBudget = 64u << 20;
constexpr size_t kDecodeBudgetPerFileByte = 50;

}  // namespace

PdfDocument::PdfDocument(std::string_view file)
    : decode_budget_(kBaseDecodeBudget + kDecodeBudgetPerFileByte * file.size()) {
  objects_.Scan(file);
  ExpandObjectStreams();
  objects_.Resolve();
}

// Object streams (PDF 1.5 and later) hold objects in compressed form,
// where scanning for "obj" cannot see them. Their members are added to the
// table, each placed at its container's position among duplicates.
void PdfDocument::ExpandObjectStreams() {
  objects_.BuildIndex();  // for references in /Length, /N, /First
  const size_t scanned = objects_.size();
  std::vector<std::pair<int, std::string_view>> containers;
  for (size_t i = 0; i < scanned; ++i) {
    if (!objects_.Is(static_cast<int>(i), "Type", "/ObjStm")) continue;
    std::string data = DecodeStream(static_cast<int>(i));
    if (!data.empty()) containers.emplace_back(static_cast<int>(i), Keep(std::move(data)));
  }
  for (auto [container, data] : containers) {
    double count = 0;
    double first = 0;
    if (!objects_.NumberOf(Lookup(container, "N"), count) || !objects_.NumberOf(Lookup(container, "First"), first) ||
        count <= 0 || first < 0 || first > static_cast<double>(data.size())) {
      continue;
    }
    const size_t n = static_cast<size_t>(std::min(count, static_cast<double>(data.size())));
    std::vector<std::pair<int32_t, size_t>> members;  // number, offset
    Lexer header(data.substr(0, static_cast<size_t>(first)));
    for (size_t k = 0; k < n; ++k) {
      Token number = header.Next();
      Token offset = header.Next();
      if (number.kind != TokenKind::kNumber || offset.kind != TokenKind::kNumber || number.number < 0 ||
          number.number > INT32_MAX || offset.number < 0) {
        break;
      }
      members.emplace_back(static_cast<int32_t>(number.number), static_cast<size_t>(first + offset.number));
    }
    objects_.AddRoom(members.size());
    const size_t position = objects_.at(container).position;
    for (size_t k = 0; k < members.size(); ++k) {
      size_t begin = std::min(members[k].second, data.size());
      size_t end = k + 1 < members.size() ? std::min(members[k + 1].second, data.size()) : data.size();
      if (end < begin) end = begin;
      objects_.AddObject(members[k].first, 0, position, data.substr(begin, end - begin));
    }
  }
}

std::string_view PdfDocument::RawStreamData(int object) const {
  if (object < 0 || static_cast<size_t>(object) >= objects_.size()) return {};
  const PdfObject& o = objects_.at(object);
  size_t keyword = o.body.find("stream");
  if (keyword == std::string_view::npos || (keyword >= 3 && o.body.substr(keyword - 3, 3) == "end")) return {};
  size_t start = keyword + 6;
  const std::string_view tail = o.tail;
  while (start < tail.size() && (tail[start] == ' ' || tail[start] == '\t')) ++start;
  // One end-of-line follows the keyword; the data may begin with any byte.
  if (start < tail.size() && tail[start] == '\r') ++start;
  if (start < tail.size() && tail[start] == '\n') ++start;
  if (start > tail.size()) return {};

  double length = 0;
  size_t available = tail.size() - start;
  if (objects_.NumberOf(Lookup(object, "Length"), length) && length >= 0) {
    return tail.substr(start, length < static_cast<double>(available) ? static_cast<size_t>(length) : available);
  }
  size_t end = o.body.rfind("endstream");
  if (end == std::string_view::npos || end < start) end = std::min(o.body.size(), tail.size());
  return tail.substr(start, end > start ? end - start : 0);
}

std::vector<std::string> PdfDocument::FilterNames(int object) const {
  std::vector<std::string> names;
  Lexer lexer(objects_.TextOf(Lookup(object, "Filter")));
  for (Token t = lexer.Next(); t.kind != TokenKind::kEnd; t = lexer.Next()) {
    if (t.kind == TokenKind::kName) names.emplace_back(t.text);
  }
  return names;
}

std::string PdfDocument::DecodeStream(int object) {
  std::string_view raw = RawStreamData(object);
  if (raw.empty() || decode_budget_ == 0) return {};
  std::string data = DecodeFilters(raw, FilterNames(object), std::min(DecodedSizeLimit(raw.size()), decode_budget_));
  decode_budget_ -= std::min(decode_budget_, data.size());
  return data;
}

}  // namespace qelix::pdf
