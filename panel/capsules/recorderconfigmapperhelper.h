// Obtains the mapping configuration client of the configuration service.
#pragma once

#include "capsule/capsule.h"

class Config;

class RecorderConfigMapperHelper
{
public:
    // The service's addresses as the error lines quote them: fixed texts, whatever the client library uses.
    static constexpr const char* kConfigAddress = "udp://127.0.0.1:43110/0";
    static constexpr const char* kEventsAddress = "mcast://127.0.0.1:63110/0";

    virtual ~RecorderConfigMapperHelper() = default;

    // GetMappingConfig("udp", first, second): a connected client, null when the service cannot be reached.
    Config* GetMyConfig(bool first, bool second);
};

extern const RTTypeDescriptor RTType_RecorderConfigMapperHelper;
RT_TYPE_OF(RecorderConfigMapperHelper, RTType_RecorderConfigMapperHelper)
