// The process-wide look-and-feel values.
#include "clookandfeel.h"

// Construction resets the active index only while the count is zero, so later objects preserve it.
int CLookAndFeel::_activeIndex = -50;
bool CLookAndFeel::_feelBlink = false;
int CLookAndFeel::_refCount = 0;

CLookAndFeel::CLookAndFeel()
{
    if (_refCount == 0)
        Init();
    ++_refCount;
}

int CLookAndFeel::Init()
{
    _activeIndex = -40;
    return 0;
}
