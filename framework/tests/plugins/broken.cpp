// Plug-ins that fail the loader's checks, one per BROKEN_* definition. Never shipped.
#include "daxplugin.h"

#ifdef BROKEN_INSTALLS_FACTORY
#include "dax.h"
#include "daxstreamengine.h"
#include "daxstreamfactory.h"

namespace {

class StubEngine : public DaxStreamEngine
{
public:
    using DaxStreamEngine::DaxStreamEngine;
    DaxError open(const QVariant&, int, DaxStreamInfo&) override { return DaxError::Invalid; }
};

// Installed by an initialisation that then fails: it stays in the registry.
class StubFactory : public DaxStreamFactory
{
public:
    DaxStreamEngine* create(const DaxId& type, QObject* parent) override
    {
        // Anything canProvide() turns down gets null instead of a stub, so the two answers cannot
        // disagree.
        return canProvide(type) ? new StubEngine(parent) : nullptr;
    }
    bool canProvide(const DaxId& type) const override { return type.value() == DaxIdZelQT; }
};

} // namespace
#endif

#ifndef BROKEN_NAME
#define BROKEN_NAME "test.broken"
#endif

DAX_PLUGIN_EXPORT const char* __daxplugin_name()
{
#ifdef BROKEN_EMPTY_NAME
    return "";
#else
    return BROKEN_NAME;
#endif
}

DAX_PLUGIN_EXPORT int __daxplugin_version()
{
#ifdef BROKEN_VERSION
    return BROKEN_VERSION;
#else
    return DAX_PLUGIN_INTERFACE_VERSION;
#endif
}

#ifndef BROKEN_NO_INIT
// With BROKEN_NO_INIT the function is absent altogether, a different case from one that exists and
// returns false.
DAX_PLUGIN_EXPORT bool __daxplugin_init()
{
#ifdef BROKEN_INSTALLS_FACTORY
    // Static, so the pointer given to the registry stays valid after this function returns, also
    // when it returns false below.
    static StubFactory factory;
    Dax::installStreamFactory(&factory);
#endif
#ifdef BROKEN_INIT_FAILS
    return false;
#else
    return true;
#endif
}
#endif

#ifdef BROKEN_REQUIRES
DAX_PLUGIN_EXPORT const char** __daxplugin_required()
{
    // The null entry ends the list, as the function returns no count; static storage keeps the
    // returned pointer valid after the call.
    static const char* required[] = {BROKEN_REQUIRES, nullptr};
    return required;
}
#endif
