// The sequencers: tracks, queue depths and advances of each route mode.
#include "tavindevice.h"

bool TavinDevice::initSequencer()
{
    return true;
}
