// The text operators of a page's content stream.
//
// Only what decides the text and its breaks is interpreted: the text
// object and font operators (BT ET Tf Tc Tw Tz TL), positioning (Td TD Tm
// T*), showing (Tj TJ ' "), cm and q/Q for the user space and the font,
// and Do for images. A line feed is written when the baseline moves by at
// least one font size; a blank when the pen jumps ahead on the same
// baseline by more than 0.15 of the font size (the pen advancing by the
// glyph widths) or back by more than the font size; a blank or TAB for
// large TJ kerning (below -150 / -4000 thousandths: the same 0.15 em as for
// jumps, since tightly justified lines set word spaces of 1/6 em as
// kerning). Each text object starts at the origin of its user space, and
// its first glyph is placed against the end of the text before it by the
// same rules. Accent glyphs give no text: they go onto the following
// letter. Inline images are skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelix::pdf {

struct FontRecord;

// What the interpreter asks of the page it runs for.
class ContentResources {
 public:
  virtual ~ContentResources() = default;
  // The font that a resource name (without "/") selects, or nullptr.
  virtual const FontRecord* Font(std::string_view name) = 0;
  // Handles "Do" for the XObject of that name; may append to `out`.
  virtual void DrawXObject(std::string_view name, std::string& out) = 0;
};

// Appends the text of `content` to `out`, stopping once `out` holds
// `limit` bytes.
void InterpretContent(std::string_view content, ContentResources& resources, size_t limit, std::string& out);

}  // namespace qelix::pdf
