// The parameter look with configuration handle and blink timer.
#include "caplookdefault.h"

#include "paramstore/cparam_zpx.h"

#include <string>

const RTActorClass& CapLookDefault::rtClass()
{
    using C = CapLookDefault;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapLookDefault", &CapDisplayUpdateBase::rtClass)
        .transitions({
            {"S1", "blinkTimer", "timeout", &C::blinkTimeoutT, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

bool CapLookDefault::GetConfigPointer()
{
    const RTMessage reply = portConfigPointer.invoke("sigGetConfigPointer");
    void* const* handle = reply.isValid() ? reply.dataAs<void*>() : nullptr;
    if (!handle || !*handle) {
        log.log(getName() + ":" + std::to_string(getCurrentState()) + " Invoke failed!");
        _config = nullptr;
        return false;
    }
    _config = static_cast<Config*>(*handle);
    // The models read through the shared access of their base (the string model only through it): it is
    // the handle the looks are given.
    CParam_ZPX::_pConfigAccess = _config;
    return true;
}
