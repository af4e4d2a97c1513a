// What a framework plug-in exports, with C linkage: name, interface version and initialisation
// (mandatory), the plug-ins it requires and a clean-up (optional). The initialisation installs the
// plug-in's factory with Dax::installVideoDeviceFactory or Dax::installStreamFactory.
#pragma once

#define DAX_PLUGIN_INTERFACE_VERSION 1
#define DAX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// DAX_PLUGIN_EXPORT const char* __daxplugin_name();
// DAX_PLUGIN_EXPORT int __daxplugin_version();
// DAX_PLUGIN_EXPORT bool __daxplugin_init();
// DAX_PLUGIN_EXPORT const char** __daxplugin_required();   // ended by a null pointer
// DAX_PLUGIN_EXPORT void __daxplugin_cleanup();
