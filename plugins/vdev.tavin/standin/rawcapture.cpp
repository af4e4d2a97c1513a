/*
 * Init records the device pointer, which is not owned here, and reports success without looking at
 * it, so a null device is accepted as well.
 */
#include "rawcapture.h"

RawCapture::RawCapture() = default;

RawCapture::~RawCapture() = default;

bool RawCapture::Init(TavinDevice* device)
{
    mDevice = device;
    return true;
}

void RawCapture::BayerDataReadyForDMA(quint32, quint32, quint32) { }

void RawCapture::AncillaryDataReadyForDMA(quint32, quint32, quint32, quint32, quint32) { }

void RawCapture::AudioDataReadyForDMA(quint32, quint32, quint32, quint32, quint32) { }

void RawCapture::StartClip() { }

void RawCapture::NameClip(QString, QString) { }

void RawCapture::EndClip() { }

void RawCapture::Shutdown() { }
