// Base results of a video device engine that overrides nothing.
#include "daxvideodeviceengine.h"

// Gives an engine harmless answers for whatever it does not override: counts of 0, empty metadata
// and state text, and NotSupported for frames, flushes and properties. Only setup() reports Ok.
// DaxVideoDevice takes that as accepted and waits for setupIsDone(), so an engine that relies on
// this base setup() has to emit the signal itself.
DaxVideoDeviceEngine::DaxVideoDeviceEngine(QObject* parent)
    : QObject(parent)
{
}

DaxVideoDeviceEngine::~DaxVideoDeviceEngine() = default;

int DaxVideoDeviceEngine::framesWritable() const
{
    return 0;
}

int DaxVideoDeviceEngine::framesReadable() const
{
    return 0;
}

int DaxVideoDeviceEngine::framesDropped() const
{
    return 0;
}

DaxMetadataHash DaxVideoDeviceEngine::currentFrameMetadata() const
{
    return DaxMetadataHash();
}

DaxError DaxVideoDeviceEngine::setup(const DaxVideoDeviceSetup&)
{
    return DaxError::Ok;
}

DaxError DaxVideoDeviceEngine::readFrame(DaxFrame&)
{
    return DaxError::NotSupported;
}

DaxError DaxVideoDeviceEngine::writeFrame(const DaxFrame&)
{
    return DaxError::NotSupported;
}

DaxError DaxVideoDeviceEngine::flush()
{
    return DaxError::NotSupported;
}

DaxError DaxVideoDeviceEngine::setProperty(const DaxId&, const QVariant&)
{
    return DaxError::NotSupported;
}

DaxError DaxVideoDeviceEngine::getProperty(const DaxId&, QVariant&) const
{
    return DaxError::NotSupported;
}

QString DaxVideoDeviceEngine::stateAsString() const
{
    return QString();
}
