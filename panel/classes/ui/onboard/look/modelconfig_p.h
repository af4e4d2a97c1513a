// What the parameter models share of the configuration client: reads and writes that tolerate a
// process that has no client yet, descriptor look-ups, and the one report of a missing descriptor.
#pragma once

#include "paramstore/config.h"
#include "paramstore/paramdescriptor.h"

#include <cstdint>
#include <string>

namespace zel::ui::look::detail {

// 0 when there is no client (as when the read fails).
inline uint32_t readUInt32(Config* config, eParam_t id)
{
    return config ? config->GetUInt32(id) : 0;
}

inline std::string readString(Config* config, eParam_t id)
{
    std::string text;
    if (config)
        config->GetString(id, text);
    return text;
}

inline bool writeUInt32(Config* config, eParam_t id, uint32_t value)
{
    return config && config->SetUInt32(id, value);
}

// The client's descriptor of `id`, or the process-wide one when there is no client; null when the
// configuration does not know the id.
ParamDescriptor* descriptorOf(Config* config, eParam_t id);

// One line on standard error: the model has no descriptor for its id, so range and default are 0.
void reportMissingDescriptor(const char* model, eParam_t id);

// Range and default of an integer model, as 32-bit patterns.
struct Range
{
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    uint32_t fallback = 0; // the factory default
};

// The range of a descriptor; all 0 for a text descriptor (type 12) and for none.
Range rangeOf(const ParamDescriptor* descriptor);

// value + step, worked out in 64 bits: past the maximum the minimum, below the minimum the maximum.
inline uint32_t wrapped(uint32_t value, int64_t step, uint32_t minimum, uint32_t maximum)
{
    const int64_t next = int64_t(value) + step;
    if (next > int64_t(maximum))
        return minimum;
    if (next < int64_t(minimum))
        return maximum;
    return uint32_t(next);
}

} // namespace zel::ui::look::detail
