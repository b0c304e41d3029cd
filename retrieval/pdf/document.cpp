#include "retrieval/pdf/document.h"

#include <algorithm>

#include "retrieval/pdf/lexer.h"
#include "retrieval/pdf/poppler_objects.h"
#include "retrieval/pdf/stream_decoder.h"

namespace qelix::pdf {
namespace {

constexpr size_t kBaseDecodeBudget = 64u << 20;
constexpr size_t kDecodeBudgetPerFileByte = 50;
// A stream's decode parameters may name another stream, whose parameters
// may name another...
constexpr int kMaxDecodingDepth = 3;
// Trailers looked at, from the end of the file (incremental updates add one each).
constexpr int kMaxTrailers = 16;

// The first string of an /ID array.
std::string FirstString(std::string_view array_text) {
  Lexer lexer(array_text);
  for (Token t = lexer.Next(); t.kind != TokenKind::kEnd; t = lexer.Next()) {
    if (t.kind == TokenKind::kLiteralString) return DecodeLiteralString(t.text);
    if (t.kind == TokenKind::kHexString) return DecodeHexString(t.text);
  }
  return {};
}

}  // namespace

PdfDocument::PdfDocument(std::string_view file)
    : decode_budget_(kBaseDecodeBudget + kDecodeBudgetPerFileByte * file.size()) {
  objects_.Scan(file);
  objects_.BuildIndex();
  OpenSecurity(file);
  ExpandObjectStreams();
  objects_.Resolve();
}

// The encryption dictionary is named by the trailer (or, in PDF 1.5 and
// later, by the cross-reference stream), which scanning for objects does
// not see; the latest one that names it holds.
void PdfDocument::OpenSecurity(std::string_view file) {
  int holder = -1;
  size_t holder_position = 0;
  size_t end = file.size();
  for (int n = 0; n < kMaxTrailers; ++n) {
    size_t at = file.rfind("trailer", end);
    if (at == std::string_view::npos) break;
    objects_.AddRoom(1);
    int trailer = objects_.AddObject(-1, -1, at, file.substr(at + 7), false);
    if (trailer >= 0 && objects_.Lookup(trailer, "Encrypt")) {
      holder = trailer;
      holder_position = at;
      break;
    }
    if (at == 0) break;
    end = at - 1;
  }
  for (size_t i = 0; i < objects_.size(); ++i) {
    const PdfObject& object = objects_.at(i);
    if (object.position >= holder_position && objects_.Is(static_cast<int>(i), "Type", "/XRef") &&
        objects_.Lookup(static_cast<int>(i), "Encrypt")) {
      holder = static_cast<int>(i);
      holder_position = object.position;
    }
  }
  if (holder >= 0) {
    security_.Open(objects_, objects_.ObjectOf(objects_.Lookup(holder, "Encrypt")),
                   FirstString(objects_.TextOf(objects_.Lookup(holder, "ID"))));
    return;
  }
  // A file cut before its trailer: the encryption dictionary is found by
  // its entries, the identifier by the last "/ID" array in the file.
  for (size_t i = 0; i < objects_.size(); ++i) {
    const int candidate = static_cast<int>(i);
    if (objects_.Is(candidate, "Filter", "/Standard") && objects_.Lookup(candidate, "O") &&
        objects_.Lookup(candidate, "U")) {
      size_t id = file.rfind("/ID");
      std::string_view rest = id == std::string_view::npos ? std::string_view() : file.substr(id + 3);
      security_.Open(objects_, candidate, FirstString(rest.substr(0, std::min<size_t>(rest.size(), 200))));
      return;
    }
  }
}

bool PdfDocument::StreamIsEncrypted(int object) const {
  if (security_.state() != SecurityHandler::State::kOpen) return false;
  const PdfObject& o = objects_.at(object);
  if (o.number < 0 || o.generation < 0 || o.in_object_stream) return false;
  if (objects_.Is(object, "Type", "/XRef")) return false;  // never encrypted
  if (!security_.encrypts_metadata() && objects_.Is(object, "Type", "/Metadata")) return false;
  return true;
}

std::string PdfDocument::DecryptString(int object, std::string bytes) const {
  if (security_.state() != SecurityHandler::State::kOpen || object < 0 ||
      static_cast<size_t>(object) >= objects_.size()) {
    return bytes;
  }
  const PdfObject& o = objects_.at(object);
  if (o.number < 0 || o.generation < 0 || o.in_object_stream) return bytes;
  return security_.DecryptString(o.number, o.generation, bytes);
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
      objects_.AddObject(members[k].first, 0, position, data.substr(begin, end - begin), true);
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
  if (raw.empty() || decode_budget_ == 0 || locked() || decoding_depth_ >= kMaxDecodingDepth) return {};
  ++decoding_depth_;
  std::vector<std::string> filters = FilterNames(object);
  // A Crypt filter (by default the identity) stands for the file's own
  // encryption: such streams are left as they are.
  auto crypt = std::find(filters.begin(), filters.end(), "Crypt");
  const bool own_crypt = crypt != filters.end();
  if (own_crypt) filters.erase(crypt);
  std::string decrypted;
  if (!own_crypt && StreamIsEncrypted(object)) {
    decrypted = security_.DecryptStream(objects_.at(object).number, objects_.at(object).generation, raw);
    raw = decrypted;
  }
  const Value* parms_value = Lookup(object, "DecodeParms");
  if (!parms_value) parms_value = Lookup(object, "DP");
  Object parms = parms_value ? PopplerObjectBuilder(*this, object).FromValue(parms_value) : Object(objNull);
  if (own_crypt && parms.isArray()) parms = Object(objNull);  // its entries no longer line up with the filters
  std::string data =
      DecodeFilters(raw, filters, std::min(DecodedSizeLimit(raw.size()), decode_budget_), parms.isNull() ? nullptr : &parms);
  decode_budget_ -= std::min(decode_budget_, data.size());
  --decoding_depth_;
  return data;
}

}  // namespace qelix::pdf
