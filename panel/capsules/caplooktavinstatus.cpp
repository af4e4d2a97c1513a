// The input/output and play status page.
#include "caplooktavinstatus.h"

#include "lookfactory.h"

// Shows a status page that the factory chooses from the model, and keeps redrawing it from a
// timer. DoInitParam stores the status mode in the model, DoInitDisplay draws and starts the
// timer, and DoBlink redraws and starts it again. The page is kept until the next DoInitParam, so
// another kind of page needs a new model first.
const RTActorClass& CapLookTavinStatus::rtClass()
{
    static const RTActorClass& cls
        = RTActorClass::define<CapLookTavinStatus>("CapLookTavinStatus", &CapLookDefaultTavin::rtClass)
              .build();
    return cls;
}

CapLookTavinStatus::~CapLookTavinStatus()
{
    MemoryPointerCleanup();
}

zel::ui::look::Look* CapLookTavinStatus::makePage()
{
    // A status mode the factory has no page for shows nothing; the next redraw asks again.
    return _parts.pageOrMake(
        [](CStatusModeParam* m) { return zel::ui::look::CLookFactory::CreateInstance(m); });
}

void CapLookTavinStatus::DoInitParam(CParamDisplayMessage)
{
    _parts.reset();
    if (!GetConfigPointer())
        return;
    _parts.model = std::make_unique<CStatusModeParam>(_currentParam, _config);
    // The value has to be in the model before makePage runs, because the factory gets nothing but
    // the model to choose by.
    _parts.model->SetValue(_currentValue);
}

void CapLookTavinStatus::DoInitDisplay()
{
    zel::ui::look::Look* page = makePage();
    if (!_parts.model)
        return;
    _BlinkOnTime = RTTimespec(1, 500000000);
    // A timer left from an earlier start is cancelled first; otherwise two chains of DoBlink would
    // run side by side, each renewing itself.
    if (_blinkTimerID.isValid())
        blinkTimer.cancelTimer(_blinkTimerID);
    // Started even when the factory gave no page, so that DoBlink can ask for one again 1.5 s
    // later.
    _blinkTimerID = blinkTimer.informIn(_BlinkOnTime);
    if (page)
        page->UpdateLook();
}

void CapLookTavinStatus::DoUpdateDisplayValue()
{
    if (zel::ui::look::Look* page = makePage())
        page->UpdateLook();
}

void CapLookTavinStatus::DoBlink()
{
    DoUpdateDisplayValue();
    // Each informIn gives one timeout, so the redraw cycle lasts only as long as DoBlink asks for
    // the next one.
    _blinkTimerID = blinkTimer.informIn(_BlinkOnTime);
}
