// Creates the plug-in's engine for the device name "tavin" (optionally followed by ':' and more).
#pragma once

#include "daxvideodevicefactory.h"

namespace vdev_tavin {

class Factory : public DaxVideoDeviceFactory
{
public:
    bool canAccept(const QString& name) const override;
    DaxVideoDeviceEngine* create(const QString& name) override;
};

} // namespace vdev_tavin
