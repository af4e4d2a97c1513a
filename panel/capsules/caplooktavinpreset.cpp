// The preset page.
#include "caplooktavinpreset.h"

#include "cparamdisplaymessagestring.h"
#include "look_preset_tavin.h"

using zel::ui::look::tavin::CLook_Preset;

// Shows a preset number and a status text that blink independently of each other. Value and string
// updates each set their own blink flag, and DoBlink applies both flags on one common timer.
// ResetBlink starts the cycle and DoBlink arms it again whatever the flags are, so a changed flag
// takes effect at the next timeout.
const RTActorClass& CapLookTavinPreset::rtClass()
{
    using C = CapLookTavinPreset;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapLookTavinPreset", &CapLookTavinSigned::rtClass)
        .transitions({
            {"S1", "portDisplayUpdate", "sigUpdateDisplayString", &C::updateDisplayStringT, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

zel::ui::look::Look* CapLookTavinPreset::newPage(CParam_Signed* model)
{
    return new CLook_Preset(model);
}

void CapLookTavinPreset::DoInitDisplay()
{
    zel::ui::look::Look* page = makePage();
    if (!page)
        return;
    // The page is made first, because ResetBlink can light zones only on an existing one.
    ResetBlink();
    page->UpdateLook();
}

void CapLookTavinPreset::DoUpdateDisplayValue()
{
    if (!_parts.model) {
        log.log("DoUpdateDisplayValue _pParam not initialized");
        return;
    }
    _parts.model->SetValue(int(_currentValue));
    ResetBlink();
    makePage()->UpdateLook();
}

void CapLookTavinPreset::updateDisplayT()
{
    const auto* message = getMsg()->dataAs<CParamDisplayMessage>();
    if (!message)
        return;
    switchParam(*message);
    _currentValue = uint32_t(message->_value);
    _blinkParamValue = message->_blink;
    DoUpdateDisplayValue();
}

void CapLookTavinPreset::updateDisplayStringT()
{
    const auto* message = getMsg()->dataAs<CParamDisplayMessageString>();
    // The cast relies on newPage() above, which creates a CLook_Preset.
    auto* page = static_cast<CLook_Preset*>(makePage());
    if (!message || !page)
        return;
    page->SetStatusText(message->_stringValue);
    page->UpdateLook_ValueOnly(0);
    // The running cycle is not restarted here; the flag is read at the next timeout.
    _blinkDisplayString = message->_blink;
}

void CapLookTavinPreset::ResetBlink()
{
    // A timeout left pending would run beside the new one and toggle the zones twice per cycle.
    if (_blinkTimerID.isValid())
        blinkTimer.cancelTimer(_blinkTimerID);
    if (zel::ui::look::Look* page = _parts.page.get()) {
        // Both zones are lit without asking the flags, so a zone whose blinking has just been
        // switched off does not stay blank.
        page->IlluminateZone(1);
        page->IlluminateZone(2);
    }
    _blinkTimerID = blinkTimer.informIn(_BlinkOnTime);
    _blinkblank = true;
}

void CapLookTavinPreset::DoBlink()
{
    zel::ui::look::Look* page = _parts.page.get();
    // Returning here leaves the timer stopped until the next ResetBlink.
    if (!page)
        return;
    if (_blinkblank) {
        if (_blinkParamValue)
            page->BlankZone(1);
        if (_blinkDisplayString)
            page->BlankZone(2);
        // Armed even when neither zone blinks, which keeps the cycle ready for a later request.
        _blinkTimerID = blinkTimer.informIn(_BlinkOffTime);
        _blinkblank = false;
    } else {
        if (_blinkParamValue)
            page->IlluminateZone(1);
        if (_blinkDisplayString)
            page->IlluminateZone(2);
        _blinkTimerID = blinkTimer.informIn(_BlinkOnTime);
        _blinkblank = true;
    }
}
