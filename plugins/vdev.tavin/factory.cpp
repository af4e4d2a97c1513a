/*
 * Accepts a name whose part before the first ':' is exactly "tavin" and builds an engine without a
 * parent, so the caller has to delete it.
 */
#include "factory.h"

#include "engine.h"

namespace vdev_tavin {

bool Factory::canAccept(const QString& name) const
{
    return name.section(':', 0, 0) == QLatin1String("tavin");
}

DaxVideoDeviceEngine* Factory::create(const QString& name)
{
    return new Engine(name, nullptr);
}

} // namespace vdev_tavin
