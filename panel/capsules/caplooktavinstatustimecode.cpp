// The timecode-in status page.
#include "caplooktavinstatustimecode.h"

using zel::ui::look::tavin::CLook_Status_Timecode;

// Adds one transition to those of the parent: sigUpdateTimecodeIn redraws the page and leaves the
// capsule in S1.
const RTActorClass& CapLookTavinStatusTimecode::rtClass()
{
    using C = CapLookTavinStatusTimecode;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapLookTavinStatusTimecode", &CapLookDefaultTavin::rtClass)
        .transitions({
            {"S1", "portDisplayUpdate", "sigUpdateTimecodeIn", &C::updateDirectFromMessageQueueProxyT, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

CapLookTavinStatusTimecode::~CapLookTavinStatusTimecode()
{
    MemoryPointerCleanup();
}

void CapLookTavinStatusTimecode::MemoryPointerCleanup()
{
    // The runtime has stopped the child with this capsule by now.
    _parts.reset();
}

// For a capsule that lives on with a new parameter. MemoryPointerCleanup alone would not do here,
// since it leaves the child running over a deleted page.
void CapLookTavinStatusTimecode::dropPage()
{
    // The child refreshes through the page: it goes before the page does.
    if (_timecodeChild.isValid())
        frame.destroy(_timecodeChild);
    _parts.reset();
}

void CapLookTavinStatusTimecode::DoInitParam(CParamDisplayMessage)
{
    // Runs before the configuration check, so that without a configuration no child is left
    // refreshing the former page.
    dropPage();
    if (!GetConfigPointer())
        return;
    _parts.model = std::make_unique<CStatusModeParam>(_currentParam, _config);
}

void CapLookTavinStatusTimecode::DoInitDisplay()
{
    CLook_Status_Timecode* page
        = _parts.pageOrMake([](CStatusModeParam* m) { return new CLook_Status_Timecode(m); });
    if (!page)
        return;
    // The full page is drawn before the child starts, so the child's refreshes land on a finished
    // page. dropPage later finds the child through _timecodeChild.
    page->UpdateLook();
    CapUpdateTimecodeDisplayTavin::StartFor(*this, frame, capUpdateTimecodeDisplay, _timecodeChild, page);
}

void CapLookTavinStatusTimecode::DoUpdateDisplayValue()
{
    if (!_parts.page) {
        log.log("DoUpdateDisplayValue _pParam not initialized");
        return;
    }
    _parts.page->UpdateLook();
}

void CapLookTavinStatusTimecode::updateDirectFromMessageQueueProxyT()
{
    // A signal that arrives before the page exists is ignored without a log entry; DoInitDisplay
    // draws the whole page anyway.
    if (_parts.page)
        _parts.page->UpdateLook();
}
