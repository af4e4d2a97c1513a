/*
 * Keeps the device pointer it is given without taking ownership.
 */
#include "audiothread.h"

AudioThread::AudioThread(TavinDevice* device)
    : _device(device)
{
}

AudioThread::~AudioThread() = default;
