// What a video device plug-in installs: accepts device names and creates engines for them.
#pragma once

#include <QString>

class DaxVideoDeviceEngine;

class DaxVideoDeviceFactory
{
public:
    DaxVideoDeviceFactory() = default;
    virtual ~DaxVideoDeviceFactory() = default;

    // Must not create anything, nor call back into the factory registries.
    virtual bool canAccept(const QString& name) const = 0;
    // A new engine without parent, owned by the caller.
    virtual DaxVideoDeviceEngine* create(const QString& name) = 0;
};
