// The transport screen.
#include "caplooktavintransport.h"

using zel::ui::look::tavin::CLook_Transport;

// The three signals share one handler because it reads no message data; each of them just causes a
// full redraw in S1.
const RTActorClass& CapLookTavinTransport::rtClass()
{
    using C = CapLookTavinTransport;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapLookTavinTransport", &CapLookDefaultTavin::rtClass)
        .transitions({
            {"S1", "portDisplayUpdate", {"sigUpdateDiskUsage", "sigUpdateClipName", "sigVolumeName"},
                &C::updateDirectFromMessageQueueProxyT, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

CapLookTavinTransport::~CapLookTavinTransport()
{
    // The runtime has stopped the child with this capsule by now.
    MemoryPointerCleanup();
}

// The child goes first because it works on the page that the reset deletes. At destruction the
// plain cleanup is enough, but here the capsule lives on and its child would too.
void CapLookTavinTransport::dropPage()
{
    if (_timecodeChild.isValid())
        frame.destroy(_timecodeChild);
    _parts.reset();
}

void CapLookTavinTransport::DoInitParam(CParamDisplayMessage)
{
    dropPage();
    if (!GetConfigPointer())
        return;
    // Only the model is made here; the page follows in DoInitDisplay, which is also where the
    // child starts again.
    _parts.model = std::make_unique<CTransportModeParam>(_currentParam, _config);
}

void CapLookTavinTransport::DoInitDisplay()
{
    CLook_Transport* page = _parts.pageOrMake([](CTransportModeParam* m) { return new CLook_Transport(m); });
    if (!page)
        return;
    page->UpdateLook();
    // Started last, with a page that exists and is fully drawn. Without a page the method has
    // returned already, so no child runs without one.
    CapUpdateTimecodeDisplayTavin::StartFor(*this, frame, capUpdateTimecodeDisplay, _timecodeChild, page);
}

void CapLookTavinTransport::DoUpdateDisplayValue()
{
    // An update does not make the page, because DoInitDisplay has to start the timecode child
    // along with it.
    if (!_parts.page) {
        log.log("DoUpdateDisplayValue _pParam not initialized");
        return;
    }
    _parts.page->UpdateLook();
}

void CapLookTavinTransport::updateDirectFromMessageQueueProxyT()
{
    if (_parts.page)
        _parts.page->UpdateLook();
}
