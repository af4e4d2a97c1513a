// The framework's entry points of vdev.tavin.
#include "dax.h"
#include "daxplugin.h"
#include "factory.h"
#include "firmware.h"

namespace vdev_tavin {
namespace {

bool init()
{
    Firmware::init();
    // Static because the framework is handed its address and the factory has to outlive this call.
    // Firmware::init() comes first, so it has run before the framework can reach the factory.
    static Factory factory;
    Dax::installVideoDeviceFactory(&factory);
    return true;
}

void cleanup()
{
    Firmware::cleanup();
}

} // namespace
} // namespace vdev_tavin

DAX_PLUGIN_EXPORT const char* __daxplugin_name()
{
    return "vdev.tavin";
}

DAX_PLUGIN_EXPORT int __daxplugin_version()
{
    return DAX_PLUGIN_INTERFACE_VERSION;
}

DAX_PLUGIN_EXPORT bool __daxplugin_init()
{
    return vdev_tavin::init();
}

DAX_PLUGIN_EXPORT void __daxplugin_cleanup()
{
    vdev_tavin::cleanup();
}
