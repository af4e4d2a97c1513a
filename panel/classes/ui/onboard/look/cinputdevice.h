// A panel input device: which of the selection and adjust keys are held, and where they point.
#pragma once

class CInputDevice
{
public:
    virtual ~CInputDevice() = default;
    virtual bool IsParamSelectIncHeld() = 0;
    virtual bool IsParamSelectDecHeld() = 0;
    virtual bool IsValueAdjustIncHeld() = 0;
    virtual bool IsValueAdjustDecHeld() = 0;
    virtual int ParamSelectIncrement() { return 0; }
    virtual int ValueAdjustIncrement() { return 0; }
};
