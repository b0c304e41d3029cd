// The XML island of an HTML page: document properties saved by office
// programs between "<xml>" and "</xml>".
//
// The first island is taken out of the text (overwritten with blanks so the
// conversion sees nothing of it). Inside its "<o:CustomProperties>" block,
// every innermost element "<o:NAME ...>VALUE</o:NAME>" becomes a member
// NAME = VALUE of the request (names cut to 31 bytes, values to 259, at
// most 32 members in all).
#pragma once

#include <string_view>

#include "common/draxil/request.h"

namespace qelix::html {

// Blanks out the first XML island of `text` and adds its custom properties
// to `request`'s members. A page without a complete island is left alone.
void TakeXmlIsland(char* text, size_t length, draxil::RetrievalRequest& request);

// The members of one island's text (the part between "<xml>" and "</xml>").
void AddCustomProperties(std::string_view island, draxil::RetrievalRequest& request);

}  // namespace qelix::html
