// The text page.
#include "caplooktavinstring.h"

#include "cparamdisplaymessagestring.h"

using zel::ui::look::tavin::CLook_String;

// Besides the parent's transitions, S1 takes sigUpdateDisplayString, which carries both the edited
// text and the cursor position to updateDisplayStringT.
const RTActorClass& CapLookTavinString::rtClass()
{
    using C = CapLookTavinString;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapLookTavinString", &CapLookBlinky::rtClass)
        .transitions({
            {"S1", "portDisplayUpdate", "sigUpdateDisplayString", &C::updateDisplayStringT, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

CapLookTavinString::~CapLookTavinString()
{
    MemoryPointerCleanup();
}

void CapLookTavinString::MemoryPointerCleanup()
{
    // _pLook points to the page that _parts owns, so it is cleared together with it and never
    // outlives it.
    _pLook = nullptr;
    _parts.reset();
}

// Go through this method, not _parts directly, when a page may have to be made: it also keeps
// _pLook in step.
CLook_String* CapLookTavinString::makePage()
{
    CLook_String* page = _parts.pageOrMake([](CParam_String* m) { return new CLook_String(m); });
    _pLook = page;
    return page;
}

void CapLookTavinString::DoInitParam(CParamDisplayMessage)
{
    MemoryPointerCleanup();
    if (!GetConfigPointer())
        return;
    _parts.model = std::make_unique<CParam_String>(_currentParam, _config);
    _parts.model->ReadValueFromConfig();
    // This copy is what updateDisplayStringT compares with, so a message with the unchanged text
    // does not redraw the value.
    _currentStringValue = _parts.model->GetValue();
}

void CapLookTavinString::DoInitDisplay()
{
    if (CLook_String* page = makePage())
        page->UpdateLook();
}

void CapLookTavinString::DoUpdateDisplayValue()
{
    if (!_parts.model) {
        log.log("DoUpdateDisplayValue _pParam not initialized");
        return;
    }
    log.log("DoUpdateDisplayValue not implemented\n");
    makePage()->UpdateLook_ValueOnly(mapBlinkArea(_currentActiveZone));
}

// Lights what may be in its dark phase and makes the next DoBlink start with the dark phase. The
// running timer is left alone.
void CapLookTavinString::ResetBlink()
{
    if (CLook_String* page = _parts.page.get()) {
        if (_blinkEntireString)
            page->IlluminateString();
        else
            page->IlluminateTempChar(_currentCharIndex);
    }
    _blinkblank = true;
}

// One half of the blink cycle per call. With _blinkblank true the text goes dark for
// _BlinkOffTime; the next call lights it for _BlinkOnTime. For a single character both halves make
// the same cursorBlink call. Without a page no timer is started, so the blinking ends.
void CapLookTavinString::DoBlink()
{
    CLook_String* page = _parts.page.get();
    if (!page)
        return;
    if (_blinkblank) {
        if (_blinkEntireString)
            page->BlankString();
        else
            page->cursorBlink(_currentCharIndex);
        _blinkTimerID = blinkTimer.informIn(_BlinkOffTime);
        _blinkblank = false;
    } else {
        if (_blinkEntireString)
            page->IlluminateString();
        else
            page->cursorBlink(_currentCharIndex);
        _blinkTimerID = blinkTimer.informIn(_BlinkOnTime);
        _blinkblank = true;
    }
}

void CapLookTavinString::updateDisplayStringT()
{
    const auto* message = getMsg()->dataAs<CParamDisplayMessageString>();
    CLook_String* page = makePage();
    if (!message || !page)
        return;
    // Comes before any change, while _currentCharIndex and _blinkEntireString still describe what
    // is blinking now.
    ResetBlink();
    if (message->_stringValue != _currentStringValue) {
        _currentStringValue = message->_stringValue;
        page->SetParamValueChars(_currentStringValue.c_str());
        page->UpdateLook_ValueOnly(_currentCharIndex);
    }
    const int position = message->_activeCharacter;
    // With the cursor unmoved, the running timer simply carries on.
    if (position == _currentCharIndex)
        return;
    // The old timer must go before a new one starts, or both would drive DoBlink. Moving from 3 to
    // 4 cancels it, lights character 3, lights character 4 and starts a fresh lit phase.
    cancelBlink();
    // -10 and -20 are markers, not characters. After -20 the whole text has already been lit by
    // ResetBlink.
    if (_currentCharIndex != kNoCursorYet && _currentCharIndex != kWholeString)
        page->IlluminateTempChar(_currentCharIndex);
    _currentCharIndex = position;
    if (position == kWholeString) {
        page->UpdateLook_ValueOnly(kWholeString);
        _blinkTimerID = blinkTimer.informIn(_BlinkOnTime);
        _blinkblank = true;
        _blinkEntireString = true;
        return;
    }
    page->IlluminateTempChar(position);
    // Position -1 gets no timer, so after cancelBlink nothing blinks until the position changes
    // again.
    if (position != kNoBlink) {
        _blinkTimerID = blinkTimer.informIn(_BlinkOnTime);
        _blinkblank = true;
    }
    _blinkEntireString = false;
}
