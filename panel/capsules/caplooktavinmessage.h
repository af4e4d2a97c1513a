// The two text lines of a message look (windows 3 and 4 of the lower band), shared by the user-message and
// the warning looks: set up the windows, then draw both lines in one update.
#pragma once

#include <cstdint>
#include <string>

struct CapLookTavinMessageLines
{
    std::string line1;
    std::string line2;

    // Defines windows 3 and 4 (font ariel18, mode 640) in the drawing area 5,180 to 311,239.
    static void SetUpWindows();
    // Both lines in one update, each in code page 437 and cut to what its window shows.
    void Draw() const;
    // The leading part of a code page 437 text that fits the width of `window` in its font.
    static std::string FitToWindow(uint8_t window, std::string text);
};
