// The four-octet page.
#include "caplooktavinoctets.h"

#include "cparamdisplaymessageoctets.h"

using zel::ui::look::tavin::CLook_Octets;

// Shows a four-octet value and blinks the octet being edited. An octets update lights the old
// zone, takes over parameter, zone and value, restarts the blink timer and redraws; from then on
// DoBlink alternates the zone and arms its own next timeout. The page is owned by _parts, while
// _pLook is the base's plain pointer to the same page, so the two have to change together.
const RTActorClass& CapLookTavinOctets::rtClass()
{
    using C = CapLookTavinOctets;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapLookTavinOctets", &CapLookBlinky::rtClass)
        .transitions({
            {"S1", "portDisplayUpdate", "sigUpdateDisplayOctets", &C::updateDisplayOctetsT, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

CapLookTavinOctets::~CapLookTavinOctets()
{
    MemoryPointerCleanup();
}

void CapLookTavinOctets::MemoryPointerCleanup()
{
    // Cleared along with the page, so that ResetBlink and DoBlink cannot reach a deleted one.
    _pLook = nullptr;
    _parts.reset();
}

CLook_Octets* CapLookTavinOctets::makePage()
{
    CLook_Octets* page = _parts.pageOrMake([](CParam_Octets* m) { return new CLook_Octets(m); });
    _pLook = page;
    return page;
}

void CapLookTavinOctets::DoInitParam(CParamDisplayMessage)
{
    MemoryPointerCleanup();
    if (!GetConfigPointer())
        return;
    _parts.model = std::make_unique<CParam_Octets>(_currentParam, _config);
    _parts.model->SetValue(_currentValue);
}

void CapLookTavinOctets::DoInitDisplay()
{
    if (CLook_Octets* page = makePage())
        page->UpdateLook();
}

void CapLookTavinOctets::DoUpdateDisplayValue()
{
    if (!_parts.model) {
        log.log("DoUpdateDisplayValue _pParam not initialized");
        return;
    }
    _parts.model->SetValue(_currentValue);
    // The model was checked above, so makePage() returns a page here.
    makePage()->UpdateLook_ValueOnly(mapBlinkArea(_currentActiveZone));
}

void CapLookTavinOctets::updateDisplayOctetsT()
{
    const auto* message = getMsg()->dataAs<CParamDisplayMessageOctets>();
    if (!message)
        return;
    switchParam(*message);
    // Has to come before _currentActiveZone changes, as it lights the octet that was blinking
    // until now. When editing moves from zone 2 to zone 3 during a blanked phase, this lights zone
    // 2 again.
    ResetBlink();
    _currentParam = message->_param;
    _currentActiveZone = message->_activeOctet;
    _currentValue = uint32_t(message->_value);
    SetBlinkTimer(_currentActiveZone);
    DoUpdateDisplayValue();
}

void CapLookTavinOctets::DoBlink()
{
    // Without a page the timer is not armed again, so blinking rests until the next octets update.
    if (!_pLook)
        return;
    const int area = mapBlinkArea(_currentActiveZone);
    // The flag holds what this timeout has to do: true blanks the zone for 0.2 s, false shows it
    // for 0.8 s.
    if (_blinkblank) {
        _pLook->BlankZone(area);
        _blinkTimerID = blinkTimer.informIn(_BlinkOffTime);
        _blinkblank = false;
    } else {
        _pLook->IlluminateZone(area);
        _blinkTimerID = blinkTimer.informIn(_BlinkOnTime);
        _blinkblank = true;
    }
}
