// The four-octet page.
#include "look_octets_tavin.h"

#include "display_tavin.h"

#include "ramtex/ramtex.h"

#include <cstdio>

namespace zel::ui::look::tavin {

namespace {

constexpr uint8_t kOctetsValueWindow = 4;
// The octets use windows 5 to 8, which lie over the left 128 columns of window 4 on the same rows.
constexpr uint8_t kFirstOctetWindow = 5;

// Parameters whose value 0 means that no DHCP server gave one.
constexpr uint32_t kDhcpParams[] = {0x32020200, 0x32030200, 0x3602010a};

// UpdateLook passes 5 for the whole value; 0 draws the same but is not blanked by BlankZone.
bool isWholeValue(int zone)
{
    return zone == 0 || zone == 5;
}

bool isOctet(int zone)
{
    return zone >= 1 && zone <= 4;
}

} // namespace

CLook_Octets::CLook_Octets(CParam_Octets* model)
    : CLook_Editing(_rPanelDisplay)
    , _model(model)
    , _helper(model)
{
    _display.ViewportDefine(kOctetsValueWindow, 0, 31, 306, 51, &ariel18, 0x280);
    // Each octet gets 32 columns: octet 2, for example, is window 7 at columns 64 to 95.
    for (int octet = 0; octet < 4; ++octet)
        _display.ViewportDefine(
            uint8_t(kFirstOctetWindow + octet), 32 * octet, 31, 32 * octet + 31, 51, &ariel18, 0x288);
}

CLook_Octets::~CLook_Octets() = default;

void CLook_Octets::UpdateLook()
{
    DrawPage(*_model, 5);
}

bool CLook_Octets::SelectZone(int zone)
{
    if (isWholeValue(zone))
        _display.CurrentWindowSelect(kOctetsValueWindow);
    else if (isOctet(zone))
        _display.CurrentWindowSelect(uint8_t(kFirstOctetWindow + zone - 1));
    else
        return false;
    return true;
}

void CLook_Octets::DrawValue(int zone)
{
    auto drawOctet = [this](int octet) {
        char text[16];
        // Padding to three digits keeps every octet the same number of characters: 10 gives " 10."
        // and, as the last octet, " 10" without the dot.
        std::snprintf(text, sizeof text, octet < 3 ? "%3d." : "%3d", _octets[octet]);
        // Cleared first: the window keeps its text position, and a redraw would start after the old
        // octet, outside the window.
        _display.CurrentWindowSelect(uint8_t(kFirstOctetWindow + octet));
        _display.ClearWindow();
        _display.WriteStr(text);
    };
    if (isWholeValue(zone)) {
        for (int octet = 0; octet < 4; ++octet)
            drawOctet(octet);
    } else if (isOctet(zone)) {
        drawOctet(zone - 1);
    }
}

void CLook_Octets::UpdateLook_ValueOnly(int zone)
{
    _display.DelayedUpdateON();
    const uint32_t id = _model->GetParamEnum();
    const uint32_t v = _model->GetValue();
    bool dhcp = false;
    for (uint32_t p : kDhcpParams)
        dhcp = dhcp || p == id;
    // A zone without a window draws nothing: clearing the current window would wipe another one.
    const bool selected = SelectZone(zone);
    // For the whole value this clears all of window 4, including the columns right of the octet
    // windows, which drawing the octets alone would leave untouched.
    if (selected)
        _display.ClearWindow();
    if (dhcp && v == 0) {
        if (selected)
            _display.WriteStr("No DHCP Server");
    } else {
        // 0xC0A8010A splits into 192, 168, 1 and 10. All four are stored even when one zone is
        // drawn, because IlluminateZone later draws from them without reading the model.
        _octets[0] = int(v >> 24);
        _octets[1] = int((v >> 16) & 0xFF);
        _octets[2] = int((v >> 8) & 0xFF);
        _octets[3] = int(v & 0xFF);
        DrawValue(zone);
    }
    _display.DelayedUpdateOffandFlush();
}

void CLook_Octets::BlankZone(int zone)
{
    // SelectZone is called first, so zone 0 still makes window 4 current although nothing is
    // cleared.
    if (SelectZone(zone) && zone != 0)
        _display.ClearWindow();
}

void CLook_Octets::IlluminateZone(int zone)
{
    // The result can be ignored because DrawValue also draws nothing for a zone without a window.
    SelectZone(zone);
    DrawValue(zone);
}

} // namespace zel::ui::look::tavin
