// What the pages share.
#include "look_p.h"

#include "mirex/cp437.h"

#include <algorithm>
#include <cstring>

namespace zel::ui::look::tavin::detail {

void SetStatusDrawingArea(PanelDisplay& display)
{
    display.SetDrawingArea(5, 180, 311, 239);
}

void WriteWindow(PanelDisplay& display, uint8_t window, const std::string& text)
{
    display.CurrentWindowSelect(window);
    display.ClearWindow();
    display.WriteStr(text.c_str());
}

std::string ToCodePage437(const char* text)
{
    if (!text)
        return {};
    const size_t length = std::strlen(text);
    // A mapped sequence shrinks to one byte and other text keeps its length, so the input length
    // plus the terminator is enough room.
    std::string out(length + 1, '\0');
    strncpyasutf8_map_cp437(out.data(), text, int(std::min<size_t>(length + 1, 0x7FFFFFFF)));
    // Cuts the unused tail: a two-byte sequence that became one character leaves a string of
    // length 1.
    out.resize(std::strlen(out.c_str()));
    return out;
}

} // namespace zel::ui::look::tavin::detail
