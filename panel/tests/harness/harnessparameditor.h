// HarnessParamEditor: a parameter editor on the editor base for tests, standing in for the concrete
// editors. It reads its value when the descriptor is known, steps it by one on each adjust key (unless
// read-only), writes it and redraws it, and records what it did.
#pragma once

#include "capparameditorbase.h"

#include <string>
#include <vector>

namespace panelharness {

class HarnessParamEditor : public CapParamEditorBase
{
public:
    static const RTActorClass& rtClass();

    // "init", "inc", "dec", "changed <value>", in order.
    std::vector<std::string> events;

    using CapParamEditorBase::ResetToFactoryDefault;

protected:
    void InitSubClassParamDescriptor() override;

private:
    void adjustInc() { step(1, "inc"); }
    void adjustDec() { step(-1, "dec"); }
    void paramChanged();
    void step(int by, const char* what);
};

} // namespace panelharness
