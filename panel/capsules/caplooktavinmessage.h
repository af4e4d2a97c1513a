// The text lines of a message look (windows 3 and 4 of the lower band), shared by the user-message and
// the warning looks: set up the windows, then draw the lines in one update. A warning's text too wide for
// its line is wrapped over the whole band instead: the heading and two lines of text (windows 3 to 5).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CapLookTavinMessageLines
{
    std::string line1;
    std::string line2;
    // Set by Wrapped() for a text that needs two lines: the text's second line, and the narrow font when
    // the standard one does not hold it in two.
    bool wrapped = false;
    bool narrow = false;
    std::string line3 {};

    // Defines windows 3 and 4 (font ariel18, mode 640) in the drawing area 5,180 to 311,239.
    static void SetUpWindows();
    // The lines in one update, each in code page 437 and cut to what its window shows.
    void Draw() const;
    // Clears the band the wrapped layout draws on, for the next look's narrower windows.
    void ClearBand() const;
    // The leading part of a code page 437 text that fits the width of `window` in its font.
    static std::string FitToWindow(uint8_t window, std::string text);
    // A heading over a text: two lines when the text fits one, else the text wrapped over two lines (the
    // second ends in "..." only when not even the narrow font holds it).
    static CapLookTavinMessageLines Wrapped(std::string heading, std::string text);
    // `text` (UTF-8) broken at spaces into lines that each fit the width of `window` in its font; a word
    // wider than the window is broken where it reaches the edge.
    static std::vector<std::string> WrapToWindow(uint8_t window, const std::string& text);
};
