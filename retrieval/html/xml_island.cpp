#include "retrieval/html/xml_island.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qelix::html {
namespace {

constexpr std::string_view kPropertiesOpen = "<o:CustomProperties>";
constexpr std::string_view kPropertiesClose = "</o:CustomProperties>";
constexpr std::string_view kElementOpen = "<o:";
constexpr std::string_view kElementClose = "</o:";

// The earlier of two occurrences; npos when neither is present.
size_t FindEither(std::string_view text, std::string_view a, std::string_view b, size_t from) {
  return std::min(text.find(a, from), text.find(b, from));
}

}  // namespace

void AddCustomProperties(std::string_view island, draxil::RetrievalRequest& request) {
  const size_t begin = island.find(kPropertiesOpen);
  if (begin == std::string_view::npos) return;
  size_t end = island.find(kPropertiesClose, begin);
  if (end == std::string_view::npos) end = island.size();
  const std::string_view block = island.substr(begin + kPropertiesOpen.size(),
                                               end - begin - kPropertiesOpen.size());

  // Each search stops at the next element start, so the walk stays linear
  // however broken the markup is.
  size_t pos = 0;
  while ((pos = block.find(kElementOpen, pos)) != std::string_view::npos) {
    const size_t nameBegin = pos + kElementOpen.size();
    const size_t nameEnd = block.find_first_of(" \t\r\n/<>", nameBegin);
    if (nameEnd == std::string_view::npos) return;
    const size_t tagEnd = block.find_first_of("<>", nameEnd);
    if (tagEnd == std::string_view::npos) return;
    pos = nameEnd;
    if (block[tagEnd] != '>' || nameEnd == nameBegin) continue;
    const std::string_view name = block.substr(nameBegin, nameEnd - nameBegin);

    const size_t valueBegin = tagEnd + 1;
    const size_t next = block.find(kElementOpen, valueBegin);
    const std::string_view value =
        block.substr(valueBegin, (next == std::string_view::npos ? block.size() : next) - valueBegin);
    std::string closing(kElementClose);
    closing += name;
    closing += '>';
    // An element that holds other elements (or is never closed) is not a
    // property itself; its innermost elements come next in the walk.
    const size_t valueEnd = value.find(closing);
    if (valueEnd == std::string_view::npos) continue;
    if (!draxil::AddMember(request, name, value.substr(0, valueEnd))) return;
    pos = valueBegin + valueEnd + closing.size();
  }
}

void TakeXmlIsland(char* text, size_t length, draxil::RetrievalRequest& request) {
  const std::string_view view(text, length);
  const size_t begin = FindEither(view, "<xml>", "<XML>", 0);
  if (begin == std::string_view::npos) return;
  const size_t close = FindEither(view, "</xml>", "</XML>", begin);
  if (close == std::string_view::npos) return;
  const size_t end = close + std::strlen("</xml>");
  AddCustomProperties(view.substr(begin, end - begin), request);
  std::memset(text + begin, ' ', end - begin);
}

}  // namespace qelix::html
