// The look base of a parameter screen.
#include "capdisplayupdatebase.h"

// Turns parameter messages into model building and page drawing. Incarnation data goes through
// initParam, while updates pass switchParam, which rebuilds only for a different parameter. Id and
// value are stored before the Do hooks run, so overrides can read them.
const RTActorClass& CapDisplayUpdateBase::rtClass()
{
    using C = CapDisplayUpdateBase;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapDisplayUpdateBase", &CapDisplayBase::rtClass)
        .transitions({
            {"S1", "portDisplayUpdate", "sigInitDisplay", &C::initDisplayAction, rtStay},
            {"S1", "portDisplayUpdate", "sigUpdateDisplay", &C::updateDisplayAction, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapDisplayUpdateBase::initialTransition()
{
    const RTMessage* msg = getMsg();
    // A look incarnated without usable data builds nothing and keeps parameter 0 and value 0.
    if (!msg || !msg->isValid())
        return;
    if (const auto* message = msg->dataAs<CParamDisplayMessage>())
        initParam(*message);
}

void CapDisplayUpdateBase::initParam(const CParamDisplayMessage& message)
{
    _currentParam = message._param;
    _currentValue = uint32_t(message._value);
    DoInitParam(message);
    DoInitDisplay();
}

void CapDisplayUpdateBase::initDisplayT()
{
    if (const auto* message = getMsg()->dataAs<CParamDisplayMessage>())
        initParam(*message);
}

void CapDisplayUpdateBase::switchParam(const CParamDisplayMessage& message)
{
    if (message._param == _currentParam)
        return;
    _currentParam = message._param;
    _currentValue = uint32_t(message._value);
    DoInitParam(message);
    DoInitDisplay();
}

void CapDisplayUpdateBase::updateDisplayT()
{
    const auto* message = getMsg()->dataAs<CParamDisplayMessage>();
    if (!message)
        return;
    switchParam(*message);
    // switchParam leaves the value alone for an unchanged parameter, so it is stored here: going
    // from 1 to 2 skips the rebuild and draws 2.
    _currentValue = uint32_t(message->_value);
    DoUpdateDisplayValue();
}
