// The framework's entry points of stm.movie.
#include "daxplugin.h"
#include "factory.h"

DAX_PLUGIN_EXPORT const char* __daxplugin_name()
{
    return "stm.movie";
}

DAX_PLUGIN_EXPORT int __daxplugin_version()
{
    return DAX_PLUGIN_INTERFACE_VERSION;
}

DAX_PLUGIN_EXPORT bool __daxplugin_init()
{
    return stm_movie::init();
}
