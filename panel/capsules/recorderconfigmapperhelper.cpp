// Obtains the mapping configuration client.
#include "recorderconfigmapperhelper.h"

#include "paramstore/paramstore.h"

// Asks for the mapping client over "udp" and passes both flags on unchanged; the header's address
// texts are not used.
Config* RecorderConfigMapperHelper::GetMyConfig(bool first, bool second)
{
    return GetMappingConfig("udp", first, second);
}

const RTTypeDescriptor RTType_RecorderConfigMapperHelper
    = RTTypeDescriptor::of<RecorderConfigMapperHelper>("RecorderConfigMapperHelper");
