// Configuration access shared by the parameter models.
#include "modelconfig_p.h"

#include "paramstore/paramstore.h"

#include <cstdio>

namespace zel::ui::look::detail {

// Descriptor access that works with or without a client, and that reduces a missing or text
// descriptor to an all-zero range.
ParamDescriptor* descriptorOf(Config* config, eParam_t id)
{
    return config ? config->GetParamDescriptor(id) : GetDescriptor(id);
}

void reportMissingDescriptor(const char* model, eParam_t id)
{
    std::fprintf(stderr, "%s: no descriptor for parameter 0x%08x; range and default are 0.\n", model,
        static_cast<unsigned>(id));
}

Range rangeOf(const ParamDescriptor* descriptor)
{
    if (!descriptor || descriptor->GetType() == eCParam_String)
        return {};
    // Signed bounds pass through as bit patterns: -20 travels as 0xFFFFFFEC and CParam_Signed
    // casts it back.
    return {descriptor->GetMin(), descriptor->GetMax(), descriptor->GetDefault()};
}

} // namespace zel::ui::look::detail
