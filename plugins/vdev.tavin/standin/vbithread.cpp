/*
 * Switches an atomic run flag, which the destructor also clears; no thread is started.
 */
#include "vbithread.h"

VbiThread::VbiThread(int deviceIndex)
    : _deviceIndex(deviceIndex)
{
}

VbiThread::~VbiThread()
{
    disable();
}

void VbiThread::enable()
{
    _running = true;
}

void VbiThread::disable()
{
    _running = false;
}
