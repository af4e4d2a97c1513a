// The page of a four-octet parameter (an address or mask): the octets in four zone windows on the value
// line, zone 1 the most significant, so that the edited octet can blink on its own.
#pragma once

#include "look_editing.h"
#include "lookhelper.h"
#include "param_octets.h"

namespace zel::ui::look::tavin {

class CLook_Octets : public CLook_Editing
{
public:
    // The model stays the caller's.
    explicit CLook_Octets(CParam_Octets* model);
    ~CLook_Octets() override;

    void UpdateLook() override;
    // Zones 0 and 5 are the whole value, 1 to 4 one octet. Takes the model's value and redraws the zone
    // in one update; an unset DHCP server address (0) shows "No DHCP Server".
    void UpdateLook_ValueOnly(int zone) override;
    // Clears the zone (zone 0 clears nothing, nor does a zone without a window).
    void BlankZone(int zone) override;
    // Draws the zone again with the octets of the last value update.
    void IlluminateZone(int zone) override;

    // False for a zone without a window (then nothing is selected).
    bool SelectZone(int zone);
    using CLook_Editing::DrawValue;
    void DrawValue(int zone);

    // The octets of the last value update, most significant first.
    const int* Octets() const { return _octets; }

private:
    CParam_Octets* _model;
    LookHelper<CParam_Octets> _helper;
    int _octets[4] = {};
};

} // namespace zel::ui::look::tavin
