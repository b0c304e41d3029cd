/*
 * Finds where a stored message's header ends and walks its fields. FindHeaderEnd looks only at
 * complete lines and answers kNeedMore when the bytes stop inside the header, so a caller reading
 * through a window can fetch more and call it again. ForEachField then takes the header it
 * delimited and joins each field's continuation lines to it.
 */
#include "retrieval/mail/header_fields.h"

#include <string>

namespace qelix::mail {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "Name:" with printable name characters; blanks may stand before the colon.
bool IsFieldLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') ++i;
  if (i == 0) return false;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return i < line.size() && line[i] == ':';
}

}  // namespace

HeaderEnd FindHeaderEnd(std::string_view bytes, size_t limit) {
  HeaderEnd end;
  size_t pos = 0;
  while (pos < bytes.size()) {
    // The limit is checked only where a line starts, so a line that begins within the limit is
    // read to its end.
    if (pos > limit) {
      end.kind = HeaderEnd::kTooLong;
      return end;
    }
    const size_t lineEnd = bytes.find('\n', pos);
    if (lineEnd == std::string_view::npos) break;  // the last line is not complete yet
    std::string_view line = bytes.substr(pos, lineEnd - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      // Example: in "A: 1\n\nbody" the empty line starts at 5, so length is 5 and bodyStart is 6.
      end = {HeaderEnd::kFound, pos, lineEnd + 1};
      return end;
    }
    // A blank first line is not a continuation, so it ends the header at once with length 0.
    if (!(IsBlank(line[0]) && pos > 0) && !IsFieldLine(line)) {
      end = {HeaderEnd::kFound, pos, pos};
      return end;
    }
    pos = lineEnd + 1;
  }
  end.kind = bytes.size() > limit ? HeaderEnd::kTooLong : HeaderEnd::kNeedMore;
  return end;
}

void ForEachField(std::string_view header,
                  const std::function<void(std::string_view, std::string_view)>& field) {
  std::string_view name;
  std::string value;
  bool open = false;
  auto flush = [&] {
    if (open) field(name, value);
    open = false;
  };
  while (!header.empty()) {
    const size_t lineEnd = header.find('\n');
    std::string_view line = header.substr(0, lineEnd);
    header.remove_prefix(lineEnd == std::string_view::npos ? header.size() : lineEnd + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A continuation keeps its leading blanks and loses only its line break. A continuation after
    // a line without a colon is dropped, since no field is open.
    if (!line.empty() && IsBlank(line[0])) {
      if (open) value.append(line);
      continue;
    }
    flush();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    name = line.substr(0, colon);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    value.assign(rest);
    open = true;
  }
  flush();
}

}  // namespace qelix::mail
