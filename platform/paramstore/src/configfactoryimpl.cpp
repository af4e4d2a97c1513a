// The client factory.
#include "paramstore/configfactoryimpl.h"

#include "paramstore/config.h"
#include "serviceaddress.h"

// Hands out Config clients that have answered a Ping(): Connect() returns null for a URI that does
// not parse or a service that does not answer. The caller owns the result and ends it with
// Release().
ConfigFactoryImpl& ConfigFactoryImpl::GetInstance()
{
    static ConfigFactoryImpl factory;
    return factory;
}

Config* ConfigFactoryImpl::Connect(const std::string& uri)
{
    paramstore::ServiceAddress address;
    if (!paramstore::ServiceAddress::parse(uri, address))
        return nullptr;
    Config* config = new Config(uri);
    if (!config->Ping()) {
        delete config;
        return nullptr;
    }
    return config;
}

void ConfigFactoryImpl::Release(Config* config) { delete config; }
