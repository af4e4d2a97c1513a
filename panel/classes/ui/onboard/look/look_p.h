// What the pages share: the lower band they draw in, writing a window anew, and the code page 437 form
// of a configuration text.
#pragma once

#include "paneldisplay.h"

#include <string>

namespace zel::ui::look::tavin::detail {

// The lower band of the LCD, 5,180 to 311,239.
void SetStatusDrawingArea(PanelDisplay& display);
// Selects `window`, clears it and writes `text`.
void WriteWindow(PanelDisplay& display, uint8_t window, const std::string& text);

// The panel's fonts are code page 437: each UTF-8 sequence that has a character there becomes that byte,
// whatever the length of the text. Code page 437 text passes unchanged (its bytes above 0x7F form a
// valid UTF-8 sequence only in rare pairs).
std::string ToCodePage437(const char* text);

} // namespace zel::ui::look::tavin::detail
