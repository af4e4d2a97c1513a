// Type descriptors of the panel's plain payloads.
#include "paneltypes.h"

#include "paramstore/paramstore.h"

#include <cstdio>
#include <string>

namespace {

bool encodeParam(const RTTypeDescriptor&, const void* object, std::string& out)
{
    const eParam_t id = *static_cast<const eParam_t*>(object);
    if (const ParamDescriptor* d = GetDescriptor(id)) {
        out += d->GetName();
        return true;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(id));
    out += text;
    return true;
}

template <class E> bool encodeUnsigned(const RTTypeDescriptor&, const void* object, std::string& out)
{
    out += std::to_string(static_cast<uint32_t>(*static_cast<const E*>(object)));
    return true;
}

} // namespace

const RTTypeDescriptor RTType_eParam_t = RTTypeDescriptor::value<eParam_t>("eParam_t", &encodeParam);
const RTTypeDescriptor RTType_eTransportState_t
    = RTTypeDescriptor::value<eTransportState_t>("eTransportState_t", &encodeUnsigned<eTransportState_t>);
const RTTypeDescriptor RTType_eActiveZone_t
    = RTTypeDescriptor::value<eActiveZone_t>("eActiveZone_t", &encodeUnsigned<eActiveZone_t>);
const RTTypeDescriptor RTType_eUserMessageType
    = RTTypeDescriptor::enumeration<eUserMessageType>("eUserMessageType");
const RTTypeDescriptor RTType_eButtonIndex_t
    = RTTypeDescriptor::enumeration<eButtonIndex_t>("eButtonIndex_t");
const RTTypeDescriptor RTType_eConfigState_t
    = RTTypeDescriptor::enumeration<eConfigState_t>("eConfigState_t");
