// The LCD of this unit: the process-wide panel display and the start-up, shutdown and refresh layouts.
#pragma once

#include "paneldisplay.h"

namespace zel::ui::look::tavin {

// The panel display every look draws through: a RamTex, made before main runs.
extern PanelDisplay& _rPanelDisplay;

// Start-up layout: the picture area (window 1, rows 0 to 179) painted in colour 0 and the lower band
// (window 2, 5,180 to 311,220) left current.
void InitializeGraphicsWindow();
// Blanks the picture area for the shutdown screen.
void ShutdownBlankOutDisplay();
// Fills the lower band (window 2) with its background.
void ShutdownBlankOutUIWindow();
void ShutdownUIWindow();
// Switches the LCD output on again.
void ScreenRefresh();
// How many `ch` fit in a 306-pixel line with a 1-pixel gap, in the current window's font.
unsigned GetNumDisplayCharsPerLine(char ch);

} // namespace zel::ui::look::tavin
