// The lines of the message looks.
#include "caplooktavinmessage.h"

#include "display_tavin.h"
#include "look_p.h"

#include "ramtex/ramtex.h"

using zel::ui::look::tavin::_rPanelDisplay;
using zel::ui::look::tavin::detail::ToCodePage437;

namespace {
// Lays out a heading and its text in the lower band of the panel by measuring pixel widths against
// the display's windows. Wrapped() measures, chooses the font and stores the split lines; Draw()
// defines the matching windows again and writes them. Lines are stored as given and converted to
// code page 437 only for measuring and writing. The windows belong to the shared display, so they
// must be defined with the right font before anything is measured or drawn.
constexpr int kWindowWidth = 307; // 0 to 306
constexpr uint8_t kBandWindow = 29; // the whole band, cleared around the wrapped layout
constexpr const char* kCutMark = "...";

int widthIn(uint8_t window, const std::string& utf8)
{
    // The result depends on the font the window was last defined with, and the text is measured in
    // the form in which it is later written.
    return int(gpstrlen_vp(window, ToCodePage437(utf8.c_str()).c_str()));
}

// The band's three lines of 20 pixels; the text lines in `font`.
void setUpWrappedWindows(const GFONT* font)
{
    _rPanelDisplay.SetDrawingArea(5, 180, 311, 239);
    _rPanelDisplay.ViewportDefine(kBandWindow, 0, 0, 306, 59, &ariel18, 640);
    _rPanelDisplay.ViewportDefine(3, 0, 0, 306, 19, &ariel18, 640);
    _rPanelDisplay.ViewportDefine(4, 0, 20, 306, 39, font, 640);
    _rPanelDisplay.ViewportDefine(5, 0, 40, 306, 59, font, 640);
}

// The length of the longest leading part of `text` that fits `window`, at a character boundary.
size_t fittingPrefix(uint8_t window, const std::string& text)
{
    size_t n = text.size();
    // Shortens from the end, so the first length that fits is the longest one. The result is 0
    // when not even the first character fits.
    while (n > 0 && widthIn(window, text.substr(0, n)) > kWindowWidth) {
        --n;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If text[n] is one, a cut there
        // would split the character, so n moves back to its first byte.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    return n;
}
} // namespace

void CapLookTavinMessageLines::SetUpWindows()
{
    _rPanelDisplay.SetDrawingArea(5, 180, 311, 239);
    _rPanelDisplay.ViewportDefine(3, 0, 10, 306, 30, &ariel18, 640);
    _rPanelDisplay.ViewportDefine(4, 0, 31, 306, 51, &ariel18, 640);
}

std::string CapLookTavinMessageLines::FitToWindow(uint8_t window, std::string text)
{
    // No glyph is narrower than a pixel: what lies beyond that many characters never shows.
    if (text.size() > size_t(kWindowWidth))
        text.resize(size_t(kWindowWidth));
    // In code page 437 one byte is one character, so removing single bytes cannot split one.
    while (!text.empty() && int(gpstrlen_vp(window, text.c_str())) > kWindowWidth)
        text.pop_back();
    return text;
}

std::vector<std::string> CapLookTavinMessageLines::WrapToWindow(uint8_t window, const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        // Leading and repeated spaces are dropped; words on the same line are joined with exactly
        // one space.
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        // For the last word find() returns npos, which min() turns into the end of the text.
        const size_t end = std::min(text.find(' ', at), text.size());
        std::string word = text.substr(at, end - at);
        at = end;
        const std::string joined = line.empty() ? word : line + ' ' + word;
        if (widthIn(window, joined) <= kWindowWidth) {
            line = joined;
            continue;
        }
        // The word no longer fits behind the line collected so far, which is therefore finished.
        // The line is empty here when the first word alone is too wide.
        if (!line.empty())
            lines.push_back(std::move(line));
        line.clear();
        // A word wider than the window goes over as many lines as it needs.
        while (widthIn(window, word) > kWindowWidth) {
            // Taking at least one byte makes the loop end even if no character fits the window.
            const size_t n = std::max<size_t>(fittingPrefix(window, word), 1);
            lines.push_back(word.substr(0, n));
            word.erase(0, n);
        }
        // The rest of the word opens the next line, and following words may still join it.
        line = std::move(word);
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

CapLookTavinMessageLines CapLookTavinMessageLines::Wrapped(std::string heading, std::string text)
{
    // The text is copied into line2, not moved, because it is measured and wrapped below.
    CapLookTavinMessageLines lines {std::move(heading), text};
    // Window 4 must have the standard font before the text is measured in it.
    SetUpWindows();
    if (widthIn(4, text) <= kWindowWidth)
        return lines;
    lines.wrapped = true;
    std::vector<std::string> wrapped;
    // The narrow font is tried only if the standard one needs more than two lines. Windows 4 and 5
    // have the same width and font, so measuring in window 4 is valid for both lines.
    for (const GFONT* font : {&ariel18, &Arial_Narrow_14x18}) {
        setUpWrappedWindows(font);
        lines.narrow = font != &ariel18;
        wrapped = WrapToWindow(4, text);
        if (wrapped.size() <= 2)
            break;
    }
    if (wrapped.size() > 2) {
        // Longer than the band holds even in the narrow font: the second line says that it is cut.
        std::string rest = wrapped[1];
        for (size_t i = 2; i < wrapped.size(); ++i)
            rest += ' ' + wrapped[i];
        // The mark is measured together with the text, so that the line still fits once it is
        // appended.
        while (!rest.empty() && widthIn(5, rest + kCutMark) > kWindowWidth) {
            rest.pop_back();
            while (!rest.empty() && (static_cast<unsigned char>(rest.back()) & 0xC0) == 0x80)
                rest.pop_back();
        }
        wrapped.resize(2);
        wrapped[1] = rest + kCutMark;
    }
    // A text of nothing but spaces wraps to no lines at all, which leaves both text lines empty.
    lines.line2 = wrapped.empty() ? std::string() : wrapped[0];
    lines.line3 = wrapped.size() > 1 ? wrapped[1] : std::string();
    // Puts windows 3 and 4 back to the two-line layout; Draw() defines the wrapped one again.
    SetUpWindows();
    return lines;
}

void CapLookTavinMessageLines::Draw() const
{
    _rPanelDisplay.DelayedUpdateON();
    if (wrapped) {
        // The font has to be the one the lines were split for, or they would be cut at other
        // places.
        setUpWrappedWindows(narrow ? &Arial_Narrow_14x18 : &ariel18);
        _rPanelDisplay.CurrentWindowSelect(kBandWindow);
        _rPanelDisplay.ClearWindow();
    }
    _rPanelDisplay.CurrentWindowSelect(3);
    _rPanelDisplay.ClearWindow();
    // Conversion comes before the cut, because FitToWindow() counts one byte as one character.
    _rPanelDisplay.WriteStr(FitToWindow(3, ToCodePage437(line1.c_str())).c_str());
    _rPanelDisplay.CurrentWindowSelect(4);
    _rPanelDisplay.ClearWindow();
    _rPanelDisplay.WriteStr(FitToWindow(4, ToCodePage437(line2.c_str())).c_str());
    if (wrapped) {
        _rPanelDisplay.CurrentWindowSelect(5);
        _rPanelDisplay.ClearWindow();
        _rPanelDisplay.WriteStr(FitToWindow(5, ToCodePage437(line3.c_str())).c_str());
    }
    _rPanelDisplay.DelayedUpdateOffandFlush();
}

void CapLookTavinMessageLines::ClearBand() const
{
    // The two-line layout stays within rows 10 to 51, while the wrapped one uses rows 0 to 59 and
    // would leave remains outside the narrower windows.
    if (!wrapped)
        return;
    _rPanelDisplay.DelayedUpdateON();
    _rPanelDisplay.SetDrawingArea(5, 180, 311, 239);
    _rPanelDisplay.ViewportDefine(kBandWindow, 0, 0, 306, 59, &ariel18, 640);
    _rPanelDisplay.CurrentWindowSelect(kBandWindow);
    _rPanelDisplay.ClearWindow();
    _rPanelDisplay.DelayedUpdateOffandFlush();
}
