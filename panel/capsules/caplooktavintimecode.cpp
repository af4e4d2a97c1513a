// The timecode page.
#include "caplooktavintimecode.h"

#include "mirex/rp188.h"

using zel::ui::look::tavin::CLook_String;

const RTActorClass& CapLookTavinTimecode::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapLookTavinTimecode>("CapLookTavinTimecode", &CapLookTavinString::rtClass)
              .build();
    return cls;
}

std::string CapLookTavinTimecode::timecodeText(uint32_t value)
{
    // 30 frames a second, non-drop.
    constexpr TimecodeFormat kFormat30 = 3;
    CRP188 timecode(0, 0, 0, value % 24, kFormat30);
    std::string text;
    timecode.GetRP188Str(text);
    return text;
}

void CapLookTavinTimecode::drawValue()
{
    CLook_String* page = makePage();
    if (!page)
        return;
    _currentStringValue = timecodeText(_currentValue);
    page->SetParamValueChars(_currentStringValue.c_str());
    page->DrawValue();
}

// Title and name, then the hour as a timecode: the text model of the integer parameter has no value to
// show ("None"), so the page's own value drawing is left out.
void CapLookTavinTimecode::DoInitDisplay()
{
    CLook_String* page = makePage();
    if (!page)
        return;
    page->DrawTitle();
    drawValue();
}

void CapLookTavinTimecode::updateDisplayT()
{
    const auto* message = getMsg()->dataAs<CParamDisplayMessage>();
    if (!message)
        return;
    switchParam(*message);
    _currentValue = uint32_t(message->_value);
    drawValue();
}
