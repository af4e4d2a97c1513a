// CapStatusBrowserStandIn: the status mode's browser until the status pages are built. It draws nothing;
// a Status press in status mode finishes it, so that the Status release ends the mode.
#pragma once

#include "capparamlisteditorbase.h"

class CapStatusBrowserStandIn : public CapParamListEditorBase
{
public:
    static const RTActorClass& rtClass();

private:
    void finished() { portKeyPressEvent.send("sigStatusBrowserFinished"); }
    void consume() { }
};
