// The peer's system information request, serialised as the link carries it.
#pragma once

#include "msgschema/grv4tandemrecord.pb.h"

#include <cstdint>
#include <string>

inline std::string systemInfoRequest(uint32_t sequence)
{
    zel::grv4tandemrecord::BaseMessage message;
    message.MutableExtension(zel::grv4tandemrecord::system_info_request)->set_sequence_number(sequence);
    return message.SerializeAsString();
}
