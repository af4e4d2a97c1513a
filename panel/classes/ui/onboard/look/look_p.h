// What the pages share: the lower band they draw in, the two-line layout of the play and
// interval-record pages, and the code page 437 form of a configuration text.
#pragma once

#include "paneldisplay.h"

#include <string>

namespace zel::ui::look::tavin::detail {

constexpr uint8_t kLine1Window = 3;
constexpr uint8_t kLine2Window = 4;

// The lower band of the LCD, 5,180 to 311,239.
void SetStatusDrawingArea(PanelDisplay& display);
// The band, then line 1 (window 3) and line 2 (window 4) across it in the standard font; defining
// them clears them.
void AllocateTwoLineWindows(PanelDisplay& display);
// Defines the windows again and writes both lines.
void DrawTwoLines(PanelDisplay& display, const std::string& line1, const std::string& line2);
// Selects `window`, clears it and writes `text`.
void WriteWindow(PanelDisplay& display, uint8_t window, const std::string& text);

// The panel's fonts are code page 437: each UTF-8 sequence that has a character there becomes that byte,
// whatever the length of the text. Code page 437 text passes unchanged (its bytes above 0x7F form a
// valid UTF-8 sequence only in rare pairs).
std::string ToCodePage437(const char* text);

} // namespace zel::ui::look::tavin::detail
