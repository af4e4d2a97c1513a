/*
 * Copies and fills the detector's findings; clone() lets code that holds just the base class copy
 * the whole object.
 */
#include "inputconfig.h"

InputConfig::InputConfig()
    : DaxPrivateData(0)
{
}

InputConfig::InputConfig(const InputConfig& other) = default;

InputConfig::~InputConfig() = default;

DaxPrivateData* InputConfig::clone() const
{
    return new InputConfig(*this);
}

void InputConfig::setInputStatus(GRV4SDIInputStatus& status)
{
    _inputStatus = status;
}

void InputConfig::setActiveInputs(int count)
{
    _activeInputs = count;
}
