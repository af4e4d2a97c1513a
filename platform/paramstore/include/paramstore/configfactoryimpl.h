// Makes configuration clients.
#pragma once

#include <string>

class Config;

// GetInstance() returns the factory by reference; the factory also answers "->", so both
// ConfigFactoryImpl::GetInstance().Connect(uri) and ConfigFactoryImpl::GetInstance()->Connect(uri) work.
class ConfigFactoryImpl
{
public:
    static ConfigFactoryImpl& GetInstance();
    ConfigFactoryImpl* operator->() { return this; }

    // A client of the service the URI names (GetConfigURI or GetEventsURI), or null when the URI is
    // not one of those or the service does not answer. The caller owns the client.
    Config* Connect(const std::string& uri);
    // Ends a client made by Connect; null is ignored.
    void Release(Config* config);

private:
    ConfigFactoryImpl() = default;
};
