/*
 * Takes the detector's calls and does nothing with them; init returns true whatever device number
 * it is given.
 */
#include "inputdetector.h"

InputDetector::InputDetector(QObject* parent)
    : QObject(parent)
{
}

InputDetector::~InputDetector() = default;

bool InputDetector::init(int)
{
    return true;
}

void InputDetector::setup(DaxVideoDeviceSetup)
{
}

void InputDetector::setupIsDone()
{
}

void InputDetector::start()
{
}

void InputDetector::stop()
{
}

void InputDetector::firmwareLoading(QString, bool)
{
}

void InputDetector::setVFRFPS(int)
{
}
